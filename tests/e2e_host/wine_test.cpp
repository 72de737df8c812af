// The Windows ov-pluginhost.exe under Wine with the built-in plug-ins.
#include "wine_host_fixture.h"

namespace ovtest {
namespace {

// Unlike the VST3 tests' version, this one plays 40 blocks by default and sets no blockTimeoutMs.
ov::Json blocks_step(std::vector<std::vector<double>> mix, std::uint32_t delay = 0, std::uint64_t count = 40) {
    return step("blocks", {{"count", count}, {"expect", {{"mix", mix}, {"delay", delay}}}});
}

// These tests use run_script rather than run_session, so each script includes these steps itself.
// Report steps therefore line up one for one with script steps.
const ov::Json kReadyStep = step("expectEvent", {{"event", "ready"}, {"timeoutMs", 60000}});
// The quit command uses id 1. Tests append both steps after their own.
const ov::Json kQuitSteps = ov::Json::array(
    {step("send", {{"line", R"(OVP {"cmd":"quit","id":1})"}}), step("waitExit", {{"timeoutMs", 30000}})});

class WineHost : public WineHostSuite<WineHost> {
public:
    static std::vector<std::string> extra_files() { return {}; }

protected:
    // A script for a rack of `channels` with the built-in plug-ins on.
    static ov::Json rack_script(unsigned channels, ov::Json steps) {
        // Setting OV_PLUGINHOST_INTERNAL to "1" for the host turns the built-in plug-ins on;
        // InputEndsAndInternalPluginsOff removes it again.
        return WineHostSuite::rack_script(channels, std::move(steps), {{"OV_PLUGINHOST_INTERNAL", "1"}});
    }

    // The host with the built-in plug-ins on unless `internal` says otherwise.
    static RunResult host(const std::vector<std::string>& args, std::optional<std::string> internal = "1") {
        // Passing std::nullopt leaves the variable unset, as the scan of internal:gain below does.
        return WineHostSuite::host(args, std::move(internal));
    }
};

std::string describe(const ov::Json& report) { return ov::to_pretty_json(report); }

TEST_F(WineHost, UsageAndScan) {
    // Without arguments, the host exits with code 2 and prints the usage line on standard error.
    RunResult usage = host({});
    EXPECT_EQ(usage.exit_code, 2) << usage.describe();
    EXPECT_NE(usage.err.find("usage: ov-pluginhost scan <path> | rack <mapping> <channels>\n"), std::string::npos)
        << usage.describe();
    // "scan" without a path is a usage error too.
    EXPECT_EQ(host({"scan"}).exit_code, 2);

    RunResult scan = host({"scan", "internal:stereo"});
    EXPECT_EQ(scan.exit_code, 0) << scan.describe();
    EXPECT_EQ(scan.out,
              R"(OVP {"scan":[{"category":"Fx|Test","hasEditor":false,"inputs":2,"kind":"internal","latency":0,)"
              R"("monoOk":false,"name":"Test stereo","outputs":2,"params":1,"path":"internal:stereo","stereoOk":true,)"
              R"("uid":"stereo","vendor":"Orvia","version":"1"}],"skipped":[]})"
              "\n");
    // With the variable unset, the scan still succeeds in form but lists the plug-in as skipped,
    // with the reason.
    RunResult off = host({"scan", "internal:gain"}, std::nullopt);
    EXPECT_EQ(off.out,
              R"(OVP {"scan":[],"skipped":[{"error":"internal test plugins are off in this host","name":"gain"}]})"
              "\n");
}

TEST_F(WineHost, StereoRackSession) {
    ov::Json steps = ov::Json::array({
        kReadyStep,
        step("send", {{"line", R"(OVP {"cmd":"ping","id":7})"}}),
        step("reply"),
        request_step({{"cmd", "hello"}}),
        blocks_step({{1, 0}, {0, 1}}),
        request_step({{"cmd", "setRack"},
                      {"slots", ov::Json::array({internal_slot(1, "stereo"), internal_slot(2, "delay:100")})}}),
        step("expectEvent", {{"event", "latency"}}),
        blocks_step({{0.5, 0.25}, {0.5, 0.25}}, 100),
        request_step({{"cmd", "setParam"}, {"key", 1}, {"param", 0}, {"value", 1.0}}),
        request_step({{"cmd", "getState"}, {"key", 1}}),
        request_step({{"cmd", "params"}, {"key", 2}}),
        request_step({{"cmd", "setRack"},
                      {"slots", ov::Json::array({internal_slot(2, "delay:100", {{"bypass", true}})})}}),
        blocks_step({{1, 0}, {0, 1}}, 100),
        step("mapping"),
    });
    for (const auto& s : kQuitSteps) steps.push_back(s);
    // The script already holds the ready and quit steps, so the report has exactly one step per
    // script step.
    ov::Json report = run_script(rack_script(2, steps));
    ASSERT_TRUE(report.contains("steps")) << describe(report);
    const ov::Json& r = report["steps"];
    ASSERT_EQ(r.size(), steps.size()) << describe(report);

    // The pid from the ready event must reappear in the hello reply at r[3] and as hostPid in the
    // mapping snapshot at r[13].
    const auto pid = r[0]["event"]["pid"];
    EXPECT_NE(pid, nullptr);
    // The ping reply is compared as raw text, which is the second line the host wrote. So its
    // field order and formatting matter.
    EXPECT_EQ(report["lines"][1], R"(OVP {"id":7,"ok":true,"result":{"pong":true}})");
    EXPECT_EQ(r[3]["reply"]["result"], (ov::Json{{"pid", pid}, {"version", 1}}));
    // The block runs are: the identity before any rack, the two-slot chain delayed by 100, and the
    // bypassed delay slot alone.
    for (std::size_t i : {4u, 7u, 12u}) EXPECT_EQ(r[i]["run"]["ok"], true) << "step " << i << "\n" << describe(r[i]);

    const ov::Json& slots = r[5]["reply"]["result"];
    ASSERT_EQ(slots.size(), 2u) << describe(r[5]);
    EXPECT_EQ(slots[0]["adapt"], "direct");
    EXPECT_EQ(slots[1]["adapt"], "downmix in, dup out");
    EXPECT_EQ(slots[1]["latency"], 100);
    EXPECT_EQ(r[6]["event"], (ov::Json{{"event", "latency"}, {"total", 100}}));
    EXPECT_EQ(r[8]["reply"]["result"]["text"], "2.00");
    EXPECT_EQ(r[9]["reply"]["result"]["state"], "AAAAAAAA8D8=");
    EXPECT_EQ(r[10]["reply"]["result"][0]["name"], "Gain");
    // The snapshot comes after the bypass. Total latency is still 100 because the bypassed delay
    // keeps it.
    EXPECT_EQ(r[13]["mapping"]["totalLatency"], 100);
    EXPECT_EQ(r[13]["mapping"]["hostPid"], pid);
    EXPECT_EQ(r[13]["mapping"]["active"], 1);
    EXPECT_EQ(r.back()["exitCode"], 0);
    EXPECT_EQ(report["ok"], true) << describe(report);
}

TEST_F(WineHost, MonoRackAdaptsStereoPlugins) {
    ov::Json steps = ov::Json::array({
        kReadyStep,
        request_step({{"cmd", "setRack"}, {"slots", ov::Json::array({internal_slot(1, "stereo", {{"fold", "left"}})})}}),
        blocks_step({{1}}),
        request_step({{"cmd", "setRack"}, {"slots", ov::Json::array({internal_slot(1, "stereo")})}}),
        blocks_step({{0.75}}),
    });
    for (const auto& s : kQuitSteps) steps.push_back(s);
    ov::Json report = run_script(rack_script(1, steps));
    ASSERT_EQ(report["steps"].size(), steps.size()) << describe(report);
    const ov::Json& r = report["steps"];
    // Folding left and the default adapt the same stereo plug-in differently, which is why the
    // mixes of 1 and 0.75 differ.
    EXPECT_EQ(r[1]["reply"]["result"][0]["adapt"], "dup in, left out");
    EXPECT_EQ(r[3]["reply"]["result"][0]["adapt"], "dup in, sum out");
    EXPECT_EQ(report["ok"], true) << describe(report);
    EXPECT_EQ(report["exitCode"], 0);
}

TEST_F(WineHost, AttachFailuresAreFatal) {
    struct Case {
        const char* name;
        bool create_mapping;
        std::uint32_t version;
        std::string prefix, suffix;  // of the message
        // Defaults to the correct size, so only the short case changes it.
        std::uint64_t mapping_size = ovstandin::field::kMappingSize;
    };
    const Case cases[] = {
        {"no mapping", false, 1, "could not open the plugin audio mapping \"", "(0x80070002))"},
        {"other layout", true, 7, "the plugin audio mapping has another layout (version mismatch)", ""},
        {"short mapping", true, 1, "could not map the plugin audio memory", "", 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script only waits for the exit, because the host fails while attaching, before any
        // ready event.
        ov::Json script = rack_script(1, ov::Json::array({step("waitExit", {{"timeoutMs", 60000}})}));
        script["createMapping"] = c.create_mapping;
        // The event is created exactly when the mapping is, so the cases differ only in the
        // mapping.
        script["createEvent"] = c.create_mapping;
        script["version"] = c.version;
        script["mappingSize"] = c.mapping_size;
        ov::Json report = run_script(script);
        EXPECT_EQ(report["exitCode"], 3) << describe(report);
        ASSERT_EQ(report["events"].size(), 1u) << describe(report);
        EXPECT_EQ(report["events"][0]["event"], "fatal");
        const std::string message = report["events"][0].value("message", "");
        EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
        // The size check keeps compare from starting before the message begins. An empty suffix
        // always matches.
        EXPECT_TRUE(message.size() >= c.suffix.size() &&
                    message.compare(message.size() - c.suffix.size(), c.suffix.size(), c.suffix) == 0)
            << message;
        if (!c.create_mapping) {
            // When no mapping was created, the message must contain the mapping name the report
            // gives.
            EXPECT_NE(message.find(report.value("mapping", "?")), std::string::npos) << message;
        }
    }
}

TEST_F(WineHost, StuckAudioThreadFailsSetRack) {
    ov::Json steps = ov::Json::array({
        kReadyStep,
        request_step({{"cmd", "setRack"}, {"slots", ov::Json::array({internal_slot(7, "hang:10000")})}}),
        step("publish"),
        step("waitMapping", {{"field", "audioSlotKey"}, {"equals", 7}, {"timeoutMs", 30000}}),
        request_step({{"cmd", "setRack"}, {"slots", ov::Json::array()}}),
        step("mapping"),
    });
    for (const auto& s : kQuitSteps) steps.push_back(s);
    ov::Json report = run_script(rack_script(1, steps));
    ASSERT_EQ(report["steps"].size(), steps.size()) << describe(report);
    const ov::Json& r = report["steps"];
    // Waiting until audioSlotKey is 7 means the audio thread is inside slot 7's processing when
    // the empty rack is requested.
    EXPECT_EQ(r[3]["ok"], true) << describe(r[3]);
    EXPECT_EQ(r[4]["reply"]["error"],
              "the audio thread did not hand the plugins back (a plugin is stuck in its processing)");
    // The failing reply comes only after at least 4.5 seconds. The snapshot then still shows slot
    // 7.
    EXPECT_GE(r[4]["ms"].get<double>(), 4500.0);
    EXPECT_EQ(r[5]["mapping"]["audioSlotKey"], 7);
    EXPECT_EQ(report["exitCode"], 0);
}

// As natively: at a hand-over a block that waited is answered with the new chain or counted
// as skipped, and a block published right after the reply is answered.
TEST_F(WineHost, BlocksAtAHandOverAreAnsweredOrCounted) {
    // Every round resends this same rack, so each reply is a hand-over between two chains of slot
    // 4.
    const ov::Json rack = {{"cmd", "setRack"}, {"slots", ov::Json::array({internal_slot(4, "hang:30")})}};
    ov::Json steps = ov::Json::array({
        kReadyStep,
        request_step(rack),
        step("waitMapping", {{"field", "active"}, {"equals", 1}, {"timeoutMs", 30000}}),
    });
    // Four rounds give four hand-overs, each with a block before it, one during it and one after
    // it.
    constexpr int kRounds = 4;
    std::vector<std::size_t> snapshots;
    for (int round = 0; round < kRounds; ++round) {
        ov::Json request = rack;
        request["id"] = 100 + round;
        // Blocks a, b and c are numbered 3 round + 1, 2 and 3.
        const std::uint64_t c = 3 * round + 3;
        for (auto& s : {step("publish"),
                        step("waitMapping", {{"field", "audioSlotKey"}, {"equals", 4}, {"timeoutMs", 30000}}),
                        step("send", {{"request", request}}), step("publish"), step("reply", {{"timeoutMs", 30000}}),
                        step("publish"),
                        step("waitMapping", {{"field", "outputSeq"}, {"equals", c}, {"timeoutMs", 30000}}),
                        step("mapping")}) {
            steps.push_back(s);
        }
        // This is the index of the round's mapping step. The reply is three steps before it, and
        // the wait for c's output is one step before it.
        snapshots.push_back(steps.size() - 1);
    }
    for (const auto& s : kQuitSteps) steps.push_back(s);
    ov::Json report = run_script(rack_script(1, steps));
    ASSERT_EQ(report["steps"].size(), steps.size()) << describe(report);
    const ov::Json& r = report["steps"];
    std::uint64_t skipped_before = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const ov::Json& step_result = r[snapshots[round]];
        const ov::Json& reply = r[snapshots[round] - 3]["reply"];
        EXPECT_EQ(reply["ok"], true) << describe(reply);
        EXPECT_EQ(r[snapshots[round] - 1]["ok"], true) << "the block right after the reply was not answered";
        const ov::Json& mapping = step_result["mapping"];
        const std::uint64_t a = 3 * round + 1, b = a + 1, c = a + 2;
        // ringSeq holds one sequence number per block, indexed modulo 4. In round 1, blocks a=4,
        // b=5 and c=6 sit at positions 0, 1 and 2.
        EXPECT_EQ(mapping["ringSeq"][a % 4], a) << describe(mapping);
        EXPECT_EQ(mapping["ringSeq"][c % 4], c) << describe(mapping);
        const std::uint64_t skipped = mapping["blocksSkipped"].get<std::uint64_t>();
        const std::uint64_t b_answered = mapping["ringSeq"][b % 4] == b ? 1 : 0;
        // blocksSkipped is cumulative, so only its growth in this round counts. Adding one when b
        // was answered must give exactly 1.
        EXPECT_EQ(b_answered + skipped - skipped_before, 1u) << "block b must be answered or counted, once";
        skipped_before = skipped;
    }
    EXPECT_EQ(report["exitCode"], 0);
}

TEST_F(WineHost, InputEndsAndInternalPluginsOff) {
    struct Case {
        const char* name;
        ov::Json ending;
    };
    const Case cases[] = {
        {"end of input", step("closeStdin")},
        {"invalid UTF-8", step("send", {{"hex", "4f5650207b22636d64223a2270696e67222c226964223a22ff227d0a"}})},
        {"quit", step("send", {{"line", R"(OVP {"cmd":"quit","id":3})"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ov::Json report = run_script(rack_script(
            1, ov::Json::array({kReadyStep, c.ending, step("waitExit", {{"timeoutMs", 30000}})})));
        // Step 2 is the waitExit that follows the ready event and the ending.
        EXPECT_EQ(report["steps"][2]["exitCode"], 0) << describe(report);
        // Whatever ended the input, the host must have written exactly one line.
        EXPECT_EQ(report["lines"].size(), 1u) << describe(report);
    }

    ov::Json script =
        rack_script(1, ov::Json::array({kReadyStep, request_step({{"cmd", "setRack"},
                                                                   {"slots", ov::Json::array({internal_slot(1, "gain")})}})}));
    // Drops the variable that WineHost's rack_script sets and lists it under unsetEnv. The setRack
    // below must then report the built-in plug-ins as off.
    script.erase("env");
    script["unsetEnv"] = ov::Json::array({"OV_PLUGINHOST_INTERNAL"});
    ov::Json report = run_script(script);
    EXPECT_EQ(report["steps"][1]["reply"]["result"][0]["error"], "internal test plugins are off in this host")
        << describe(report);
}

}  // namespace
}  // namespace ovtest
