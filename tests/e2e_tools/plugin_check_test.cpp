// The plug-in check and the soak of ov-standin-audio, run as programs against the real
// ov-pluginhost: natively, and the Windows builds of both under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../e2e_host/wine_host_fixture.h"
#include "ov/json.h"
#include "process_runner.h"
#include "xvfb_server.h"

namespace ovtest {
namespace {

// Both programs are looked up under the native build directory; PluginCheck's SetUp skips every
// test when either path is missing.
std::string native_host() { return std::string(OV_BINARY_DIR) + "/plugins/host/ov-pluginhost"; }
std::string native_standin() { return std::string(OV_BINARY_DIR) + "/tools/standin-audio/ov-standin-audio"; }
// Paths are relative to the test-plugins directory; tests that take a file which may not be built
// check for it themselves before running the check.
std::string test_plugin(const std::string& relative) { return std::string(OV_BINARY_DIR) + "/test-plugins/" + relative; }

// Short signals keep a check to a few seconds per plug-in.
const std::vector<std::string> kQuick = {"--seconds", "0.2", "--no-editor"};

// Pairs the finished process with the JSON it printed on standard output; report stays JSON null
// when that output does not parse, which is why some tests assert is_object before reading it.
struct CheckRun {
    RunResult run;
    ov::Json report;
};

// Arguments are built in a fixed order with the target last, e.g. check("internal:hangload",
// {"--scan-timeout", "3"}) runs: check --host <host> --json --seconds 0.2 --no-editor
// --scan-timeout 3 internal:hangload. The run may take up to 240 s, and a report that does not
// parse is left null.
CheckRun check(const std::string& target, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"check", "--host", native_host(), "--json"};
    args.insert(args.end(), kQuick.begin(), kQuick.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(target);
    RunOptions options;
    options.timeout = std::chrono::milliseconds(240000);
    // The nullptr starts report as JSON null, so it stays null unless parsing below succeeds.
    CheckRun result{run_process(native_standin(), args, options), nullptr};
    auto parsed = ov::parse_json(result.run.out);
    if (parsed.value) result.report = *parsed.value;
    return result;
}

// The row of a check for the plug-in at `index`.
ov::Json row(const ov::Json& report, std::size_t index, const std::string& name) {
    // A missing or non-array "plugins", or an index past its end, gives null instead of an
    // out-of-range access.
    const ov::Json& plugins = report["plugins"];
    if (!plugins.is_array() || index >= plugins.size()) return nullptr;
    // The first check whose "check" field equals name is returned; if none matches, the result is
    // null.
    for (const auto& check : plugins[index]["checks"])
        if (check["check"] == name) return check;
    return nullptr;
}

// When the row is absent, the placeholder names it, so a failed expectation shows which row was
// missing rather than an empty mark.
std::string mark(const ov::Json& report, std::size_t index, const std::string& name) {
    const ov::Json found = row(report, index, name);
    return found.is_object() ? found["mark"].get<std::string>() : "(no row " + name + ")";
}

// A skip in SetUp keeps the test body from running; Soak derives from this class and gets the same
// check.
class PluginCheck : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& program : {native_host(), native_standin()})
            if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " is not built";
    }
};

// Each Case gives the adaptation expected when the plug-in is loaded with one and with two
// channels, and the latency it reports; for internal:delay:480 both impulseDelay and
// reportedLatency must be 480, while the gain and stereo plug-ins report 0.
TEST_F(PluginCheck, WorkingBuiltInPluginsPassEveryCheckWithTheirFigures) {
    struct Case {
        std::string target, adapt_mono, adapt_stereo;
        std::int64_t latency;
    };
    for (const Case& c : {Case{"internal:gain", "direct", "downmix in, dup out", 0},
                          Case{"internal:stereo", "dup in, sum out", "direct", 0},
                          Case{"internal:delay:480", "direct", "downmix in, dup out", 480}}) {
        SCOPED_TRACE(c.target);
        const CheckRun result = check(c.target);
        ASSERT_EQ(result.run.exit_code, 0) << result.run.describe();
        const ov::Json& report = result.report;
        // A busy machine may answer a block late (a warning); nothing may fail.
        EXPECT_NE(report["verdict"], "fails") << ov::to_pretty_json(report);
        // The scan row must be ok outright, unlike the overall verdict, which may be a warning.
        EXPECT_EQ(report["scan"]["mark"], "ok");
        ASSERT_EQ(report["plugins"].size(), 1u);
        EXPECT_EQ(row(report, 0, "load mono")["details"]["adapt"], c.adapt_mono);
        EXPECT_EQ(row(report, 0, "load stereo")["details"]["adapt"], c.adapt_stereo);
        // These four rows must be ok. The signal rows checked next only must not fail, since a
        // late block turns them into a warning, but none may produce non-finite samples.
        for (const char* name : {"load mono", "load stereo", "state", "quit"})
            EXPECT_EQ(mark(report, 0, name), "ok") << name << ": " << ov::to_pretty_json(report);
        for (const char* name : {"mono noise", "silence", "impulse", "noise", "sine", "reactivation"}) {
            EXPECT_NE(mark(report, 0, name), "fail") << name << ": " << ov::to_pretty_json(report);
            EXPECT_EQ(row(report, 0, name)["details"]["nonFinite"], 0) << name;
        }
        // The impulse comes out exactly as late as the plug-in says.
        const ov::Json impulse = row(report, 0, "impulse");
        EXPECT_EQ(impulse["details"]["impulseDelay"], c.latency) << impulse;
        EXPECT_EQ(impulse["details"]["reportedLatency"], c.latency);
        // The one gain parameter, set to three values and back while audio ran.
        const ov::Json params = row(report, 0, "parameters");
        EXPECT_EQ(params["mark"], "ok") << params;
        // The parameter check must find no differences; four values set means the three values
        // plus the return to the start.
        EXPECT_EQ(params["details"]["differences"], ov::Json::array());
        EXPECT_EQ(params["details"]["automatable"], 1);
        EXPECT_EQ(params["details"]["valuesSet"], 4);
        EXPECT_EQ(params["details"]["missed"], 0);
        // The editor row is skipped because kQuick passes --no-editor.
        EXPECT_EQ(mark(report, 0, "editor"), "skip");
        // Progress lines are looked for on standard error, since standard output has to parse as
        // the JSON report.
        EXPECT_NE(result.run.err.find("check: "), std::string::npos) << "no progress lines";
    }
}

// A faulty plug-in must make the program exit with 1 and still print a report whose verdict is
// fails and whose reason holds the given fragment.
TEST_F(PluginCheck, FaultyPluginsGetAVerdictAndAReasonAndTheCheckSurvives) {
    struct Case {
        std::string target;
        std::vector<std::string> extra;
        std::string reason_part;  // in the report's reason
    };
    for (const Case& c : {
             // The two hang cases differ only in their number and expect different reasons, so
             // both outcomes are exercised.
             Case{"internal:abort", {}, "not answered"},
             Case{"internal:hang:40", {}, "too slow for real time"},
             Case{"internal:hang:100000", {}, "stuck in slot 1"},
             Case{"internal:hangload", {"--scan-timeout", "3"}, "the scan did not finish within 3 s"},
             Case{"internal:abortload", {}, "without a report"},
             Case{"internal:nosuch", {}, "no internal plugin \"nosuch\""},
         }) {
        SCOPED_TRACE(c.target);
        const CheckRun result = check(c.target, c.extra);
        EXPECT_EQ(result.run.exit_code, 1) << result.run.describe();
        // An ASSERT returns from the whole test, so once one report does not parse, the cases
        // after it are not run.
        ASSERT_TRUE(result.report.is_object()) << result.run.describe();
        EXPECT_EQ(result.report["verdict"], "fails");
        const std::string reason = result.report.value("reason", "");
        EXPECT_NE(reason.find(c.reason_part), std::string::npos) << ov::to_pretty_json(result.report);
    }
}

TEST_F(PluginCheck, FilesThatCannotLoadAreReportedWithTheHostsMessage) {
    // The file has the .clap extension but cannot be loaded; the scan fails and the reason carries
    // the host's message after the fixed prefix.
    const CheckRun text_file = check(test_plugin("clap/ov-test-text.clap"));
    EXPECT_EQ(text_file.run.exit_code, 1) << text_file.run.describe();
    EXPECT_EQ(text_file.report["scan"]["mark"], "fail");
    EXPECT_NE(text_file.report.value("reason", "").find("the file cannot be loaded: "), std::string::npos)
        << ov::to_pretty_json(text_file.report);

    // A name with neither extension is turned away with this exact reason; its exit code is not
    // checked here.
    const CheckRun not_plugin = check("notes.txt");
    EXPECT_EQ(not_plugin.report.value("reason", ""), "the file cannot be loaded: not a .vst3 or .clap file");
}

// Every plug-in in each file is checked, and its verdict is compared with the failing map by its
// exact name.
TEST_F(PluginCheck, OurTestPluginFilesWorkExceptTheirDeliberateFaults) {
    struct Case {
        std::string file;
        // Plug-ins that must fail, and a part of their reason; every other one must work.
        std::map<std::string, std::string> failing;
    };
    for (const Case& c : {
             Case{"vst3/OvFx.vst3", {}},
             Case{"clap/ov-test-heavy.clap", {}},
             Case{"clap/ov-test-effects.clap",
                  {{"Test Synth", "scan: not an audio effect"},
                   {"Test Init Fails", "scan: the plugin would not initialise"},
                   {"Test Activate Fails", "scan: the plugin would not activate at 48 kHz"},
                   {"Test No Instance", "scan: the plugin would not create an instance"},
                   {"Test Wide", "state: could not save its state: the plugin would not save its state"}}},
         }) {
        SCOPED_TRACE(c.file);
        // GTEST_SKIP returns from the test, so one unbuilt file also skips every file listed after
        // it.
        if (!std::filesystem::exists(test_plugin(c.file))) GTEST_SKIP() << c.file << " is not built";
        const CheckRun result = check(test_plugin(c.file));
        ASSERT_TRUE(result.report.is_object()) << result.run.describe();
        // More plug-ins than failing entries means each file has at least one working plug-in that
        // is checked too.
        ASSERT_GT(result.report["plugins"].size(), c.failing.size());
        // One failing plug-in is enough to make the whole run exit with 1.
        EXPECT_EQ(result.run.exit_code, c.failing.empty() ? 0 : 1);
        for (const auto& plugin : result.report["plugins"]) {
            const std::string name = plugin["name"].get<std::string>();
            SCOPED_TRACE(name);
            auto failing = c.failing.find(name);
            if (failing == c.failing.end()) {
                EXPECT_NE(plugin["verdict"], "fails") << ov::to_pretty_json(plugin);
            } else {
                EXPECT_EQ(plugin["verdict"], "fails") << ov::to_pretty_json(plugin);
                EXPECT_NE(plugin.value("reason", "").find(failing->second), std::string::npos) << ov::to_pretty_json(plugin);
            }
        }
    }
}

// --uid selects a single plug-in from the file, so index 0 is the Test Gain row.
TEST_F(PluginCheck, ThePluginLogRowTellsWhatThePluginLoggedFromItsAudioThread) {
    // The CLAP test gain logs a warning from process when its Mode becomes 3, which the
    // parameter check does; the built-in gain logs nothing.
    const CheckRun clap = check(test_plugin("clap/ov-test-effects.clap"), {"--uid", "org.orvia.test.gain"});
    ASSERT_EQ(clap.run.exit_code, 0) << clap.run.describe();
    const ov::Json logged = row(clap.report, 0, "plug-in log");
    ASSERT_TRUE(logged.is_object()) << ov::to_pretty_json(clap.report);
    // The mark stays ok even though a warning was logged; only the count and the text record it.
    EXPECT_EQ(logged["mark"], "ok") << logged << ": warnings alone are no fault";
    EXPECT_EQ(logged["details"]["warning"], 1) << logged;
    EXPECT_EQ(logged["details"]["hostMisbehaving"], 0) << logged;
    EXPECT_EQ(logged["figure"], "1 warning; first from \"Test Gain\": mode 3 is only a test of the host's log");
    EXPECT_EQ(logged["details"]["lines"],
              ov::Json::array({"ov-pluginhost: warning from \"Test Gain\": mode 3 is only a test of the host's log"}));
    EXPECT_EQ(logged["details"]["otherOutputLines"], 0) << logged;
    // Equal first and last positions mean the warning text appears at most once in standard
    // output, i.e. only inside the report's lines array.
    EXPECT_EQ(clap.run.out.find("ov-pluginhost: warning"), clap.run.out.rfind("ov-pluginhost: warning"))
        << "the line reached the report only through the host's standard error";

    // The built-in gain logs nothing and gives the contrasting figure, with its mark still ok.
    const CheckRun quiet = check("internal:gain");
    EXPECT_EQ(row(quiet.report, 0, "plug-in log")["figure"], "nothing about the host or itself") << quiet.run.describe();
    EXPECT_EQ(mark(quiet.report, 0, "plug-in log"), "ok");
}

// Without --json the program prints a text table. The expected pieces include their newlines and
// column padding, so a change to column widths or wording fails this test.
TEST_F(PluginCheck, TheTableHasARowPerCheckWithItsMarkAndFigure) {
    RunOptions options;
    options.timeout = std::chrono::milliseconds(120000);
    std::vector<std::string> args = {"check", "--host", native_host(), "--seconds", "0.2", "internal:delay:64"};
    const RunResult run = run_process(native_standin(), args, options);
    ASSERT_EQ(run.exit_code, 0) << run.describe();
    // With no --no-editor here, the delay still gets skip, with the reason that it has no window
    // of its own.
    for (const char* line : {"\n  scan               ok    1 effect(s), 0 skipped, ",
                             "\n  load mono          ok    1 in / 1 out, adapt \"direct\", latency 64, 1 parameters\n",
                             "; impulse delay 64 = reported latency\n", "\n  editor             skip  no window of its own\n",
                             "\nverdict: works"})
        EXPECT_NE(run.out.find(line), std::string::npos) << "no \"" << line << "\" in\n" << run.out;
}

// shared_xvfb supplies a virtual X display, or a reason that the test is skipped.
TEST_F(PluginCheck, EditorsOpenAndCloseOnADisplayAndTheirFaultsFail) {
    std::string why_not;
    XvfbServer* xvfb = shared_xvfb(why_not);
    if (!xvfb) GTEST_SKIP() << why_not;
    struct Case {
        std::string file, uid;
        std::string mark, figure_part;
    };
    // The VST3 case matches only "opened at " because its size is not fixed here; the CLAP editor
    // must report 480 x 320 and close, and the nocreate editor must fail with its reason.
    for (const Case& c : {Case{"vst3/OvFx.vst3", "4F564658000000000000000000000001", "ok", "opened at "},
                          Case{"clap/ov-test-effects.clap", "org.orvia.test.editor", "ok", "opened at 480 x 320, closed"},
                          Case{"clap/ov-test-effects.clap", "org.orvia.test.editor-nocreate", "fail",
                               "opening: the plugin could not create its window"}}) {
        SCOPED_TRACE(c.uid);
        std::vector<std::string> args = {"check", "--host", native_host(), "--json", "--seconds", "0.2",
                                         "--uid", c.uid, test_plugin(c.file)};
        RunOptions options;
        // DISPLAY points the run, and the host it starts, at the virtual display; the editor check
        // runs because --no-editor is left out.
        options.env = {{"DISPLAY", xvfb->display()}};
        options.timeout = std::chrono::milliseconds(120000);
        const RunResult run = run_process(native_standin(), args, options);
        auto report = ov::parse_json(run.out);
        ASSERT_TRUE(report.value) << run.describe();
        ASSERT_EQ((*report.value)["plugins"].size(), 1u) << ov::to_pretty_json(*report.value);
        const ov::Json editor = row(*report.value, 0, "editor");
        EXPECT_EQ(editor["mark"], c.mark) << editor;
        EXPECT_NE(editor.value("figure", "").find(c.figure_part), std::string::npos) << editor;
    }
}

// Soak only reuses PluginCheck's SetUp, so it is skipped on the same missing programs.
class Soak : public PluginCheck {};

TEST_F(Soak, AShortSoakPassesAndSamplesTheHost) {
    RunOptions options;
    options.timeout = std::chrono::milliseconds(240000);
    // Sampling every 500 of 3000 blocks gives 3000 / 500 = 6 samples, which is the lower bound
    // checked below.
    const RunResult run = run_process(native_standin(),
                                      {"soak", "--host", native_host(), "--blocks", "3000", "--sample-every", "500",
                                       "--seed", "7", "--json"},
                                      options);
    auto report = ov::parse_json(run.out);
    ASSERT_TRUE(report.value) << run.describe();
    EXPECT_EQ((*report.value)["ok"], true) << ov::to_pretty_json(*report.value);
    EXPECT_GE((*report.value)["samples"].size(), 6u);
    EXPECT_GT((*report.value)["exactChunks"].get<int>(), 0);
    // Misses are allowed only when the soak can account for them; unexplainedMisses must be zero.
    EXPECT_EQ((*report.value)["unexplainedMisses"], 0);
}

TEST_F(Soak, EditorsThatNeverOpenAreCountedNotFailed) {
    // The test file's editors that fail on purpose are answered with their reason; the soak
    // counts them per plug-in, while the working editors open and close around them. Which
    // editors a run reaches depends on the seed and on how the blocks interleave with the
    // requests, so a few seeds are tried until the runs, taken together, have opened a working
    // editor and reached a faulty one (a short run may toggle an editor only a time or two).
    std::string why_not;
    XvfbServer* xvfb = shared_xvfb(why_not);
    if (!xvfb) GTEST_SKIP() << why_not;
    RunOptions options;
    options.env = {{"DISPLAY", xvfb->display()}};
    options.timeout = std::chrono::milliseconds(240000);
    // Both flags gather across runs, so one seed may open a working editor and another reach a
    // faulty one.
    bool reached_a_faulty_editor = false;
    bool opened_an_editor = false;
    // Seeds are tried in this order, and every run must still end ok; the loop stops at the first
    // run after which both flags are set.
    for (const char* seed : {"5", "1", "3", "4", "6", "7", "8", "9"}) {
        SCOPED_TRACE(seed);
        const RunResult run = run_process(native_standin(),
                                          {"soak", "--host", native_host(), "--blocks", "3000", "--seed", seed, "--json",
                                           "--plugin", test_plugin("clap/ov-test-effects.clap")},
                                          options);
        auto report = ov::parse_json(run.out);
        ASSERT_TRUE(report.value) << run.describe();
        const ov::Json& soak = *report.value;
        EXPECT_EQ(soak["ok"], true) << ov::to_pretty_json(soak);
        // A missing editorOpen count is taken as zero.
        if (soak["changes"].value("editorOpen", 0) > 0) opened_an_editor = true;
        // The key's presence is what counts as reaching a faulty editor, and each uid in it must
        // be one of the three faulty editors.
        if (soak.contains("editorRefusals")) {
            reached_a_faulty_editor = true;
            for (const auto& [uid, count] : soak["editorRefusals"].items()) {
                EXPECT_TRUE(uid == "org.orvia.test.editor-nocreate" || uid == "org.orvia.test.editor-noparent" ||
                            uid == "org.orvia.test.editor-otherapi")
                    << uid << " " << count;
            }
        }
        if (opened_an_editor && reached_a_faulty_editor) break;
    }
    // Both must hold after all eight seeds, or the test fails.
    EXPECT_TRUE(opened_an_editor);
    EXPECT_TRUE(reached_a_faulty_editor);
}

// ov-standin-audio.exe checks with ov-pluginhost.exe under Wine.
class WinePluginCheck : public WineHostSuite<WinePluginCheck> {
public:
    // Names a file inside the Windows build of the OvFx VST3 bundle, by its path under the build
    // directory.
    static std::vector<std::string> extra_files() {
        return {"test-plugins/vst3/OvFx.vst3/Contents/x86_64-win/OvFx.vst3"};
    }

    // Same order and parsing as check, but standin_exe_ runs in the Wine prefix with the Windows
    // host passed as a Z: drive path. It always skips the editor, allows 300 s, and leaves report
    // null when the output does not parse.
    static CheckRun wine_check(const std::string& target) {
        RunOptions options;
        options.timeout = std::chrono::milliseconds(300000);
        CheckRun result{run_under_wine(*prefix_, *standin_exe_,
                                       {"check", "--host", z_drive_path(*host_exe_), "--json", "--seconds", "0.2",
                                        "--no-editor", target},
                                       options),
                        nullptr};
        auto parsed = ov::parse_json(result.run.out);
        if (parsed.value) result.report = *parsed.value;
        return result;
    }
};

TEST_F(WinePluginCheck, BuiltInAndVst3PluginsUnderWine) {
    // The delay of 64 must report its impulse exactly 64 samples late under Wine too.
    const CheckRun gain = wine_check("internal:delay:64");
    ASSERT_EQ(gain.run.exit_code, 0) << gain.run.describe();
    EXPECT_NE(gain.report["verdict"], "fails") << ov::to_pretty_json(gain.report);
    EXPECT_EQ(row(gain.report, 0, "impulse")["details"]["impulseDelay"], 64);

    // The bundle is taken from the Windows build directory and handed over as a Z: drive path;
    // each plug-in in it must not fail.
    const std::string bundle = std::string(OV_WINDOWS_BUILD_DIR) + "/test-plugins/vst3/OvFx.vst3";
    const CheckRun vst3 = wine_check(z_drive_path(bundle));
    ASSERT_TRUE(vst3.report.is_object()) << vst3.run.describe();
    ASSERT_FALSE(vst3.report["plugins"].empty());
    for (const auto& plugin : vst3.report["plugins"]) EXPECT_NE(plugin["verdict"], "fails") << ov::to_pretty_json(plugin);

    // A plug-in that aborts must still give exit code 1 and a fails verdict under Wine.
    const CheckRun abort = wine_check("internal:abort");
    EXPECT_EQ(abort.run.exit_code, 1) << abort.run.describe();
    EXPECT_EQ(abort.report["verdict"], "fails");
}

}  // namespace
}  // namespace ovtest
