/*
 * Tests for the plug-in rack, run through a RackRig that pairs the rack with a fake plug-in
 * catalog, an audio-thread view, editor windows and an event log. Each test defines fake plug-ins
 * in the catalog, sends setRack lists or other commands, and checks the JSON replies, the emitted
 * events and what each fake instance recorded. The recorded state includes calls, slot keys seen,
 * starts and where it was destroyed. Audio is driven by bumping the input sequence, setting the
 * rig event and waiting with rig::eventually for the output sequence to match. Slot reuse,
 * replacement, restarts, latency totals and a stuck audio thread are covered, along with the real
 * VST3 and CLAP loaders' errors.
 */
#include "formats.h"
#include "rack_rig.h"

#include <gtest/gtest.h>

#include <thread>

namespace ovhost {
namespace {

using rig::RackRig;
using rig::slot_json;

// Builds a parameter named Gain with the given id and value, so a fake plug-in can report a
// parameter count.
ParamInfo gain_param(std::uint32_t id = 0, double value = 0.5) {
    ParamInfo info;
    info.id = id;
    info.name = "Gain";
    info.value = value;
    return info;
}

// Two slots: "mono" sets its own name and vendor, while "wide" keeps the catalog's default name
// "Fake" and vendor "Tests", as the expected reply shows.
TEST(Rack, LoadsSlotsAndDescribesThem) {
    RackRig rig(2);
    auto& mono = rig.catalog.define("mono");
    mono.name = "Mono";
    mono.vendor = "Acme";
    mono.latency = 100;
    mono.params = {gain_param(0), gain_param(1)};
    auto& wide = rig.catalog.define("wide");
    wide.inputs = 2;
    wide.outputs = 2;
    wide.latency = 28;
    wide.has_editor = true;

    // Results come back in list order, one per entry, each carrying the entry's key. The adapt
    // text follows the plug-in's channel counts: 1-in/1-out gives "downmix in, dup out" and
    // 2-in/2-out gives "direct" here.
    const auto reply = rig.set_rack({slot_json(3, "mono"), slot_json(9, "wide")});
    EXPECT_EQ(ov::to_compact_json(reply),
              R"({"id":1,"ok":true,"result":[)"
              R"({"adapt":"downmix in, dup out","error":null,"hasEditor":false,"inputs":1,"key":3,"latency":100,"name":"Mono","ok":true,"outputs":1,"params":2,"vendor":"Acme"},)"
              R"({"adapt":"direct","error":null,"hasEditor":true,"inputs":2,"key":9,"latency":28,"name":"Fake","ok":true,"outputs":2,"params":0,"vendor":"Tests"}]})");
    // The total is the sum of the slot latencies: 100 + 28 = 128.
    EXPECT_EQ(rig.view.total_latency(), 128u);
    ASSERT_EQ(rig.events("latency").size(), 1u);
    EXPECT_EQ(rig.events("latency")[0], (ov::Json{{"event", "latency"}, {"total", 128}}));
    // The processor is started on the audio thread after the reply, so the test polls instead of
    // checking at once.
    EXPECT_TRUE(rig::eventually([&] { return rig.catalog.latest("wide")->started == 1; }));
    EXPECT_TRUE(rig::eventually([&] { return rig.view.active() == 1u; }));
}

// Checks that every call into a plug-in made for a slot runs with that slot's key visible through
// call_slot_key, and that the key goes back to -1 outside those calls.
TEST(Rack, ShowsTheSlotKeyWhileCallingIntoAPlugin) {
    RackRig rig;
    rig.catalog.define("a");
    rig.set_rack({slot_json(7, "a", {{"state", "AQID"}})});
    const auto state = rig.catalog.latest("a");
    EXPECT_EQ(rig.catalog.call_key_at_create["a"], 7);
    // Loading up to the first latency call; the latency update of the hand-over is not.
    EXPECT_EQ(state->keys_seen("load_state"), std::vector<std::int32_t>{7});
    EXPECT_EQ(state->keys_seen("has_editor"), std::vector<std::int32_t>{7});
    EXPECT_EQ(state->keys_seen("params"), std::vector<std::int32_t>{7});
    // The second latency query, seen with -1, is the rack's own latency update after the chain is
    // handed over.
    EXPECT_EQ(state->keys_seen("latency"), (std::vector<std::int32_t>{7, -1}));
    // After setRack returns, no slot key remains set.
    EXPECT_EQ(rig.view.call_slot_key(), -1);

    // Clearing the record lets the checks below see only the calls made by these commands and the
    // restart.
    state->calls.clear();
    rig.request({{"cmd", "params"}, {"key", 7}});
    rig.request({{"cmd", "setParam"}, {"key", 7}, {"param", 0}, {"value", 1.0}});
    rig.request({{"cmd", "getState"}, {"key", 7}});
    rig.request({{"cmd", "getStates"}});
    rig.rack->restart(7);
    EXPECT_EQ(state->keys_seen("params"), std::vector<std::int32_t>{7});
    EXPECT_EQ(state->keys_seen("set_param"), std::vector<std::int32_t>{7});
    // getState and getStates each save the plug-in's state once, so key 7 appears twice.
    EXPECT_EQ(state->keys_seen("save_state"), (std::vector<std::int32_t>{7, 7}));
    EXPECT_EQ(state->keys_seen("reactivate"), std::vector<std::int32_t>{7});
    // The restart's latency update runs outside any slot key, like the one after loading.
    EXPECT_EQ(state->keys_seen("latency"), std::vector<std::int32_t>{-1});
    EXPECT_EQ(rig.view.call_slot_key(), -1);
}

// Sending an identical list a second time keeps both instances: nothing is created, saved state is
// not loaded again, and the open editor window survives.
TEST(Rack, TheSameListReusesEverySlot) {
    RackRig rig;
    auto& a = rig.catalog.define("a");
    a.has_editor = true;
    rig.catalog.define("b");
    const std::vector<ov::Json> slots{slot_json(1, "a", {{"state", "AQID"}}), slot_json(2, "b")};
    rig.set_rack(slots);
    ASSERT_EQ(rig.catalog.latest("a")->load_state_calls, 1);
    ASSERT_TRUE(rig.request({{"cmd", "editor"}, {"key", 1}})["ok"]);

    const auto reply = rig.set_rack(slots);
    ASSERT_TRUE(reply["ok"]);
    EXPECT_EQ(rig.catalog.created("a"), 1);
    EXPECT_EQ(rig.catalog.created("b"), 1);
    EXPECT_EQ(rig.catalog.latest("a")->load_state_calls, 1);  // state only at load
    EXPECT_EQ(rig.windows.alive.size(), 1u);
    // The editor opened before the second list is still marked open on the reused slot.
    EXPECT_TRUE(rig.rack->find(1)->editor.open);
    for (const auto& result : reply["result"]) {
        EXPECT_TRUE(result["ok"]);
        EXPECT_TRUE(result["error"].is_null());
    }
    EXPECT_TRUE(rig::eventually([&] { return rig.catalog.latest("a")->started == 1; }));
}

// Bypass, fold and kind are slot settings, so changing them keeps the plug-in instance and only
// updates the slot. The rig is built with argument 1, and a 2-in/2-out plug-in adapts as "dup in,
// sum out".
TEST(Rack, BypassAndFoldChangesReuseTheSlot) {
    RackRig rig(1);
    auto& wide = rig.catalog.define("wide");
    wide.inputs = 2;
    wide.outputs = 2;
    auto first = rig.set_rack({slot_json(1, "wide")});
    EXPECT_EQ(first["result"][0]["adapt"], "dup in, sum out");
    EXPECT_FALSE(rig.rack->find(1)->cells->bypass.load());

    // Fold "left" turns the output adaptation into "left out", and kind is overwritten in place;
    // created("wide") stays 1.
    auto second = rig.set_rack({slot_json(1, "wide", {{"bypass", true}, {"fold", "left"}, {"kind", "other"}})});
    EXPECT_EQ(second["result"][0]["adapt"], "dup in, left out");
    EXPECT_EQ(rig.catalog.created("wide"), 1);
    EXPECT_TRUE(rig.rack->find(1)->cells->bypass.load());
    EXPECT_EQ(rig.rack->find(1)->kind, "other");

    // Fold "LEFT" does not match "left", so the adaptation returns to "sum out". With no bypass
    // field, bypass goes back to false.
    auto third = rig.set_rack({slot_json(1, "wide", {{"fold", "LEFT"}})});
    EXPECT_EQ(third["result"][0]["adapt"], "dup in, sum out");
    EXPECT_FALSE(rig.rack->find(1)->cells->bypass.load());
}

// Changing the uid or the path of a slot creates a new plug-in. The old one stays loaded and
// running until the new one exists, then is destroyed on the calling thread, and its editor is
// closed without an editorClosed event.
TEST(Rack, AnotherPathOrUidReplacesThePluginAndClosesItsEditorSilently) {
    RackRig rig;
    auto& a = rig.catalog.define("a");
    a.has_editor = true;
    rig.catalog.define("b");
    rig.set_rack({slot_json(1, "a")});
    ASSERT_TRUE(rig.request({{"cmd", "editor"}, {"key", 1}})["ok"]);
    const auto old_a = rig.catalog.latest("a");
    ASSERT_TRUE(rig::eventually([&] { return old_a->started == 1; }));
    bool old_alive_during_load = false;
    // on_create runs while the new plug-in is being made, so it records whether the old processor
    // was still alive and started at that moment.
    rig.catalog.on_create = [&](const SlotSpec&) { old_alive_during_load = old_a->processor_alive && old_a->started == 1; };

    const auto reply = rig.set_rack({slot_json(1, "b")});
    EXPECT_TRUE(reply["result"][0]["ok"]);
    EXPECT_TRUE(old_alive_during_load) << "the old plug-in goes only once the new one is ready";
    EXPECT_FALSE(old_a->instance_alive);
    EXPECT_FALSE(old_a->processor_alive);
    // The old processor is destroyed on the test thread, which sent the command, not on the audio
    // thread.
    EXPECT_EQ(old_a->processor_destroyed_on, std::this_thread::get_id());
    EXPECT_EQ(old_a->close_editor_calls, 1);
    EXPECT_TRUE(rig.windows.alive.empty());
    EXPECT_TRUE(rig.events("editorClosed").empty());
    EXPECT_EQ(rig.rack->find(1)->uid, "b");

    // Same key and uid but a different path still forces a second instance of "b".
    ov::Json moved = slot_json(1, "b");
    moved["path"] = "/elsewhere/b";
    rig.set_rack({moved});
    EXPECT_EQ(rig.catalog.created("b"), 2);
    EXPECT_FALSE(rig.catalog.latest("b") == nullptr);
}

// New plug-ins load while the audio thread keeps processing the current chain: a block
// published during a load is answered by the running chain, which is not stopped for it.
TEST(Rack, NewPluginsLoadWhileTheCurrentChainPlays) {
    // Plug-in "a" doubles its input; the later list keeps key 1 and adds two new "b" slots.
    RackRig rig;
    rig.catalog.define("a").factor = 2.0f;
    rig.catalog.define("b");
    rig.set_rack({slot_json(1, "a")});
    const auto a = rig.catalog.latest("a");
    ASSERT_TRUE(rig::eventually([&] { return a->started == 1 && rig.view.active() == 1; }));
    int loads = 0;
    int answered_during_loads = 0;
    // Runs once per new plug-in. It publishes one block during the load, counts it if the running
    // chain answers, and checks that the chain stayed active and "a" was not restarted.
    rig.catalog.on_create = [&](const SlotSpec& wanted) {
        ++loads;
        // While a plug-in is being made, call_slot_key shows the key of the entry being loaded.
        EXPECT_EQ(rig.view.call_slot_key(), static_cast<std::int32_t>(wanted.key));
        const std::uint64_t n = rig.view.input_seq() + 1;
        rig.view.set_input_seq(n);
        rig.event.set();
        if (rig::eventually([&] { return rig.view.output_seq() == n; })) ++answered_during_loads;
        EXPECT_EQ(rig.view.active(), 1u);
        EXPECT_EQ(a->start_calls, 1) << "the running chain was stopped for a load";
    };
    const auto reply = rig.set_rack({slot_json(1, "a"), slot_json(2, "b"), slot_json(3, "b")});
    ASSERT_TRUE(reply["ok"]);
    // Key 1 reuses "a", so only keys 2 and 3 create plug-ins, giving two loads.
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(answered_during_loads, 2);
    // The only blocks "a" processed are the two published during the loads.
    EXPECT_EQ(a->blocks, 2);
    EXPECT_EQ(rig.view.blocks_skipped(), 0u);
    EXPECT_TRUE(rig::eventually([&] { return rig.catalog.latest("b")->started == 1; }));
}

// Slots missing from a new list are destroyed. A setRack request with no slots field acts as an
// empty list, and the total latency drops to 0.
TEST(Rack, UnlistedSlotsAreDroppedAndAnEmptyListEmptiesTheRack) {
    RackRig rig;
    rig.catalog.define("a");
    rig.catalog.define("b");
    rig.set_rack({slot_json(1, "a"), slot_json(2, "b")});
    const auto a = rig.catalog.latest("a");
    rig.set_rack({slot_json(2, "b")});
    EXPECT_FALSE(a->instance_alive);
    EXPECT_FALSE(a->processor_alive);
    EXPECT_EQ(rig.rack->slots().size(), 1u);

    // The request is sent without a slots field, and the reply echoes id 2 with an empty result
    // array.
    const auto reply = rig.request({{"cmd", "setRack"}, {"id", 2}});
    EXPECT_EQ(ov::to_compact_json(reply), R"({"id":2,"ok":true,"result":[]})");
    EXPECT_TRUE(rig.rack->slots().empty());
    EXPECT_FALSE(rig.catalog.latest("b")->instance_alive);
    EXPECT_EQ(rig.view.total_latency(), 0u);
}

// A failed entry still gets a result object with empty fields, ok false and the error text, but no
// slot is added; the other entries load as usual.
TEST(Rack, AFailedLoadLeavesNoSlotAndTheOthersLoad) {
    RackRig rig(2);
    auto& a = rig.catalog.define("a");
    a.latency = 5;
    const auto reply = rig.set_rack({slot_json(1, "missing"), slot_json(2, "a")});
    EXPECT_EQ(ov::to_compact_json(reply["result"][0]),
              R"({"adapt":"","error":"no fake plugin missing","hasEditor":false,"inputs":0,"key":1,"latency":0,"name":"","ok":false,"outputs":0,"params":0,"vendor":""})");
    EXPECT_TRUE(reply["result"][1]["ok"]);
    EXPECT_EQ(rig.rack->find(1), nullptr);
    EXPECT_EQ(rig.view.call_slot_key(), -1);
    // Commands to the key of a failed entry find no slot.
    EXPECT_EQ(rig.request({{"cmd", "params"}, {"key", 1}})["error"], "no plugin in slot 1");
}

// The real format loader reports its own errors without loading anything: a .vst3 path fails both
// as VST3 and as CLAP, and format names are case-sensitive, so "VST3" and "" are unknown.
TEST(Rack, RealFormatsAnswerWithTheirOwnFailures) {
    const auto loader = format_plugin_loader();
    struct Case {
        const char* kind;
        const char* uid;
        const char* error;
    };
    const Case cases[] = {
        {"vst3", "0123456789ABCDEF0123456789ABCDEF", "C:\\fx\\a.vst3 is not a VST3 module (no C:\\fx\\a.vst3)"},
        {"clap", "com.example.x", "C:\\fx\\a.vst3 is not a CLAP file"},
        {"VST3", "x", "unknown plugin format \"VST3\""},
        {"", "x", "unknown plugin format \"\""},
    };
    for (const auto& c : cases) {
        SlotSpec wanted;
        wanted.key = 1;
        wanted.kind = c.kind;
        wanted.path = "C:\\fx\\a.vst3";
        wanted.uid = c.uid;
        EXPECT_EQ(loader(wanted, 1).error(), c.error) << c.kind;
    }
}

// A VST3 class id needs exactly 32 hex digits in either case. Each pair of digits becomes one byte
// in order: "01" gives byte 0 and "10" gives byte 15. A non-hex digit such as G is refused.
TEST(Rack, Vst3ClassIds) {
    const auto bytes = parse_vst3_class_id("0123456789abcdefFEDCBA9876543210");
    ASSERT_TRUE(bytes);
    EXPECT_EQ((*bytes)[0], 0x01);
    EXPECT_EQ((*bytes)[7], 0xEF);
    EXPECT_EQ((*bytes)[8], 0xFE);
    EXPECT_EQ((*bytes)[15], 0x10);
    EXPECT_FALSE(parse_vst3_class_id("0123456789ABCDEF0123456789ABCDE"));    // 31 digits
    EXPECT_FALSE(parse_vst3_class_id("0123456789ABCDEF0123456789ABCDEF0"));  // 33 digits
    EXPECT_FALSE(parse_vst3_class_id("0123456789ABCDEF0123456789ABCDEG"));
    EXPECT_EQ(not_a_vst3_class_id_message("abc"), "\"abc\" is not a VST3 class id");
}

// State problems don't fail a slot: it loads with ok true and a warning in error. The entry with
// spaces and CRLF restores without a warning while the one with a tab is rejected as invalid
// base64, and an empty or null state means no state to restore.
TEST(Rack, RestoresSavedStateOrWarns) {
    RackRig rig;
    rig.catalog.define("a");
    auto& refusing = rig.catalog.define("refusing");
    refusing.load_error = "the plugin refused its saved state";
    const auto reply = rig.set_rack({slot_json(1, "a", {{"state", "AA EC\r\n"}}),
                                     slot_json(2, "a", {{"state", "AA\tEC"}}),
                                     slot_json(3, "refusing", {{"state", "AAAA"}}),
                                     slot_json(4, "a", {{"state", ""}}),
                                     slot_json(5, "a", {{"state", nullptr}})});
    const auto& results = reply["result"];
    EXPECT_TRUE(results[0]["error"].is_null());
    EXPECT_EQ(results[1]["error"], "loaded, but its saved settings were not restored: the plugin state is not valid base64");
    EXPECT_TRUE(results[1]["ok"]);
    EXPECT_EQ(results[2]["error"], "loaded, but its saved settings were not restored: the plugin refused its saved state");
    EXPECT_TRUE(results[2]["ok"]);
    EXPECT_TRUE(results[3]["error"].is_null());
    EXPECT_TRUE(results[4]["error"].is_null());
    EXPECT_EQ(rig.rack->slots().size(), 5u);
    // All five slots are kept, including the ones whose state was not restored.
    EXPECT_EQ(rig.rack->slots()[0].instance != nullptr, true);
}

// The decoded state bytes are handed to the plug-in as given. An empty state string makes no
// load_state call.
TEST(Rack, StateBytesReachThePlugin) {
    RackRig rig;
    rig.catalog.define("a");
    rig.set_rack({slot_json(1, "a", {{"state", "AAEC"}})});
    EXPECT_EQ(rig.catalog.latest("a")->loaded_state, (std::vector<std::uint8_t>{0, 1, 2}));
    // Key 1 reuses its instance, so the latest "a" is the one made for key 2, which had no state.
    rig.set_rack({slot_json(1, "a", {{"state", ""}}), slot_json(2, "a")});
    EXPECT_EQ(rig.catalog.latest("a")->load_state_calls, 0);
}

// A list of nine entries is refused as a whole before anything loads, so the one-slot rack and its
// single instance stay as they were.
TEST(Rack, HoldsAtMostEightPlugins) {
    RackRig rig;
    rig.catalog.define("a");
    rig.set_rack({slot_json(1, "a")});
    std::vector<ov::Json> nine;
    for (std::uint32_t key = 0; key < 9; ++key) nine.push_back(slot_json(key, "a"));
    const auto reply = rig.set_rack(nine);
    EXPECT_EQ(ov::to_compact_json(reply), R"({"error":"a rack holds at most 8 plugins","id":1,"ok":false})");
    EXPECT_EQ(rig.catalog.created("a"), 1);
    EXPECT_EQ(rig.rack->slots().size(), 1u);

    // Dropping the last entry leaves keys 0 to 7, which the rack accepts.
    nine.erase(nine.end() - 1);
    const auto eight = rig.set_rack(nine);
    EXPECT_TRUE(eight["ok"]);
    EXPECT_EQ(rig.rack->slots().size(), 8u);
}

// A type error in any entry refuses the whole list: the valid entry for key 1 is not applied and
// no instance is created.
TEST(Rack, BadSlotsChangeNothing) {
    RackRig rig;
    rig.catalog.define("a");
    rig.set_rack({slot_json(1, "a")});
    const auto reply = rig.set_rack({slot_json(1, "a"), slot_json(2, "a", {{"bypass", 1}})});
    EXPECT_EQ(reply["error"], "bad slots: invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(rig.catalog.created("a"), 1);
    EXPECT_EQ(rig.rack->slots().size(), 1u);
}

// Duplicate keys are allowed: each entry gets its own slot, but per-key lookups such as the
// latency in the results and the params command hit the first slot with that key.
TEST(Rack, AKeyGivenTwiceLoadsTwoPluginsAndCommandsFindTheFirst) {
    RackRig rig;
    auto& a = rig.catalog.define("a");
    a.latency = 10;
    auto& b = rig.catalog.define("b");
    b.latency = 20;
    b.params = {gain_param(5)};
    rig.set_rack({slot_json(4, "a")});
    const auto reply = rig.set_rack({slot_json(4, "a"), slot_json(4, "b")});
    ASSERT_TRUE(reply["ok"]);
    // Both results show the latency of the first slot with the key, the one commands address.
    EXPECT_EQ(reply["result"][0]["latency"], 10);
    EXPECT_EQ(reply["result"][1]["latency"], 10);
    // The total still counts both slots: 10 + 20 = 30.
    EXPECT_EQ(rig.view.total_latency(), 30u);
    EXPECT_EQ(rig.catalog.created("a"), 1);  // the first spec reused the old slot
    EXPECT_EQ(rig.rack->slots().size(), 2u);
    // Params for key 4 come from "a", which has none, not from "b" with its one parameter.
    EXPECT_TRUE(rig.request({{"cmd", "params"}, {"key", 4}})["result"].empty());

    // Dropping the duplicate keeps the processor of the slot that stays.
    rig.set_rack({slot_json(4, "a")});
    EXPECT_TRUE(rig.catalog.latest("a")->processor_alive);
    EXPECT_FALSE(rig.catalog.latest("b")->processor_alive);
    EXPECT_TRUE(rig::eventually([&] { return rig.catalog.latest("a")->started == 1; }));
}

// A key given twice: reuse looks at every set-aside slot with the key, and a new plug-in
// replaces one that no later entry still asks for.
TEST(Rack, AKeyGivenTwiceReusesWhicheverSlotHoldsThePlugin) {
    struct Case {
        const char* name;
        std::vector<std::string> before;  // uids of the slots, all with key 5
        std::vector<std::string> after;
        std::map<std::string, int> created;  // instances made in all, per uid
        std::vector<std::string> alive;      // uids whose first instance is still loaded
        std::vector<int> latencies;          // of the results of the second list
    };
    const Case cases[] = {
        {"Swapped", {"a", "b"}, {"b", "a"}, {{"a", 1}, {"b", 1}}, {"a", "b"}, {20, 20}},
        {"Same", {"a", "b"}, {"a", "b"}, {{"a", 1}, {"b", 1}}, {"a", "b"}, {10, 10}},
        {"SecondKept", {"a", "b"}, {"b"}, {{"a", 1}, {"b", 1}}, {"b"}, {20}},
        {"NewFirstReplacesTheUnwanted", {"a", "b"}, {"c", "a"}, {{"a", 1}, {"b", 1}, {"c", 1}}, {"a"}, {30, 30}},
        {"NewReplacesTheFirst", {"a", "b"}, {"c", "b"}, {{"a", 1}, {"b", 1}, {"c", 1}}, {"b"}, {30, 30}},
        {"TwiceTheSame", {"a", "a"}, {"a", "a"}, {{"a", 2}}, {"a"}, {10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RackRig rig;
        rig.catalog.define("a").latency = 10;
        rig.catalog.define("b").latency = 20;
        rig.catalog.define("c").latency = 30;
        std::vector<ov::Json> before;
        for (const auto& uid : c.before) before.push_back(slot_json(5, uid));
        ASSERT_TRUE(rig.set_rack(before)["ok"]);
        std::vector<ov::Json> after;
        // The second list carries state, so a reused instance that shows no load_state call proves
        // it was kept, not reloaded.
        for (const auto& uid : c.after) after.push_back(slot_json(5, uid, {{"state", "AQID"}}));
        const auto reply = rig.set_rack(after);
        ASSERT_TRUE(reply["ok"]);
        for (const auto& [uid, count] : c.created) EXPECT_EQ(rig.catalog.created(uid), count) << uid;
        for (const auto& uid : c.alive) EXPECT_TRUE(rig.catalog.nth(uid, 0)->instance_alive) << uid;
        for (const auto& uid : c.alive) EXPECT_EQ(rig.catalog.nth(uid, 0)->load_state_calls, 0) << uid;
        ASSERT_EQ(reply["result"].size(), c.latencies.size());
        for (std::size_t i = 0; i < c.latencies.size(); ++i) EXPECT_EQ(reply["result"][i]["latency"], c.latencies[i]) << i;
        ASSERT_EQ(rig.rack->slots().size(), c.after.size());
        for (std::size_t i = 0; i < c.after.size(); ++i) EXPECT_EQ(rig.rack->slots()[i].uid, c.after[i]) << i;
    }
}

// A failed entry reports latency 0 even though its key names a loaded slot with latency 10; only
// loaded entries take the first slot's latency.
TEST(Rack, AFailedEntryWithAKeyInTheRackKeepsLatencyZero) {
    RackRig rig;
    rig.catalog.define("a").latency = 10;
    const auto reply = rig.set_rack({slot_json(5, "a"), slot_json(5, "missing")});
    ASSERT_TRUE(reply["ok"]);
    EXPECT_EQ(reply["result"][0]["latency"], 10);
    EXPECT_FALSE(reply["result"][1]["ok"]);
    EXPECT_EQ(reply["result"][1]["latency"], 0);
}

// A latency event is emitted only when the total changes: 64, then 128, and reordering the same
// two slots emits nothing.
TEST(Rack, LatencyEventOnlyWhenTheTotalChanges) {
    RackRig rig;
    auto& a = rig.catalog.define("a");
    a.latency = 64;
    rig.set_rack({slot_json(1, "a")});
    rig.set_rack({slot_json(1, "a"), slot_json(2, "a")});
    rig.set_rack({slot_json(2, "a"), slot_json(1, "a")});
    const auto events = rig.events("latency");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["total"], 64);
    EXPECT_EQ(events[1]["total"], 128);
    // The latest "a" is the instance of key 2, so the total is 64 + 4294967295, which wraps to 63
    // in 32 bits.
    rig.catalog.latest("a")->latency = 4294967295u;  // the total wraps like the field
    rig.rack->update_latency();
    EXPECT_EQ(rig.events("latency").back()["total"], 63);
    EXPECT_EQ(rig.rack->find(2)->cells->latency.load(), 4294967295u);
}

// restart reactivates only the named slot. A failure is reported as a log event naming the slot
// and leaves that slot stopped, and an unknown key does nothing.
TEST(Rack, RestartReactivatesThePlugInAndReportsAFailure) {
    RackRig rig;
    auto& a = rig.catalog.define("a");
    a.reactivate_error = "the plugin would not activate";
    rig.catalog.define("b");
    rig.set_rack({slot_json(1, "a"), slot_json(12, "b")});
    rig.rack->restart(12);
    EXPECT_EQ(rig.catalog.latest("b")->reactivations, 1);
    EXPECT_EQ(rig.catalog.latest("b")->keys_seen("reactivate"), std::vector<std::int32_t>{12});
    EXPECT_TRUE(rig.events("log").empty());
    rig.rack->restart(1);
    ASSERT_EQ(rig.events("log").size(), 1u);
    EXPECT_EQ(rig.events("log")[0],
              (ov::Json{{"event", "log"}, {"message", "slot 1: restart failed: the plugin would not activate"}}));
    rig.rack->restart(99);  // no such slot: nothing happens
    EXPECT_EQ(rig.view.call_slot_key(), -1);
    // The slot whose restart failed stays inactive: its processor is not started again.
    EXPECT_TRUE(rig::eventually([&] { return rig.catalog.latest("b")->started == 1; }));
    // Slot 1's plug-in failed to reactivate, so its processor is never started again.
    EXPECT_EQ(rig.catalog.latest("a")->started, 0);
}

// A restart takes back only the restarting slot: while its plug-in is reactivated the other
// slots keep processing every block, and the slot passes its audio through delayed by its
// latency, as a bypassed slot does. Then it processes again, and no plug-in was destroyed.
TEST(Rack, ARestartStopsOnlyItsOwnSlot) {
    RackRig rig;
    rig.catalog.define("a").factor = 2.0f;
    auto& b = rig.catalog.define("b");
    b.factor = 3.0f;
    b.latency = 100;
    rig.set_rack({slot_json(1, "a"), slot_json(2, "b")});
    const auto a = rig.catalog.latest("a");
    const auto restarting = rig.catalog.latest("b");
    // Before the restart both slots process: a doubles and b triples, so a block of 1 comes out as
    // 6.
    ASSERT_TRUE(rig::eventually([&] { return restarting->started == 1 && rig.view.active() == 1; }));

    // Blocks of a constant 1: two in a row through the stand-in give 0 for the first 100
    // samples of the first, then 2 (a alone) from there on.
    const auto publish = [&](float value) {
        const std::uint64_t n = rig.view.input_seq() + 1;
        std::fill_n(rig.view.input_channel(n, 0), kBlockFrames, value);
        rig.view.set_input_seq(n);
        rig.event.set();
        EXPECT_TRUE(rig::eventually([&] { return rig.view.output_seq() == n; })) << "block " << n;
        return std::vector<float>(rig.view.output_channel(n, 0), rig.view.output_channel(n, 0) + kBlockFrames);
    };
    EXPECT_EQ(publish(1.0f)[0], 6.0f);
    std::vector<std::vector<float>> during;
    int a_starts = -1;
    // Runs while b is being reactivated: it checks that b was stopped while the chain stayed
    // active, publishes two blocks and records a's start count.
    restarting->on_reactivate = [&] {
        EXPECT_EQ(restarting->started, 0) << "the restarting plug-in is stopped first";
        EXPECT_EQ(rig.view.active(), 1u);
        during.push_back(publish(1.0f));
        during.push_back(publish(1.0f));
        a_starts = a->start_calls;
    };
    const int blocks_before = restarting->blocks;
    rig.rack->restart(2);
    EXPECT_EQ(restarting->reactivations, 1);
    // One start call means a was never stopped and restarted during b's restart.
    EXPECT_EQ(a_starts, 1) << "the neighbour was stopped";
    EXPECT_EQ(restarting->blocks, blocks_before) << "no block reached the restarting plug-in";
    ASSERT_EQ(during.size(), 2u);
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
        // During the restart b passes audio delayed by its latency of 100, so the first 100
        // samples of the first block are 0 and the rest are 2 from a alone.
        ASSERT_EQ(during[0][i], i < 100 ? 0.0f : 2.0f) << i;
        ASSERT_EQ(during[1][i], 2.0f) << i;
    }
    EXPECT_TRUE(rig::eventually([&] { return restarting->started == 1; }));
    // After the restart b processes again, and its instance is the same one, still alive.
    EXPECT_EQ(publish(1.0f)[0], 6.0f);
    EXPECT_EQ(a->start_calls, 1);
    EXPECT_TRUE(restarting->processor_alive);
    EXPECT_EQ(rig.view.blocks_skipped(), 0u);
}

// When the audio thread does not hand the chain back in time, setRack fails and the rack keeps its
// old slots. The plug-in loaded for the command is destroyed on the calling thread, and the late
// chain is collected by a later command.
TEST(Rack, AStuckAudioThreadFailsTheCommandAndLeavesTheRackAsItWas) {
    RackRig rig(1, 300);
    rig.catalog.define("a");
    rig.catalog.define("b");
    rig.set_rack({slot_json(1, "a")});
    const auto a = rig.catalog.latest("a");
    // The closed gate holds the fake plug-in inside its processing until it is opened again.
    a->gate->close();
    // Feed the audio thread a block so that it runs into the closed gate, once it holds the
    // chain.
    ASSERT_TRUE(rig::eventually([&] { return rig.view.active() == 1; }));
    rig.view.set_input_seq(rig.view.input_seq() + 1);
    rig.event.set();
    ASSERT_TRUE(rig::eventually([&] { return a->in_gate.load(); }));
    // audio_slot_key shows the key of the slot the audio thread is processing, 1 here, while it is
    // held in the gate.
    EXPECT_EQ(rig.view.audio_slot_key(), 1);

    const auto reply = rig.set_rack({slot_json(2, "b")});
    EXPECT_EQ(reply["error"], "the audio thread did not hand the plugins back (a plugin is stuck in its processing)");
    // The new plug-in was loaded beside the running chain; nothing changes, so it goes again.
    ASSERT_EQ(rig.catalog.created("b"), 1);
    EXPECT_FALSE(rig.catalog.latest("b")->instance_alive);
    EXPECT_FALSE(rig.catalog.latest("b")->processor_alive);
    EXPECT_EQ(rig.catalog.latest("b")->processor_destroyed_on, std::this_thread::get_id());
    EXPECT_TRUE(a->instance_alive);
    EXPECT_EQ(rig.rack->slots().size(), 1u);

    // Once the plug-in comes back, the late chain is collected and the rack goes on.
    a->gate->open();
    // On a loaded machine the audio thread may need a while to leave the plug-in; the next
    // command's short time-out is meant for the hand-back, not for that.
    ASSERT_TRUE(rig::eventually([&] { return rig.view.audio_slot_key() == -1; }));
    // With the audio thread free again, the same list succeeds and the old "a" is destroyed.
    const auto later = rig.set_rack({slot_json(2, "b")});
    EXPECT_TRUE(later["ok"]);
    EXPECT_FALSE(a->instance_alive);
    EXPECT_FALSE(a->processor_alive);
    EXPECT_TRUE(rig::eventually([&] { return rig.catalog.latest("b")->started == 1; }));
}

// shut_down closes open editors through the plug-in, removes their windows and destroys every
// instance and processor, leaving none started. The rig itself is destroyed afterwards by reset,
// after the rack has already been shut down.
TEST(Rack, ShutDownClosesEditorsAndDestroysEverything) {
    auto rig = std::make_unique<RackRig>();
    auto& a = rig->catalog.define("a");
    a.has_editor = true;
    rig->set_rack({slot_json(1, "a")});
    rig->request({{"cmd", "editor"}, {"key", 1}});
    const auto state = rig->catalog.latest("a");
    rig->rack->shut_down();
    EXPECT_EQ(state->close_editor_calls, 1);
    EXPECT_TRUE(rig->windows.alive.empty());
    EXPECT_FALSE(state->instance_alive);
    EXPECT_FALSE(state->processor_alive);
    EXPECT_EQ(state->started, 0);
    rig.reset();
}

}  // namespace
}  // namespace ovhost
