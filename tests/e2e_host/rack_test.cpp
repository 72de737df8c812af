// The real ov-pluginhost in rack mode, driven through its mapping, event and pipes.
#include <chrono>

#include "host_fixture.h"

namespace ovtest {
namespace {

using ovstandin::field::kBlockFrames;
namespace field = ovstandin::field;

TEST_F(RackHost, ReadyPingAndHelloIdentifyTheHost) {
    start_rack(2);
    const auto pid = rig_->mapping().u32(field::hostPid);
    EXPECT_NE(pid, 0u);
    EXPECT_EQ((*ready_)["pid"], pid);

    rig_->send_line(R"(OVP {"cmd":"ping","id":7})");
    ASSERT_TRUE(rig_->next_reply(20000));
    EXPECT_EQ(rig_->lines().back().text, R"(OVP {"id":7,"ok":true,"result":{"pong":true}})");

    ov::Json hello = result_of({{"cmd", "hello"}});
    EXPECT_EQ(hello, (ov::Json{{"pid", pid}, {"version", 1}}));
    quit_and_expect_exit();
}

TEST_F(RackHost, EnvelopeEchoesIdsAndRejectsUnknownCommands) {
    start_rack(1);
    struct Case {
        const char* line;
        const char* reply;
    };
    // The cases pin down the envelope. A missing id is echoed as null, and any JSON id is echoed
    // unchanged. Command names are case-sensitive, and a request without cmd is rejected as the
    // empty name. A trailing CR and extra spaces after OVP are accepted. A fractional or negative
    // key counts as missing. A key of 4294967298 (2^32 + 2) is read as slot 2, so it wraps modulo
    // 2^32 instead of being rejected.
    const Case cases[] = {
        {R"(OVP {"cmd":"ping"})", R"(OVP {"id":null,"ok":true,"result":{"pong":true}})"},
        {R"(OVP {"cmd":"ping","id":{"a":[1,"x"]}})", R"(OVP {"id":{"a":[1,"x"]},"ok":true,"result":{"pong":true}})"},
        {R"(OVP {"cmd":"Ping","id":1})", R"(OVP {"error":"unknown command \"Ping\"","id":1,"ok":false})"},
        {R"(OVP {"id":2})", R"(OVP {"error":"unknown command \"\"","id":2,"ok":false})"},
        {"OVP {\"cmd\":\"ping\",\"id\":3}\r", R"(OVP {"id":3,"ok":true,"result":{"pong":true}})"},
        {R"(OVP  {"cmd":"ping","id":4})", R"(OVP {"id":4,"ok":true,"result":{"pong":true}})"},
        {R"(OVP {"cmd":"params","key":2.0,"id":5})", R"(OVP {"error":"missing \"key\"","id":5,"ok":false})"},
        {R"(OVP {"cmd":"params","key":-1,"id":6})", R"(OVP {"error":"missing \"key\"","id":6,"ok":false})"},
        {R"(OVP {"cmd":"getState","key":4294967298,"id":8})", R"(OVP {"error":"no plugin in slot 2","id":8,"ok":false})"},
    };
    // Each case reads the next reply and compares the last line received, so replies must arrive
    // in request order, one per request.
    for (const auto& c : cases) {
        rig_->send_line(c.line);
        ASSERT_TRUE(rig_->next_reply(20000)) << c.line;
        EXPECT_EQ(rig_->lines().back().text, c.reply) << c.line;
    }

    // Lines that are not protocol requests produce nothing: the next reply is the ping's.
    for (const char* ignored : {"OVP not json", "hello there", "OVP [1,2", "OV"}) rig_->send_line(ignored);
    rig_->send_line(R"(OVP {"cmd":"ping","id":9})");
    ASSERT_TRUE(rig_->next_reply(20000));
    const auto& lines = rig_->lines();
    EXPECT_EQ(lines[lines.size() - 1].text, R"(OVP {"id":9,"ok":true,"result":{"pong":true}})");
    // The ignored lines produced no output of their own, so the line just before the ping's reply
    // is still case id 8's reply.
    EXPECT_EQ(lines[lines.size() - 2].text, R"(OVP {"error":"no plugin in slot 2","id":8,"ok":false})");
    quit_and_expect_exit();
}

TEST_F(RackHost, EmptyRackPassesAudioThroughWithBookkeeping) {
    start_rack(2);
    // The counter is read first so that only the 40 blocks of the checked run are counted,
    // whatever ran while the rack started.
    const auto processed_before = rig_->mapping().u64(field::blocksProcessed);
    expect_audio(checked_blocks({{1, 0}, {0, 1}}));
    const auto& map = rig_->mapping();
    EXPECT_EQ(map.u64(field::blocksProcessed) - processed_before, 40u);
    // Every published input block has been answered once the output sequence has caught up with
    // the input sequence.
    EXPECT_EQ(map.u64(field::outputSeq), map.u64(field::inputSeq));
    EXPECT_EQ(map.u32(field::active), 1u);
    EXPECT_EQ(map.i32(field::audioSlotKey), -1);
    // The heartbeat is compared with wall-clock milliseconds since the epoch, with 5 s of slack
    // for a slow run.
    const auto now_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::system_clock::now().time_since_epoch())
                                                       .count());
    EXPECT_NEAR(static_cast<double>(map.u64(field::heartbeatMs)), static_cast<double>(now_ms), 5000.0);
    quit_and_expect_exit();
}

TEST_F(RackHost, ZeroChannelsInTheMappingMeansOneChannel) {
    start_rack(1, 0);
    ASSERT_TRUE(result_of(set_rack({internal_slot(1, "gain")})).is_array());
    ASSERT_EQ(result_of({{"cmd", "setParam"}, {"key", 1}, {"param", 0}, {"value", 1.0}})["value"], 1.0);
    expect_audio(checked_blocks({{2.0}}));
    quit_and_expect_exit();
}

TEST_F(RackHost, SetRackDescribesSlotsAndAdaptsChannels) {
    struct Case {
        const char* name;
        unsigned channels;
        ov::Json slot;
        const char* adapt;
        std::vector<std::vector<double>> mix;
    };
    // The mixes follow from the stereo plug-in, which gives left x1 and right x0.5. Folding by sum
    // averages the two: (1 + 0.5) / 2 = 0.75. Downmixing in stereo averages L and R, the gain's
    // default is unity, and the result is duplicated, so each output is 0.5L + 0.5R. The fold name
    // is case-sensitive, and "LEFT" falls back to sum.
    const Case cases[] = {
        {"gain mono", 1, internal_slot(1, "gain"), "direct", {{1}}},
        {"stereo in stereo", 2, internal_slot(1, "stereo"), "direct", {{1, 0}, {0, 0.5}}},
        {"mono plug-in in stereo rack", 2, internal_slot(1, "gain"), "downmix in, dup out", {{0.5, 0.5}, {0.5, 0.5}}},
        {"stereo in mono rack, fold left", 1, internal_slot(1, "stereo", {{"fold", "left"}}), "dup in, left out", {{1}}},
        {"stereo in mono rack, fold sum", 1, internal_slot(1, "stereo", {{"fold", "sum"}}), "dup in, sum out", {{0.75}}},
        {"stereo in mono rack, fold LEFT", 1, internal_slot(1, "stereo", {{"fold", "LEFT"}}), "dup in, sum out", {{0.75}}},
    };
    // Each case starts and quits its own rack, because the channel count is fixed when the rack
    // starts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_rack(c.channels);
        ov::Json results = result_of(set_rack({c.slot}));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]["ok"], true);
        EXPECT_EQ(results[0]["adapt"], c.adapt);
        EXPECT_EQ(results[0]["error"], nullptr);
        EXPECT_EQ(results[0]["vendor"], "Orvia");
        expect_audio(checked_blocks(c.mix));
        quit_and_expect_exit();
    }
}

TEST_F(RackHost, SlotResultsOfAFullRack) {
    start_rack(2);
    // Results come back in list order, not key order. The two slots that fail to load still get an
    // entry each.
    ov::Json results = result_of(set_rack({internal_slot(3, "stereo"), internal_slot(1, "delay:300"),
                                           internal_slot(2, "nothing"), {{"key", 4}, {"kind", "vst3"}, {"path", "x.vst3"}, {"uid", "0123"}}}));
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0], (ov::Json{{"adapt", "direct"}, {"error", nullptr}, {"hasEditor", false}, {"inputs", 2},
                                    {"key", 3}, {"latency", 0}, {"name", "Test stereo"}, {"ok", true},
                                    {"outputs", 2}, {"params", 1}, {"vendor", "Orvia"}}));
    EXPECT_EQ(results[1]["name"], "Test delay");
    EXPECT_EQ(results[1]["latency"], 300);
    EXPECT_EQ(results[2], (ov::Json{{"adapt", ""}, {"error", "no internal plugin \"nothing\""}, {"hasEditor", false},
                                    {"inputs", 0}, {"key", 2}, {"latency", 0}, {"name", ""}, {"ok", false},
                                    {"outputs", 0}, {"params", 0}, {"vendor", ""}}));
    EXPECT_EQ(results[3]["ok"], false);
    // The failed slots add no latency, so the total is the delay slot's 300 alone.
    EXPECT_EQ(rig_->mapping().u32(field::totalLatency), 300u);
    // stereo (left x1, right x0.5), then the mono delay: downmix, delay 300, both channels.
    expect_audio(checked_blocks({{0.5, 0.25}, {0.5, 0.25}}, 300));
    quit_and_expect_exit();
}

TEST_F(RackHost, DelayLatencyIsReportedAndKeptWhenBypassed) {
    start_rack(1);
    ov::Json results = result_of(set_rack({internal_slot(1, "delay:256")}));
    ASSERT_EQ(results[0]["latency"], 256);
    // Both the event and the mapping field carry the new total. The event is awaited before the
    // mapping is read.
    auto latency = rig_->wait_event("latency", 20000);
    ASSERT_TRUE(latency);
    EXPECT_EQ(*latency, (ov::Json{{"event", "latency"}, {"total", 256}}));
    EXPECT_EQ(rig_->mapping().u32(field::totalLatency), 256u);
    expect_audio(checked_blocks({{1}}, 256));

    // Bypassed, the slot is a pure delay of its latency; the total stays, so no event.
    results = result_of(set_rack({internal_slot(1, "delay:256", {{"bypass", true}})}));
    EXPECT_EQ(results[0]["latency"], 256);
    expect_audio(checked_blocks({{1}}, 256));

    // Emptying the rack reports the new total of 0.
    EXPECT_EQ(result_of(set_rack({})), ov::Json::array());
    latency = rig_->wait_event("latency", 20000);
    ASSERT_TRUE(latency);
    EXPECT_EQ((*latency)["total"], 0);
    EXPECT_EQ(rig_->mapping().u32(field::totalLatency), 0u);
    // If the bypassed slot's latency were added on top of its delay line, the total would have
    // reached 512 (2 x 256).
    for (const auto& event : rig_->events()) {
        if (event["event"] == "latency") {
            EXPECT_NE(event["total"], 512) << "bypass must not add latency twice";
        }
    }
    quit_and_expect_exit();
}

TEST_F(RackHost, BypassedDelayOfAnotherLatencyDelaysByThatLatency) {
    start_rack(2);
    // The slot is loaded already bypassed, and its delay must still equal its own latency of 1000
    // frames, not that of the 256-frame case above. The 20 blocks leave room for the delayed
    // signal to appear.
    result_of(set_rack({internal_slot(5, "delay:1000", {{"bypass", true}})}));
    // Both channels go through the slot's delay lines, each by exactly 1000 frames.
    expect_audio(checked_blocks({{1, 0}, {0, 1}}, 1000, 20));
    quit_and_expect_exit();
}

TEST_F(RackHost, ParamsSetParamAndStates) {
    start_rack(1);
    result_of(set_rack({internal_slot(2, "gain"), internal_slot(10, "gain")}));
    // The default value of 0.5 reads as "1.00" x: unity gain.
    ov::Json gain_default = {{"automatable", true}, {"default", 0.5}, {"id", 0},       {"name", "Gain"},
                             {"readOnly", false},   {"steps", 0},     {"text", "1.00"}, {"units", "x"},
                             {"value", 0.5}};
    EXPECT_EQ(result_of({{"cmd", "params"}, {"key", 2}}), ov::Json::array({gain_default}));

    // The value 7 is out of range and is clamped to 1.0, which reads as "2.00".
    ov::Json changed = result_of({{"cmd", "setParam"}, {"key", 10}, {"param", 0}, {"value", 7}});
    EXPECT_EQ(changed["value"], 1.0);
    EXPECT_EQ(changed["text"], "2.00");
    // The errors name the first field that is absent or invalid, in the order key, param, value.
    EXPECT_EQ(error_of({{"cmd", "setParam"}, {"key", 10}, {"param", 3}, {"value", 0.1}}), "no parameter 3");
    EXPECT_EQ(error_of({{"cmd", "setParam"}, {"key", 10}, {"param", 0}}), "missing \"value\"");
    EXPECT_EQ(error_of({{"cmd", "setParam"}, {"key", 10}, {"value", 0.1}}), "missing \"param\"");
    // Every field is checked before the slot is looked up.
    EXPECT_EQ(error_of({{"cmd", "setParam"}, {"key", 7}, {"param", -1}, {"value", 1}}), "missing \"param\"");
    EXPECT_EQ(error_of({{"cmd", "setParam"}, {"key", 7}, {"param", 0}}), "missing \"value\"");
    EXPECT_EQ(error_of({{"cmd", "params"}, {"key", 7}}), "no plugin in slot 7");

    // This default gain state is the one later tests compare against to show that a given state
    // was not applied.
    EXPECT_EQ(result_of({{"cmd", "getState"}, {"key", 2}}), (ov::Json{{"state", "AAAAAAAA4D8="}}));
    // Slot keys sort as text: "10" before "2".
    rig_->send_line(R"(OVP {"cmd":"getStates","id":"s"})");
    ASSERT_TRUE(rig_->next_reply(20000));
    EXPECT_EQ(rig_->lines().back().text,
              R"(OVP {"id":"s","ok":true,"result":{"10":"AAAAAAAA8D8=","2":"AAAAAAAA4D8="}})");

    // Both gains in series: slot 2 at unity, slot 10 doubling.
    expect_audio(checked_blocks({{2.0}}));
    quit_and_expect_exit();
}

// A key given twice: every result shows the latency of the first slot with the key, and a
// reordered list reuses both plug-ins, so the state in the list is not applied.
TEST_F(RackHost, AKeyGivenTwice) {
    start_rack(1);
    // Both results report the latency of the first slot with key 5 (10). The mapping total still
    // sums both plug-ins: 10 + 20 = 30.
    ov::Json first = result_of(set_rack({internal_slot(5, "delay:10"), internal_slot(5, "delay:20")}));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]["latency"], 10);
    EXPECT_EQ(first[1]["latency"], 10);
    EXPECT_EQ(rig_->mapping().u32(field::totalLatency), 30u);

    const ov::Json loud = {{"state", "AAAAAAAA8D8="}};  // gain 1.0 (x2) if it were applied
    ov::Json swapped = result_of(set_rack({internal_slot(5, "delay:20", loud), internal_slot(5, "delay:10", loud)}));
    ASSERT_EQ(swapped.size(), 2u);
    EXPECT_EQ(swapped[0]["latency"], 20);
    EXPECT_EQ(swapped[1]["latency"], 20);
    EXPECT_EQ(swapped[0]["error"], nullptr);
    EXPECT_EQ(result_of({{"cmd", "getState"}, {"key", 5}}), (ov::Json{{"state", "AAAAAAAA4D8="}}));
    // Both delays in series at unity gain.
    expect_audio(checked_blocks({{1.0}}, 30));

    // A slot that fails under a repeated key reports latency 0, not the first slot's 20.
    ov::Json failed = result_of(set_rack({internal_slot(5, "delay:20"), internal_slot(5, "nothing")}));
    EXPECT_EQ(failed[1]["ok"], false);
    EXPECT_EQ(failed[1]["latency"], 0);
    quit_and_expect_exit();
}

TEST_F(RackHost, SavedStateIsRestoredOnLoadOnly) {
    start_rack(1);
    // The three states are valid, not valid base64 (the '*'), and decodable but of the wrong
    // length. A bad state leaves its plug-in loaded: ok stays true and only the error text reports
    // it.
    ov::Json results = result_of(set_rack({internal_slot(1, "gain", {{"state", "AAAAAAAA8D8="}}),
                                           internal_slot(2, "gain", {{"state", "AA*A"}}),
                                           internal_slot(3, "gain", {{"state", "AAAA"}})}));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0]["error"], nullptr);
    EXPECT_EQ(results[1]["ok"], true);
    EXPECT_EQ(results[1]["error"],
              "loaded, but its saved settings were not restored: the plugin state is not valid base64");
    EXPECT_EQ(results[2]["error"], "loaded, but its saved settings were not restored: state is not 8 bytes");
    // Slot 1's restored state gives x2, while slots 2 and 3 stay at their default unity, so the
    // series mix is 2.0.
    expect_audio(checked_blocks({{2.0}}));

    // The same list again reuses the slots: a different state is ignored.
    result_of(set_rack({internal_slot(1, "gain", {{"state", "AAAAAAAA4D8="}}), internal_slot(2, "gain"),
                        internal_slot(3, "gain")}));
    // The reused slot keeps the state it was loaded with, not the one in the second list.
    EXPECT_EQ(result_of({{"cmd", "getState"}, {"key", 1}})["state"], "AAAAAAAA8D8=");
    quit_and_expect_exit();
}

TEST_F(RackHost, BadSlotListsChangeNothing) {
    start_rack(1);
    result_of(set_rack({internal_slot(1, "delay:64")}));
    // A field of the wrong type rejects the whole list before any slot changes. The message starts
    // with a fixed prefix followed by the parser's text.
    const std::string bad_type = error_of(set_rack({internal_slot(1, "gain", {{"bypass", 1}})}));
    EXPECT_EQ(bad_type.rfind("bad slots: invalid type: ", 0), 0u) << bad_type;
    EXPECT_NE(bad_type.find("expected a boolean"), std::string::npos) << bad_type;

    std::vector<ov::Json> nine;
    // Keys 0 to 8 make nine slots, one more than the limit of eight.
    for (std::uint32_t key = 0; key < 9; ++key) nine.push_back(internal_slot(key, "gain"));
    EXPECT_EQ(error_of(set_rack(nine)), "a rack holds at most 8 plugins");

    // Still the delay of 64 frames.
    EXPECT_EQ(result_of({{"cmd", "params"}, {"key", 1}}).size(), 1u);
    expect_audio(checked_blocks({{1}}, 64));
    quit_and_expect_exit();
}

TEST_F(RackHost, EightGainSlotsFillEverySlotTime) {
    start_rack(2);
    std::vector<ov::Json> slots;
    for (std::uint32_t key = 0; key < 8; ++key) slots.push_back(internal_slot(key, "hang:1"));
    ov::Json results = result_of(set_rack(slots));
    ASSERT_EQ(results.size(), 8u);
    // Each of these sleeps about a millisecond per block, so every position measures > 0.
    expect_audio(checked_blocks({{0.5, 0.5}, {0.5, 0.5}}, 0, 5));
    // Slot times are indexed by position in the chain (0 to 7), not by key.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_GT(rig_->mapping().slot_time_us(i), 0u) << "position " << i;
    // Eight slots that each sleep about 1 ms give a block time of at least 8 x 1000 = 8000 µs.
    EXPECT_GE(rig_->mapping().u32(field::blockTimeUs), 8000u);
    quit_and_expect_exit();
}

TEST_F(RackHost, LateHostProcessesOnlyTheNewestBlock) {
    start_rack(1);
    result_of(set_rack({internal_slot(4, "hang:1500")}));
    wait_for_chain();
    // While the audio thread sleeps inside block A, three more blocks arrive.
    const std::uint64_t a = rig_->publish_block({});
    // Waiting until the mapping names slot 4 guarantees the audio thread is inside block A before
    // the next three blocks arrive.
    ASSERT_TRUE(rig_->wait_mapping([](const ovstandin::MappingView& m) { return m.i32(field::audioSlotKey) == 4; },
                                   20000));
    const auto skipped_before = rig_->mapping().u64(field::blocksSkipped);
    rig_->publish_block({});
    rig_->publish_block({});
    const std::uint64_t d = rig_->publish_block({});
    ASSERT_TRUE(rig_->wait_mapping([&](const ovstandin::MappingView& m) { return m.u64(field::outputSeq) == d; },
                                   20000));
    // The ring entries of A and D hold their own sequence numbers, so both were answered. Of B, C
    // and D only D was processed, so exactly 2 are counted as skipped.
    EXPECT_EQ(rig_->mapping().ring_seq(a), a);
    EXPECT_EQ(rig_->mapping().ring_seq(d), d);
    EXPECT_EQ(rig_->mapping().u64(field::blocksSkipped) - skipped_before, 2u);
    quit_and_expect_exit();
}

// No block is lost unseen at a hand-over: a block that waited while the rack was rebuilt is
// answered with the new chain, or counted as skipped when a newer one came first, and a block
// published right after the reply is answered.
TEST_F(RackHost, BlocksAtAHandOverAreAnsweredOrCounted) {
    start_rack(1);
    const ov::Json rack = set_rack({internal_slot(4, "hang:30")});
    result_of(rack);
    wait_for_chain();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto skipped_before = rig_->mapping().u64(field::blocksSkipped);
        // Block a keeps the audio thread 30 ms in the plug-in: the setRack's take-back waits for
        // it, and block b arrives meanwhile.
        const std::uint64_t a = rig_->publish_block({});
        ASSERT_TRUE(rig_->wait_mapping([](const ovstandin::MappingView& m) { return m.i32(field::audioSlotKey) == 4; },
                                       20000));
        // Each round resends the same slot list under a new id (100 + round), so its reply can be
        // told from earlier ones.
        ov::Json request = rack;
        request["id"] = 100 + round;
        ASSERT_TRUE(rig_->send(request));
        // Block b is published after the setRack, while its take-back is still waiting for block a
        // in the 30 ms plug-in.
        const std::uint64_t b = rig_->publish_block({});
        const auto reply = rig_->next_reply(30000);
        ASSERT_TRUE(reply);
        ASSERT_EQ((*reply)["ok"], true) << ov::to_compact_json(*reply);
        const std::uint64_t c = rig_->publish_block({});
        EXPECT_TRUE(rig_->wait_mapping([&](const ovstandin::MappingView& m) { return m.ring_seq(c) == c; }, 20000))
            << "block " << c << ", published right after the reply, was not answered";
        const auto& map = rig_->mapping();
        EXPECT_EQ(map.ring_seq(a), a);
        // Block b counts once either way: answered (1 + 0) or skipped (0 + 1). A total of 0 means
        // it was lost, and 2 means it was counted twice.
        const std::uint64_t b_answered = map.ring_seq(b) == b ? 1 : 0;
        EXPECT_EQ(b_answered + (map.u64(field::blocksSkipped) - skipped_before), 1u)
            << "block " << b << " must be answered or counted as skipped, once";
    }
    quit_and_expect_exit();
}

TEST_F(RackHost, StuckAudioThreadFailsSetRackAfterFiveSeconds) {
    start_rack(1);
    // The slot sleeps about 10 s per block, longer than setRack's wait for the audio thread to
    // hand the plugins back.
    result_of(set_rack({internal_slot(7, "hang:10000")}));
    wait_for_chain();
    rig_->publish_block({});
    ASSERT_TRUE(rig_->wait_mapping([](const ovstandin::MappingView& m) { return m.i32(field::audioSlotKey) == 7; },
                                   20000));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(set_rack({})),
              "the audio thread did not hand the plugins back (a plugin is stuck in its processing)");
    const auto waited = std::chrono::steady_clock::now() - started;
    // The bound is 4500 ms rather than 5 s, which leaves slack for clock and scheduling
    // differences.
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
    EXPECT_EQ(rig_->mapping().i32(field::audioSlotKey), 7) << "the mapping names the stuck slot";
    // The rack is unchanged: the slot still answers.
    EXPECT_EQ(result_of({{"cmd", "params"}, {"key", 7}}).size(), 1u);
    quit_and_expect_exit();
}

TEST_F(RackHost, QuitEndsWithoutAReply) {
    start_rack(1);
    rig_->send_line(R"(OVP {"cmd":"quit","id":1})");
    // The quit request gets no reply; the host's exit code of 0 is the only answer.
    auto code = rig_->wait_exit(20000);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    // Output is collected for another 2 s so that a late reply would still be caught.
    rig_->collect(2000);
    for (const auto& line : rig_->lines()) EXPECT_EQ(line.text.find("\"ok\""), std::string::npos) << line.text;
}

TEST_F(RackHost, EndOfInputEndsTheProcess) {
    start_rack(2);
    result_of(set_rack({internal_slot(1, "gain")}));
    // Closing stdin must end the host cleanly (exit 0) even with a plug-in loaded.
    rig_->close_stdin();
    auto code = rig_->wait_exit(20000);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
}

TEST_F(RackHost, InvalidUtf8LineEndsInputLikeItsEnd) {
    start_rack(1);
    // The 0xff byte makes the first line invalid UTF-8. Input ends there, so the valid ping that
    // follows it is never answered.
    rig_->send_bytes("OVP {\"cmd\":\"ping\",\"id\":\"\xff\"}\nOVP {\"cmd\":\"ping\",\"id\":2}\n");
    auto code = rig_->wait_exit(20000);
    ASSERT_TRUE(code) << "the host kept running after an invalid line";
    EXPECT_EQ(*code, 0);
    rig_->collect(2000);
    for (const auto& line : rig_->lines()) EXPECT_EQ(line.text.find("pong"), std::string::npos) << line.text;
}

TEST_F(RackHost, InternalPluginsOffWithoutTheVariable) {
    // The rig is started by hand rather than through start_rack, so that OV_PLUGINHOST_INTERNAL
    // can be removed from the host's environment.
    ovstandin::RigOptions options;
    options.host_program = host_program();
    options.environment.unset.push_back("OV_PLUGINHOST_INTERNAL");
    std::string error;
    rig_ = ovstandin::Rig::start(options, error);
    ASSERT_TRUE(rig_) << error;
    ASSERT_TRUE(rig_->wait_event("ready", 30000));
    ov::Json results = result_of(set_rack({internal_slot(1, "gain")}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["ok"], false);
    // The request as a whole still succeeds. Only the slot reports that internal plugins are off.
    EXPECT_EQ(results[0]["error"], "internal test plugins are off in this host");
    quit_and_expect_exit();
}

}  // namespace
}  // namespace ovtest
