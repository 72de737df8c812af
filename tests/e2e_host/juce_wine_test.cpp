// The Windows ov-pluginhost.exe under Wine with the Windows builds of the test plug-ins made
// with JUCE: exact scan lines, a latency the plug-in changes from its audio callback reaching
// the rack, parameters of every kind set while audio runs, a state round trip, JUCE's
// generic editor, and runs in which JUCE reports nothing wrong.
//
// JUCE runs its asynchronous work on Windows (the restart that announces a new latency, its
// editors' updates) through a hidden top-level window of the thread that set it up. Wine
// without a display makes no top-level window at all, so there JUCE's posted work never
// runs, whatever the host does; the first test shows it with a minimal Win32 program and no
// plug-in host. The JUCE runs therefore use an X server of the test's own, as Windows always
// has a desktop.
#include "juce_cases.h"
#include "wine_host_fixture.h"
#include "xvfb_server.h"

namespace ovtest {
namespace {

namespace j = ovtest::juce;

ov::Json blocks_step(std::vector<std::vector<double>> mix, std::uint32_t delay = 0) {
    return step("blocks", {{"count", 20}, {"expect", {{"mix", mix}, {"delay", delay}}}, {"blockTimeoutMs", 10000}});
}

// Silence paced like live audio for about half a second, unchecked: the plug-in takes a new
// delay in its audio callback, and the restart it then asks for leaves a gap.
ov::Json settle_step() {
    return step("blocks", {{"count", 50}, {"paceUs", 10000}, {"signal", {{"kind", "silence"}}}, {"blockTimeoutMs", 1000}});
}

// The rack's total latency in the mapping, as Orvia reads it.
ov::Json total_latency_step(std::uint32_t total) {
    return step("waitMapping", {{"field", "totalLatency"}, {"equals", total}, {"timeoutMs", 20000}});
}

ov::Json set_param_step(std::uint32_t key, std::uint32_t param, double value) {
    return request_step({{"cmd", "setParam"}, {"key", key}, {"param", param}, {"value", value}});
}

std::string describe(const ov::Json& report) { return ov::to_pretty_json(report); }

// Every step worked, except that unchecked settling runs may lose blocks to a restart.
void expect_steps_ok(const ov::Json& steps) {
    for (std::size_t i = 1; i < steps.size(); ++i) {
        const ov::Json& s = steps[i];
        if (s["do"] == "blocks" && s.contains("run") && s["run"]["checked"] == false) continue;
        EXPECT_EQ(s["ok"], true) << "step " << i << "\n" << describe(s);
    }
}

class JuceWineHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::vector<std::string> files{"plugins/host/ov-pluginhost.exe", "tools/standin-audio/ov-standin-audio.exe",
                                       "tools/window-probe/ov-hidden-window-check.exe"};
        for (const j::Plugin* plugin : j::kPlugins) {
            const std::string name = plugin->file;
            files.push_back("test-plugins/vst3/" + name + ".vst3/Contents/x86_64-win/" + name + ".vst3");
        }
        std::string why_not;
        XvfbServer* server = shared_xvfb(why_not);
        if (!server) {
            skip_reason_ = new std::string("no X server: " + why_not);
            return;
        }
        // The prefix of the tests with windows: every Wine program in it shows them on this X
        // server.
        auto prefix = prepare_wine_suite(OV_WINDOWS_BUILD_DIR, std::string(OV_BINARY_DIR) + "/editor-windows", files,
                                         why_not);
        if (!prefix) {
            skip_reason_ = new std::string(why_not);
            return;
        }
        auto headless = prepare_wine_prefix(std::string(OV_BINARY_DIR) + "/wine-prefix", why_not);
        if (!headless) {
            skip_reason_ = new std::string(why_not);
            return;
        }
        prefix_ = new WinePrefix(*prefix);
        headless_prefix_ = new WinePrefix(*headless);
        display_ = new std::string(server->display());
        host_exe_ = new std::string(files[0]);
        standin_exe_ = new std::string(files[1]);
        window_check_exe_ = new std::string(files[2]);
        place_ = new j::Place{z_drive_path(std::string(OV_WINDOWS_BUILD_DIR) + "/test-plugins/vst3"), '\\', true};
    }

    // Each test has the display prefix to itself and starts and ends without Wine programs of
    // another X server in it.
    void SetUp() override {
        if (skip_reason_ != nullptr) GTEST_SKIP() << *skip_reason_;
        lock_ = std::make_unique<WinePrefixLock>(*prefix_);
        end_wine_programs();
    }
    void TearDown() override {
        if (!lock_) return;
        end_wine_programs();
        lock_.reset();
    }

    static void end_wine_programs() {
        RunOptions options;
        options.env = merged_env(wine_environment(*prefix_), {{"DISPLAY", *display_}});
        options.timeout = std::chrono::seconds(60);
        run_process("wineserver", {"-k"}, options);
        run_process("wineserver", {"-w"}, options);
    }

    static RunResult run(const std::string& exe, const std::vector<std::string>& args, std::string stdin_text = {}) {
        RunOptions options;
        options.env = {{"DISPLAY", *display_}};
        options.timeout = std::chrono::milliseconds(300000);
        options.stdin_text = std::move(stdin_text);
        return run_under_wine(*prefix_, exe, args, options);
    }

    // A whole stereo rack session: "ready", the steps, then "quit" and the host's exit.
    static ov::Json run_session(ov::Json steps) {
        ov::Json all = ov::Json::array({step("expectEvent", {{"event", "ready"}, {"timeoutMs", 120000}})});
        for (auto& s : steps) all.push_back(std::move(s));
        all.push_back(step("send", {{"line", R"(OVP {"cmd":"quit","id":99})"}}));
        all.push_back(step("waitExit", {{"timeoutMs", 60000}}));
        const ov::Json script = {
            {"host", z_drive_path(*host_exe_)}, {"channels", "2"}, {"mappingChannels", 2}, {"steps", std::move(all)}};
        RunResult result = run(*standin_exe_, {"script", "-"}, ov::to_compact_json(script));
        auto report = ov::parse_json(result.out);
        EXPECT_TRUE(report.value) << result.describe();
        return report.value ? *report.value : ov::Json::object();
    }

    static ov::Json slot(std::uint32_t key, const j::Plugin& plugin, const ov::Json& extra = ov::Json::object()) {
        return j::slot(key, *place_, plugin, extra);
    }

    std::unique_ptr<WinePrefixLock> lock_;

    static inline std::string* skip_reason_ = nullptr;
    static inline WinePrefix* prefix_ = nullptr;
    static inline WinePrefix* headless_prefix_ = nullptr;
    static inline std::string* display_ = nullptr;
    static inline std::string* host_exe_ = nullptr;
    static inline std::string* standin_exe_ = nullptr;
    static inline std::string* window_check_exe_ = nullptr;
    static inline j::Place* place_ = nullptr;
};

// No plug-in host involved: the window JUCE makes for its message queue (no parent, never
// shown) and a message a second thread posts to it. With a display, Wine makes the window
// and the message arrives, as on Windows; without one, Wine refuses every top-level window
// ("no driver could be loaded") and accepts only message-only windows, so JUCE's queue has
// no window and what JUCE posts is lost. Should a later Wine make such windows without a
// display, the JUCE runs here no longer need their X server.
TEST_F(JuceWineHost, WineWithoutADisplayRefusesTheHiddenWindowJuceRunsItsWorkThrough) {
    RunOptions headless;
    headless.env = {{"DISPLAY", std::nullopt}};
    const RunResult without = run_under_wine(*headless_prefix_, *window_check_exe_, {}, headless);
    const RunResult with = run(*window_check_exe_, {});
    auto without_report = ov::parse_json(without.out);
    auto with_report = ov::parse_json(with.out);
    ASSERT_TRUE(without_report.value) << without.describe();
    ASSERT_TRUE(with_report.value) << with.describe();
    const ov::Json delivered = {{"created", true}, {"delivered", true}, {"error", 0}};
    EXPECT_EQ((*with_report.value)["hidden"], delivered) << with.describe();
    EXPECT_EQ((*with_report.value)["messageOnly"], delivered) << with.describe();
    EXPECT_EQ((*without_report.value)["hidden"]["created"], false) << without.describe();
    EXPECT_EQ((*without_report.value)["messageOnly"], delivered) << without.describe();

    // JUCE itself says so when it sets up in a host without a display: it asserts that its
    // hidden window exists.
    headless.timeout = std::chrono::milliseconds(120000);
    const RunResult scan = run_under_wine(*headless_prefix_, *host_exe_, {"scan", place_->path(j::kDelay.file)}, headless);
    EXPECT_EQ(scan.out, j::scan_line(*place_, j::kDelay)) << scan.describe();
    EXPECT_NE(j::joined(j::framework_complaints(scan.err)).find("juce_win32_HiddenMessageWindow.h"), std::string::npos)
        << scan.describe();
}

TEST_F(JuceWineHost, ScanReportsAreExactLinesWithoutComplaints) {
    for (const j::Plugin* plugin : j::kPlugins) {
        const std::string path = place_->path(plugin->file);
        SCOPED_TRACE(path);
        const RunResult scan = run(*host_exe_, {"scan", path});
        EXPECT_EQ(scan.exit_code, 0) << scan.describe();
        EXPECT_EQ(scan.out, j::scan_line(*place_, *plugin));
        EXPECT_EQ(j::joined(j::framework_complaints(scan.err)), "");
    }
}

TEST_F(JuceWineHost, LatencyChangedInTheAudioCallbackReachesTheRack) {
    const ov::Json steps = ov::Json::array({
        request_step({{"cmd", "setRack"}, {"slots", {slot(1, j::kDelay)}}}),  // 1
        settle_step(),                                                       // 2
        total_latency_step(64),                                              // 3
        blocks_step({{1, 0}, {0, 1}}, 64),                                   // 4
        set_param_step(1, j::kDelayTime, j::delay_value(128)),               // 5
        settle_step(),                                                       // 6
        total_latency_step(128),                                             // 7: taken in the audio callback
        blocks_step({{1, 0}, {0, 1}}, 128),                                  // 8
        set_param_step(1, j::kDelayGain, 0.25),                              // 9: 0.5 of 0..2
        settle_step(),                                                       // 10
        blocks_step({{0.5, 0}, {0, 0.5}}, 128),                              // 11
        request_step({{"cmd", "getState"}, {"key", 1}}),                     // 12
        request_step({{"cmd", "setRack"}, {"slots", {slot(2, j::kDelay)}}}),  // 13: a fresh instance
        settle_step(),                                                       // 14
        total_latency_step(64),                                              // 15
    });
    ov::Json report = run_session(steps);
    ASSERT_TRUE(report.contains("steps")) << describe(report);
    const ov::Json& r = report["steps"];
    ASSERT_EQ(r.size(), steps.size() + 3) << describe(report);
    expect_steps_ok(r);
    EXPECT_EQ(r[1]["reply"]["result"][0]["latency"], 64) << describe(r[1]);
    EXPECT_EQ(r[5]["reply"]["result"]["text"], "128") << describe(r[5]);
    bool announced = false;
    for (const auto& e : report.value("events", ov::Json::array()))
        announced = announced || e == ov::Json{{"event", "latency"}, {"total", 128}};
    EXPECT_TRUE(announced) << describe(report["events"]);

    // The saved state (the tree state of the plug-in) brings the delay and gain back.
    const std::string state = r[12]["reply"]["result"].value("state", "");
    ASSERT_FALSE(state.empty()) << describe(r[12]);
    report = run_session(ov::Json::array({
        request_step({{"cmd", "setRack"}, {"slots", {slot(3, j::kDelay, {{"state", state}})}}}),  // 1
        settle_step(),                                                                           // 2
        total_latency_step(128),                                                                 // 3
        blocks_step({{0.5, 0}, {0, 0.5}}, 128),                                                  // 4
        request_step({{"cmd", "params"}, {"key", 3}}),                                           // 5
        request_step({{"cmd", "editor"}, {"key", 3}}, 60000),                                    // 6: JUCE's generic editor
        step("collect", {{"ms", 1000}}),                                                         // 7
        request_step({{"cmd", "editor"}, {"key", 3}, {"open", false}}),                           // 8
    }));
    const ov::Json& s = report["steps"];
    ASSERT_EQ(s.size(), 11u) << describe(report);
    expect_steps_ok(s);
    for (const auto& p : s[5]["reply"]["result"]) {
        if (p["id"] == j::kDelayTime) EXPECT_EQ(p["text"], "128") << describe(p);
        if (p["id"] == j::kDelayGain) EXPECT_EQ(p["value"], 0.25) << describe(p);
    }
    EXPECT_EQ(s[6]["reply"]["result"].value("open", false), true) << describe(s[6]);
    EXPECT_EQ(report["exitCode"], 0);
    EXPECT_EQ(j::joined(j::framework_complaints(report.value("stderr", ""))), "");
}

TEST_F(JuceWineHost, EveryParameterKindReachesTheAudio) {
    const auto changes = j::param_steps();
    ov::Json steps = ov::Json::array({request_step({{"cmd", "setRack"}, {"slots", {slot(1, j::kParams)}}})});  // 1
    for (const j::ParamStep& change : changes) {                                                            // 2 + 3i
        steps.push_back(set_param_step(1, change.id, change.value));
        steps.push_back(blocks_step(change.mix));
        steps.push_back(request_step({{"cmd", "params"}, {"key", 1}}));
    }
    const std::size_t saved = steps.size() + 1;
    steps.push_back(request_step({{"cmd", "getState"}, {"key", 1}}));
    steps.push_back(set_param_step(1, 99, 0.5));
    const ov::Json report = run_session(steps);
    ASSERT_TRUE(report.contains("steps")) << describe(report);
    const ov::Json& r = report["steps"];
    ASSERT_EQ(r.size(), steps.size() + 3) << describe(report);
    EXPECT_EQ(r[1]["reply"]["result"][0]["params"], 5) << describe(r[1]);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE("change " + std::to_string(i));
        EXPECT_EQ(r[3 + 3 * i]["run"]["ok"], true) << describe(r[3 + 3 * i]);
        for (const auto& p : r[4 + 3 * i]["reply"]["result"])
            if (p["id"] == changes[i].id) {
                EXPECT_NEAR(p.value("value", -1.0), changes[i].value, 1e-6);
                EXPECT_EQ(p["text"], changes[i].text);
            }
    }
    EXPECT_EQ(r[saved]["reply"]["ok"], true) << describe(r[saved]);
    EXPECT_EQ(r[saved + 1]["reply"]["error"], "no parameter 99");
    EXPECT_EQ(report["exitCode"], 0);
    EXPECT_EQ(j::joined(j::framework_complaints(report.value("stderr", ""))), "");
}

}  // namespace
}  // namespace ovtest
