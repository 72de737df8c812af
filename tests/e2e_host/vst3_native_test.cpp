// The real ov-pluginhost with our VST3 test modules: exact scan reports, every loader and
// instance message, racks of VST3 slots with sample-exact audio, parameters, state round
// trips and the events that the plug-ins' requests become.
#include <unistd.h>

#include <fstream>

#include "host_fixture.h"
#include "vst3_cases.h"

namespace ovtest {
namespace {

namespace v = ovtest::vst3;

// Paths built from this place use '/' separators, the "x86_64-linux" architecture folder and the
// ".so" suffix; the Wine tests build the same cases from a Windows layout.
v::Place native_place() { return {std::string(OV_BINARY_DIR) + "/test-plugins/vst3", '/', "x86_64-linux", ".so"}; }

// Each scan runs the host as a separate process with a 60-second limit. Every case below expects
// exit code 0, even when the report on standard output is an error.
RunResult scan(const std::string& path) {
    RunOptions options;
    options.timeout = std::chrono::milliseconds(60000);
    return run_process(host_program(), {"scan", path}, options);
}

// Builds a setParam request, where key picks the rack slot and param the parameter id. Values
// outside the range are sent as they are and clamped by the host: 1.7 comes back as 1.0, and -3
// comes back as 0.0.
ov::Json set_param(std::uint32_t key, std::uint32_t param, double value) {
    return {{"cmd", "setParam"}, {"key", key}, {"param", param}, {"value", value}};
}

class Vst3Host : public RackHost {
protected:
    // The base set-up must run first. A missing stereo bundle then skips every test in this suite
    // instead of failing each one.
    void SetUp() override {
        RackHost::SetUp();
        if (!std::filesystem::exists(native_place().bundle())) GTEST_SKIP() << "the VST3 test modules are not built";
    }
};

TEST_F(Vst3Host, ScanReportsAreExactLines) {
    const v::Place place = native_place();
    struct Case {
        std::string path;
        std::string line;
    };
    const Case cases[] = {
        {place.bundle(), v::scan_line(place.bundle(), v::bundle_entries(true), {})},
        {place.plain(), v::scan_line(place.plain(), v::bundle_entries(false), {})},
        {place.unicode(), v::scan_line(place.unicode(), v::unicode_entries(), {})},
        {place.failing(), v::failing_scan_line(place.failing())},
    };
    // The whole standard output must equal the expected line, trailing newline included, so any
    // extra output also fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RunResult run = scan(c.path);
        EXPECT_EQ(run.exit_code, 0) << run.describe();
        EXPECT_EQ(run.out, c.line);
    }
}

TEST_F(Vst3Host, FilesThatDoNotLoadAreScanErrors) {
    const v::Place place = native_place();
    // The process id keeps concurrent runs from sharing one scratch folder. Failed EXPECTs do not
    // return, so the folder is still removed at the end.
    const std::string scratch = std::filesystem::temp_directory_path().string() + "/ov-vst3-e2e-" + std::to_string(::getpid());
    const std::string empty_bundle = scratch + "/Empty.vst3";
    // The empty bundle is one of the scan error cases, so its directory has to exist before those
    // cases are scanned.
    std::filesystem::create_directories(empty_bundle);
    for (const auto& c : v::scan_error_cases(place, empty_bundle)) {
        SCOPED_TRACE(c.path);
        RunResult run = scan(c.path);
        EXPECT_EQ(run.exit_code, 0) << run.describe();
        EXPECT_EQ(run.out, "OVP " + ov::to_compact_json(ov::Json{{"scanError", c.error}}) + "\n");
    }
    // A file that is no library: the system's reason follows in parentheses.
    const std::string text_file = scratch + "/Text.vst3";
    std::ofstream(text_file) << "not a library";
    RunResult run = scan(text_file);
    const std::string prefix = "OVP {\"scanError\":\"could not load " + text_file + " (";
    // rfind at position 0 checks that the output starts with the prefix. The system's reason
    // between the parentheses varies, so it is not compared.
    EXPECT_EQ(run.out.rfind(prefix, 0), 0u) << run.out;
    // These four characters are the closing parenthesis, the end of the JSON string, the closing
    // brace and the newline.
    EXPECT_EQ(run.out.substr(run.out.size() - 4), ")\"}\n") << run.out;
    std::filesystem::remove_all(scratch);
}

TEST_F(Vst3Host, EveryLoaderAndInstanceMessageReachesOrvia) {
    start_rack(2);
    const v::Place place = native_place();
    // A rack holds at most eight slots: the failures go in batches.
    const auto failures = v::slot_failures(place);
    // Keys are 10 plus the failure's index, so they stay unique across batches and never clash
    // with keys 1 to 5 used later. For example, 19 failures would go in batches of 8, 8 and 3.
    for (std::size_t first = 0; first < failures.size(); first += 8) {
        std::vector<ov::Json> slots;
        for (std::size_t i = first; i < std::min(first + 8, failures.size()); ++i) {
            ov::Json slot = failures[i].slot;
            slot["key"] = 10 + i;
            slots.push_back(slot);
        }
        const ov::Json results = result_of(set_rack(slots));
        // Asserting the count first keeps the loop from indexing past a short result array.
        ASSERT_EQ(results.size(), slots.size());
        for (std::size_t i = 0; i < slots.size(); ++i) {
            SCOPED_TRACE(ov::to_compact_json(slots[i]));
            EXPECT_EQ(results[i]["ok"], false);
            // first + i maps a position in this batch back to the failure whose error is expected.
            EXPECT_EQ(results[i]["error"], failures[first + i].error);
        }
    }
    // Loaded slots for the failing requests, and saved states that do not restore.
    const ov::Json results = result_of(set_rack({
        v::vst3_slot(1, place.bundle(), 1),
        v::vst3_slot(2, place.bundle(), 7),
        v::vst3_slot(3, place.failing(), 0x19),
        v::vst3_slot(4, place.bundle(), 1, {{"state", "T1ZWNA=="}}),
        v::vst3_slot(5, place.bundle(), 1, {{"state", "T1ZWMwIAAAB4eAAAAAA="}}),
    }));
    ASSERT_EQ(results.size(), 5u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(results[i]["error"], nullptr);
    // A state that does not restore does not fail the slot: slot 4 still reports ok true alongside
    // its error.
    EXPECT_EQ(results[3]["ok"], true);
    EXPECT_EQ(results[3]["error"], "loaded, but its saved settings were not restored: the saved VST3 state is damaged");
    EXPECT_EQ(results[4]["error"], "loaded, but its saved settings were not restored: the plugin refused its saved state");
    // Each request runs against the rack just loaded and must fail with exactly its paired error.
    // The request is printed when it does not.
    for (const auto& [request, error] : v::request_failures()) EXPECT_EQ(error_of(request), error) << request;
    quit_and_expect_exit();
}

TEST_F(Vst3Host, StereoRackWithAudioParametersAndState) {
    start_rack(2);
    const v::Place place = native_place();
    const ov::Json slots = result_of(set_rack({v::vst3_slot(1, place.bundle(), 1), v::vst3_slot(2, place.bundle(), 2)}));
    ASSERT_EQ(slots.size(), 2u);
    // Comparing the compact form pins every field of the slot report at once, so any added,
    // missing or changed field fails here.
    EXPECT_EQ(ov::to_compact_json(slots[0]),
              R"({"adapt":"direct","error":null,"hasEditor":true,"inputs":2,"key":1,"latency":0,"name":"Gain Single","ok":true,"outputs":2,"params":8,"vendor":"Orvia Tests"})");
    EXPECT_EQ(slots[1]["name"], "Gain Split");
    EXPECT_EQ(slots[1]["vendor"], "Split Works");
    // With default settings in both slots, the identity mix means the chain passes each channel
    // unchanged.
    expect_audio(checked_blocks({{1, 0}, {0, 1}}));

    // Clamped to 1: gain x2 in slot 1; 0.25 in slot 2 (the separate controller's ring).
    EXPECT_EQ(ov::to_compact_json(result_of(set_param(1, 0, 1.7))),
              R"({"automatable":true,"default":0.5,"id":0,"name":"Gain","readOnly":false,"steps":0,"text":"2.00","units":"x","value":1.0})");
    // -3 is clamped to the bottom of the range, just as 1.7 was clamped to the top.
    EXPECT_EQ(result_of(set_param(2, 0, -3))["value"], 0.0);
    EXPECT_EQ(result_of(set_param(2, 0, 0.25))["text"], "0.50");
    // The texts 2.00 and 0.50 multiply to 1, so the two slots together still pass audio unchanged
    // and the same mix is expected.
    expect_audio(checked_blocks({{1, 0}, {0, 1}}));
    // The hidden parameter is settable but not listed.
    EXPECT_EQ(result_of(set_param(1, 3, 0.9))["name"], "Secret");
    const auto params = params_of(1);
    EXPECT_EQ(params.size(), 8u);
    // Eight entries match the params count of 8 in the slot report, and id 3 is not among them.
    EXPECT_EQ(params.count(3), 0u);

    const std::string state = result_of({{"cmd", "getState"}, {"key", 1}})["state"];
    EXPECT_EQ(state.rfind("T1ZWMxwAAAB", 0), 0u) << state;  // "OVV3", a 28-byte component state
    const ov::Json states = result_of({{"cmd", "getStates"}});
    // getStates keys each slot's state by the slot key as a string, and it must agree with the
    // single getState reply.
    EXPECT_EQ(states["1"], state);
    ASSERT_TRUE(states.contains("2"));

    // The saved states restore new instances.
    const ov::Json restored = result_of(set_rack({v::vst3_slot(3, place.bundle(), 1, {{"state", state}}),
                                                  v::vst3_slot(4, place.bundle(), 2, {{"state", states["2"]}})}));
    EXPECT_EQ(restored[0]["error"], nullptr);
    EXPECT_EQ(restored[1]["error"], nullptr);
    // The rack now holds only the restored slots 3 and 4. At 1.0 (gain 2.00) and 0.25 (gain 0.50)
    // they again multiply to 1, which the parameter reads below confirm.
    expect_audio(checked_blocks({{1, 0}, {0, 1}}));
    EXPECT_EQ(params_of(3)[0]["value"], 1.0);
    EXPECT_EQ(params_of(4)[0]["value"], 0.25);
    quit_and_expect_exit();
}

TEST_F(Vst3Host, MonoRacks) {
    // This rack has one channel. The slot reports show how each module's buses are fitted to it.
    start_rack(1);
    const v::Place place = native_place();
    const ov::Json slots = result_of(set_rack({v::vst3_slot(1, place.bundle(), 1), v::vst3_slot(2, place.bundle(), 3),
                                               v::vst3_slot(3, place.bundle(), 4), v::vst3_slot(4, place.bundle(), 5)}));
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[0]["inputs"], 1);
    EXPECT_EQ(slots[0]["adapt"], "direct");
    EXPECT_EQ(slots[1]["inputs"], 2) << "refuses a mono bus";
    EXPECT_EQ(slots[2]["inputs"], 1) << "the side chain does not count";
    EXPECT_EQ(slots[3]["ok"], true) << "set up for 512-frame blocks";
    // The value 0.75 reads as a gain of 1.5, the same factor of two as 1.0 showing "2.00". That
    // gives the single-channel mix of 1.5 checked next.
    ASSERT_EQ(result_of(set_param(4, 0, 0.75))["value"], 0.75);
    expect_audio(checked_blocks({{1.5}}));
    quit_and_expect_exit();
}

TEST_F(Vst3Host, PluginRequestsBecomeEvents) {
    start_rack(2);
    const v::Place place = native_place();
    // Asserted, because every later step needs slot 1 in the rack.
    ASSERT_EQ(result_of(set_rack({v::vst3_slot(1, place.bundle(), 1)}))[0]["ok"], true);

    // The gain reaches the plug-in, which reports it back as its meter.
    result_of(set_param(1, 0, 0.75));
    // The plug-in only receives the value when audio is processed, so blocks run unchecked before
    // waiting for the meter. The meter arrives as parameter id 2 carrying the same 0.75.
    run_unchecked();
    EXPECT_EQ(wait_event("param"), (ov::Json{{"event", "param"}, {"id", 2}, {"key", 1}, {"value", 0.75}}));

    // An edit made by the plug-in: the new value and a dirty state.
    result_of(set_param(1, 5, 0.25));
    // Setting parameter 5 makes the plug-in change parameter 0 itself, so the event carries id 0.
    // The value 0.25 reads as a gain of 0.5, which is the 0.5 mix checked below.
    EXPECT_EQ(wait_event("param"), (ov::Json{{"event", "param"}, {"id", 0}, {"key", 1}, {"value", 0.25}}));
    EXPECT_EQ(wait_event("stateDirty"), (ov::Json{{"event", "stateDirty"}, {"key", 1}}));
    expect_audio(checked_blocks({{0.5, 0}, {0, 0.5}}));

    // A new latency: the plug-in is restarted and the rack reports its total.
    result_of(set_param(1, 4, 0.1));
    // Parameter 4 at 0.1 gives slot 1 a latency of 100. Slot 1 is the only slot, so the rack's
    // total is also 100.
    EXPECT_EQ(wait_event("latency"), (ov::Json{{"event", "latency"}, {"total", 100}}));
    // Blocks during the restart are not checked. Afterwards the output must match the 0.5 mix
    // delayed by 100.
    run_unchecked();
    expect_audio(checked_blocks({{0.5, 0}, {0, 0.5}}, 100));
    // Bypassed, the slot is a pure delay of its latency.
    const ov::Json bypassed = result_of(set_rack({v::vst3_slot(1, place.bundle(), 1, {{"bypass", true}})}));
    // Bypass keeps the reported latency of 100, so the delay stays while the gain drops out and
    // the mix returns to the identity.
    EXPECT_EQ(bypassed[0]["latency"], 100);
    run_unchecked();
    expect_audio(checked_blocks({{1, 0}, {0, 1}}, 100));
    quit_and_expect_exit();
}

TEST_F(Vst3Host, SeventyValuesBetweenTwoBlocksArriveSixtyFourThenSix) {
    start_rack(2);
    ASSERT_EQ(result_of(set_rack({v::vst3_slot(6, native_place().bundle(), 6)}))[0]["ok"], true);
    // Seventy changes, to ids 100 through 169, are all queued before any block runs.
    for (std::uint32_t id = 100; id < 170; ++id) result_of(set_param(6, id, 0.5));
    expect_audio(checked_blocks({{1, 0}, {0, 1}}, 0, 3));
    // The plug-in reports the count of its n-th block with changes as parameter 200 + n.
    std::map<std::uint32_t, double> counts;
    // Two events are expected, one per block that carried changes. The map keys them by id, so
    // their arrival order does not matter.
    for (int i = 0; i < 2; ++i) {
        const ov::Json event = wait_event("param");
        counts[event.value("id", 0u)] = event.value("value", -1.0);
    }
    // The counts 64 and 6 arrive scaled as 0.64 and 0.06. So seventy changes queued before one
    // block are split over two blocks.
    EXPECT_EQ(counts, (std::map<std::uint32_t, double>{{201, 0.64}, {202, 0.06}}));
    quit_and_expect_exit();
}

}  // namespace
}  // namespace ovtest
