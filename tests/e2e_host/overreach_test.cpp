// Plug-ins that read and write one channel more than the mono buses they accepted (OvOverreach
// .vst3 and ov-test-overreach.clap, a bug found in real plug-ins) in a mono rack around a
// built-in gain: the host keeps running, and the rack's audio is exactly its input, since the
// channel they reach for is a zeroed spare buffer of the host's. Natively, and the Windows
// build under Wine.
#include <filesystem>

#include "host_fixture.h"
#include "wine_host_fixture.h"

namespace ovtest {
namespace {

struct Files {
    std::string vst3;
    std::string clap;
};

Files files_in(const std::string& build, bool windows) {
    const std::string vst3 = build + "/test-plugins/vst3/OvOverreach.vst3";
    const std::string clap = build + "/test-plugins/clap/ov-test-overreach.clap";
    if (!windows) return {vst3, clap};
    return {z_drive_path(vst3), z_drive_path(clap)};
}

// VST3 overreach, the built-in gain (the bystander), CLAP overreach.
std::vector<ov::Json> overreach_slots(const Files& files) {
    return {
        {{"key", 1}, {"kind", "vst3"}, {"path", files.vst3}, {"uid", "4F564F52000000000000000000000001"}},
        internal_slot(2, "gain"),
        {{"key", 3}, {"kind", "clap"}, {"path", files.clap}, {"uid", "org.orvia.test.overreach"}},
    };
}

void expect_mono_slots(const ov::Json& slots) {
    ASSERT_TRUE(slots.is_array());
    ASSERT_EQ(slots.size(), 3u) << slots;
    for (const auto& slot : slots) {
        EXPECT_EQ(slot["ok"], true) << slot;
        EXPECT_EQ(slot["inputs"], 1) << slot;
        EXPECT_EQ(slot["outputs"], 1) << slot;
        EXPECT_EQ(slot["adapt"], "direct") << slot;
    }
}

class OverreachNative : public RackHost {
protected:
    void SetUp() override {
        RackHost::SetUp();
        if (IsSkipped()) return;
        files_ = files_in(OV_BINARY_DIR, false);
        if (!std::filesystem::exists(files_.vst3) || !std::filesystem::exists(files_.clap))
            GTEST_SKIP() << "the overreaching test plug-ins are not built";
    }
    Files files_;
};

TEST_F(OverreachNative, MonoRackKeepsRunningWithItsAudioIntact) {
    start_rack(1);
    expect_mono_slots(result_of(set_rack(overreach_slots(files_))));
    wait_for_chain();
    expect_audio(checked_blocks({{1}}));
    const ov::Json bystander = result_of({{"cmd", "params"}, {"key", 2}});
    ASSERT_EQ(bystander.size(), 1u);
    EXPECT_EQ(bystander[0]["value"], 0.5);
    quit_and_expect_exit();
}

class OverreachWine : public WineHostSuite<OverreachWine> {
public:
    static std::vector<std::string> extra_files() {
        return {"test-plugins/vst3/OvOverreach.vst3", "test-plugins/clap/ov-test-overreach.clap"};
    }
};

TEST_F(OverreachWine, MonoRackKeepsRunningWithItsAudioIntact) {
    const Files files = files_in(OV_WINDOWS_BUILD_DIR, true);
    ov::Json steps = ov::Json::array({
        step("expectEvent", {{"event", "ready"}, {"timeoutMs", 60000}}),
        request_step(set_rack(overreach_slots(files))),
        step("blocks", {{"count", 40}, {"expect", {{"mix", {{1}}}, {"delay", 0}}}}),
        request_step({{"cmd", "params"}, {"key", 2}}),
        step("send", {{"line", R"(OVP {"cmd":"quit","id":99})"}}),
        step("waitExit", {{"timeoutMs", 30000}}),
    });
    const ov::Json report = run_script(rack_script(1, steps, {{"OV_PLUGINHOST_INTERNAL", "1"}}));
    ASSERT_EQ(report["steps"].size(), steps.size()) << ov::to_pretty_json(report);
    expect_mono_slots(report["steps"][1]["reply"].value("result", ov::Json()));
    EXPECT_EQ(report["steps"][2]["run"]["ok"], true) << report["steps"][2];
    EXPECT_EQ(report["steps"][3]["reply"]["ok"], true) << report["steps"][3];
    EXPECT_EQ(report.value("exitCode", ov::Json()), 0) << ov::to_pretty_json(report);
}

}  // namespace
}  // namespace ovtest
