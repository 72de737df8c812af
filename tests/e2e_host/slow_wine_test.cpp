// ov-pluginhost.exe under Wine with the Windows builds of the slow test plug-ins: the Unix
// environment Wine starts with reaches the host's plug-ins through the Windows stand-in that
// starts the host, and the plug-ins load, halve the audio and restart as it says.
#include "slow_cases.h"
#include "wine_host_fixture.h"

namespace ovtest {
namespace {

namespace sl = ovtest::slow;

class SlowWine : public WineHostSuite<SlowWine> {
public:
    static std::vector<std::string> extra_files() {
        return {"test-plugins/clap/ov-test-slow.clap", "test-plugins/vst3/OvSlow.vst3"};
    }
};

TEST_F(SlowWine, TheUnixEnvironmentReachesThePluginsThroughWine) {
    const auto formats = sl::formats(z_drive_path(std::string(OV_WINDOWS_BUILD_DIR) + "/test-plugins/clap"),
                                     z_drive_path(std::string(OV_WINDOWS_BUILD_DIR) + "/test-plugins/vst3"), '\\');
    ov::Json steps = ov::Json::array();
    auto add = [&](ov::Json s) {
        steps.push_back(std::move(s));
        return steps.size() - 1;
    };
    add(step("expectEvent", {{"event", "ready"}, {"timeoutMs", 60000}}));
    const auto load = add(request_step({{"cmd", "setRack"}, {"slots", {formats[0].slot(1), formats[1].slot(2)}}}));
    const auto clap_params = add(request_step({{"cmd", "params"}, {"key", 1}}));
    const auto vst3_params = add(request_step({{"cmd", "params"}, {"key", 2}}));
    // Both in a row: a quarter. Done well before the first restart is due.
    const auto audio =
        add(step("blocks", {{"count", 20}, {"expect", {{"mix", {{0.25, 0}, {0, 0.25}}}}}, {"blockTimeoutMs", 10000}}));
    // Three seconds of paced blocks, whose processing asks for the restarts.
    add(step("blocks", {{"count", 300}, {"paceUs", 10000}, {"signal", {{"kind", "silence"}}}, {"blockTimeoutMs", 10000}}));
    const auto clap_later = add(request_step({{"cmd", "params"}, {"key", 1}}));
    const auto vst3_later = add(request_step({{"cmd", "params"}, {"key", 2}}));
    add(step("send", {{"line", R"(OVP {"cmd":"quit","id":99})"}}));
    add(step("waitExit", {{"timeoutMs", 30000}}));

    const ov::Json report = run_script(rack_script(2, steps), {{"OV_TEST_SLOW_LOAD_MS", "120"},
                                                              {"OV_TEST_SLOW_ACTIVATE_MS", "30"},
                                                              {"OV_TEST_RESTART_EVERY_MS", "1000"}});
    ASSERT_EQ(report["steps"].size(), steps.size()) << ov::to_pretty_json(report);
    auto text = [&](std::size_t index, std::uint32_t id) {
        return sl::param_text(report["steps"][index]["reply"].value("result", ov::Json::array()), id);
    };
    const ov::Json& loaded = report["steps"][load];
    EXPECT_EQ(loaded["reply"]["result"][0]["ok"], true) << loaded;
    EXPECT_EQ(loaded["reply"]["result"][1]["ok"], true) << loaded;
    EXPECT_GE(loaded.value("ms", 0.0), 2 * (120 + 30)) << "two loads and two activations, one after the other";
    for (const auto index : {clap_params, vst3_params}) {
        EXPECT_EQ(text(index, sl::kLoadMs), "120");
        EXPECT_EQ(text(index, sl::kActivateMs), "30");
        EXPECT_EQ(text(index, sl::kRestartEveryMs), "1000");
        EXPECT_EQ(text(index, sl::kActivations), "1");
    }
    EXPECT_EQ(report["steps"][audio]["run"]["ok"], true) << ov::to_pretty_json(report["steps"][audio]);
    for (const auto index : {clap_later, vst3_later}) EXPECT_GE(std::stoi(text(index, sl::kActivations)), 2);
    EXPECT_GE(std::stoi(text(vst3_later, sl::kRestartRequests)), 1);
    for (const auto& event : report["events"]) EXPECT_NE(event.value("event", std::string()), "log") << event;
}

}  // namespace
}  // namespace ovtest
