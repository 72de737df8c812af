// The real ov-pluginhost with the test plug-ins built on JUCE, the framework most plug-ins
// that users own are made with: exact scan lines, a latency the plug-in changes from its
// audio callback reaching the rack and the audio, parameters of every kind set while audio
// runs, a state round trip, JUCE's generic editor on an X server of the test's own, and runs
// in which JUCE reports nothing wrong (its assertions are on in these builds).
#include "host_fixture.h"
#include "juce_cases.h"
#include "xvfb_server.h"

namespace ovtest {
namespace {

namespace j = ovtest::juce;

constexpr char kWindowClass[] = "OrviaPluginEditor";

j::Place native_place() { return {std::string(OV_BINARY_DIR) + "/test-plugins/vst3", '/', false}; }

bool built() {
    for (const j::Plugin* plugin : j::kPlugins)
        if (!std::filesystem::exists(native_place().path(plugin->file))) return false;
    return true;
}

ov::Json set_param(std::uint32_t key, std::uint32_t param, double value) {
    return {{"cmd", "setParam"}, {"key", key}, {"param", param}, {"value", value}};
}

TEST(JuceScan, ScanReportsAreExactLinesWithoutComplaints) {
    if (!std::filesystem::exists(host_program()) || !built()) GTEST_SKIP() << "the JUCE test plug-ins are not built";
    for (const j::Plugin* plugin : j::kPlugins) {
        const std::string path = native_place().path(plugin->file);
        SCOPED_TRACE(path);
        RunOptions options;
        options.timeout = std::chrono::milliseconds(60000);
        const RunResult run = run_process(host_program(), {"scan", path}, options);
        EXPECT_EQ(run.exit_code, 0) << run.describe();
        EXPECT_EQ(run.out, j::scan_line(native_place(), *plugin));
        // Each scan creates and destroys two instances.
        EXPECT_EQ(j::joined(j::framework_complaints(run.err)), "");
    }
}

// A stereo rack on an X server of the test's own, for the editor.
class JuceRack : public RackHost {
protected:
    void SetUp() override {
        RackHost::SetUp();
        if (IsSkipped()) return;
        if (!built()) GTEST_SKIP() << "the JUCE test plug-ins are not built";
        std::string why_not;
        server_ = shared_xvfb(why_not);
        if (!server_) GTEST_SKIP() << "no X server for the editor: " << why_not;
        ovstandin::RigOptions options;
        options.host_program = host_program();
        options.channels_arg = "2";
        options.mapping_channels = 2;
        options.environment.set.emplace_back("DISPLAY", server_->display());
        std::string error;
        rig_ = ovstandin::Rig::start(options, error);
        ASSERT_TRUE(rig_) << error;
        ASSERT_TRUE(rig_->wait_event("ready", 30000)) << "no ready event";
    }

    ov::Json slot(std::uint32_t key, const j::Plugin& plugin, const ov::Json& extra = ov::Json::object()) {
        return j::slot(key, native_place(), plugin, extra);
    }

    // Silence paced like live audio for about half a second: the plug-in takes a new delay
    // in its audio callback, and the restart it then asks for leaves a gap.
    void settle() {
        ovstandin::BlockPlan plan;
        plan.count = 50;
        plan.pace_us = 10000;
        plan.block_timeout_ms = 1000;
        plan.signal.kind = ovstandin::Signal::Kind::silence;
        rig_->run_blocks(plan);
    }

    // The rack's total latency in the mapping, as Orvia reads it.
    void expect_total_latency(std::uint32_t total) {
        EXPECT_TRUE(rig_->wait_mapping(
            [total](const ovstandin::MappingView& m) { return m.u32(ovstandin::field::totalLatency) == total; }, 20000))
            << "the rack never reported " << total;
    }

    void quit_without_complaints() {
        quit_and_expect_exit();
        EXPECT_EQ(j::joined(j::framework_complaints(rig_->error_output(5000))), "");
    }

    XvfbServer* server_ = nullptr;
};

TEST_F(JuceRack, LatencyChangedInTheAudioCallbackReachesTheRack) {
    const ov::Json loaded = result_of(set_rack({slot(1, j::kDelay)}));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]["latency"], 64);
    settle();
    expect_total_latency(64);
    expect_audio(checked_blocks({{1, 0}, {0, 1}}, 64));

    // A new delay, set while audio runs, is taken in the audio callback, which reports the
    // latency from there; the rack follows, and so does the audio.
    EXPECT_EQ(result_of(set_param(1, j::kDelayTime, j::delay_value(128)))["text"], "128");
    settle();
    expect_total_latency(128);
    bool announced = false;
    while (!announced) {
        const ov::Json event = wait_event("latency");
        if (event.is_null()) break;
        announced = event == ov::Json{{"event", "latency"}, {"total", 128}};
    }
    EXPECT_TRUE(announced);
    expect_audio(checked_blocks({{1, 0}, {0, 1}}, 128));
    EXPECT_EQ(result_of(set_param(1, j::kDelayGain, 0.25))["text"], "0.5000000");
    settle();
    expect_audio(checked_blocks({{0.5, 0}, {0, 0.5}}, 128));

    // The tree state brings delay and gain back in a new instance.
    const std::string state = result_of({{"cmd", "getState"}, {"key", 1}})["state"];
    EXPECT_EQ(result_of(set_rack({slot(2, j::kDelay, {{"state", state}})}))[0]["error"], nullptr);
    settle();
    expect_total_latency(128);
    expect_audio(checked_blocks({{0.5, 0}, {0, 0.5}}, 128));
    EXPECT_EQ(params_of(2).at(j::kDelayGain)["value"], 0.25);

    // JUCE's generic editor, in the host's window; a value set by the host meanwhile still
    // reaches the audio.
    std::unique_ptr<XTestClient> x = XTestClient::open(server_->display());
    ASSERT_TRUE(x);
    const ov::Json opened = result_of({{"cmd", "editor"}, {"key", 2}});
    EXPECT_EQ(opened.value("open", false), true) << opened;
    EXPECT_TRUE(x->wait_window_count(kWindowClass, 1));
    EXPECT_EQ(result_of(set_param(2, j::kDelayGain, 0.5))["value"], 0.5);
    settle();
    expect_audio(checked_blocks({{1, 0}, {0, 1}}, 128));
    EXPECT_EQ(result_of({{"cmd", "editor"}, {"key", 2}, {"open", false}}), (ov::Json{{"open", false}}));
    EXPECT_TRUE(x->wait_window_count(kWindowClass, 0));
    // Opened again and left open for the teardown.
    EXPECT_EQ(result_of({{"cmd", "editor"}, {"key", 2}}).value("open", false), true);
    quit_without_complaints();
}

TEST_F(JuceRack, EveryParameterKindReachesTheAudio) {
    const ov::Json loaded = result_of(set_rack({slot(1, j::kParams)}));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]["params"], 5);
    ov::Json outline = ov::Json::array();
    for (const auto& [id, p] : params_of(1)) {
        if (p["name"] == "Bypass") continue;  // JUCE's own
        ov::Json fields = p;
        fields.erase("value");
        fields.erase("text");
        outline.push_back(fields);
    }
    ov::Json expected = j::params_outline();
    auto by_id = [](const ov::Json& a, const ov::Json& b) { return a["id"].get<std::uint32_t>() < b["id"].get<std::uint32_t>(); };
    std::sort(expected.begin(), expected.end(), by_id);
    EXPECT_EQ(outline, expected);
    expect_audio(checked_blocks({{1, 0}, {0, 1}}));

    for (const j::ParamStep& change : j::param_steps()) {
        SCOPED_TRACE(std::to_string(change.id) + " = " + std::to_string(change.value));
        EXPECT_EQ(result_of(set_param(1, change.id, change.value))["id"], change.id);
        expect_audio(checked_blocks(change.mix));
        const ov::Json now = params_of(1).at(change.id);
        EXPECT_NEAR(now.value("value", -1.0), change.value, 1e-6);
        EXPECT_EQ(now["text"], change.text);
    }
    EXPECT_EQ(error_of(set_param(1, 99, 0.5)), "no parameter 99");
    EXPECT_EQ(error_of({{"cmd", "editor"}, {"key", 1}}), "JUCE Params has no window of its own; use the parameter list");

    // The saved state restores every kind in a new instance.
    const std::string state = result_of({{"cmd", "getState"}, {"key", 1}})["state"];
    EXPECT_EQ(result_of(set_rack({slot(2, j::kParams, {{"state", state}})}))[0]["error"], nullptr);
    expect_audio(checked_blocks({{-1, 0}, {-1, 0}}));
    quit_without_complaints();
}

}  // namespace
}  // namespace ovtest
