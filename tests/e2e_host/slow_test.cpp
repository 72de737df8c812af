// The real ov-pluginhost with the slow test plug-ins of both formats: they take their load and
// activation times and their restart period from the environment the host was started with,
// and halve the audio.
#include <chrono>

#include "host_fixture.h"
#include "slow_cases.h"

namespace ovtest {
namespace {

namespace sl = ovtest::slow;
using Environment = std::vector<std::pair<std::string, std::string>>;

std::vector<sl::Format> native_formats() {
    return sl::formats(std::string(OV_BINARY_DIR) + "/test-plugins/clap", std::string(OV_BINARY_DIR) + "/test-plugins/vst3",
                       '/');
}

class SlowPlugins : public RackHost {
protected:
    void SetUp() override {
        RackHost::SetUp();
        for (const auto& format : native_formats())
            if (!std::filesystem::exists(format.path)) GTEST_SKIP() << format.path << " is not built";
    }
    std::string param(std::uint32_t key, std::uint32_t id) {
        return sl::param_text(result_of({{"cmd", "params"}, {"key", key}}), id);
    }
};

TEST_F(SlowPlugins, TakeTheirLoadAndActivationTimesFromTheEnvironmentAndHalveTheAudio) {
    struct Case {
        const char* name;
        const char* load_ms;
        const char* activate_ms;
        const char* restart_every_ms;
        const char* shown[3];  // Load ms, Activate ms, Restart every ms as the plug-in took them
        double at_least_ms;    // the load and the activation, one after the other
    };
    const Case cases[] = {
        {"set", "150", "40", "0", {"150", "40", "0"}, 190},
        {"empty", "", "", "", {"0", "0", "0"}, 0},
        {"not whole milliseconds", "1.5", "-3", "60001", {"0", "0", "0"}, 0},
    };
    for (const auto& format : native_formats()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(format.name + ", " + c.name);
            start_rack(2, 2,
                       Environment{{"OV_TEST_SLOW_LOAD_MS", c.load_ms},
                                   {"OV_TEST_SLOW_ACTIVATE_MS", c.activate_ms},
                                   {"OV_TEST_RESTART_EVERY_MS", c.restart_every_ms}});
            const auto before = std::chrono::steady_clock::now();
            const ov::Json loaded = result_of(set_rack({format.slot(1)}));
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - before;
            ASSERT_EQ(loaded[0]["ok"], true) << loaded;
            EXPECT_GE(took.count(), c.at_least_ms);
            EXPECT_EQ(param(1, sl::kLoadMs), c.shown[0]);
            EXPECT_EQ(param(1, sl::kActivateMs), c.shown[1]);
            EXPECT_EQ(param(1, sl::kRestartEveryMs), c.shown[2]);
            EXPECT_EQ(param(1, sl::kActivations), "1");
            wait_for_chain();
            expect_audio(checked_blocks({{sl::kGain, 0}, {0, sl::kGain}}));
            quit_and_expect_exit();
        }
    }
}

TEST_F(SlowPlugins, AskForARestartEveryPeriodAfterTheirActivation) {
    for (const auto& format : native_formats()) {
        SCOPED_TRACE(format.name);
        start_rack(2, 2, Environment{{"OV_TEST_RESTART_EVERY_MS", "200"}});
        ASSERT_EQ(result_of(set_rack({internal_slot(1, "gain"), format.slot(2)}))[0]["ok"], true);
        wait_for_chain();
        // Two seconds of paced blocks: the requests come from the processing, and the host
        // restarts a slot at most once per half second.
        ovstandin::BlockPlan paced;
        paced.count = 200;
        paced.pace_us = 10000;
        paced.signal.kind = ovstandin::Signal::Kind::silence;
        rig_->run_blocks(paced);
        EXPECT_GE(std::stoi(param(2, sl::kActivations)), 3);
        if (format.kind == "vst3") {
            EXPECT_GE(std::stoi(param(2, sl::kRestartRequests)), 2);
        }
        EXPECT_FALSE(rig_->wait_event("log", 0)) << "a restart failed";
        quit_and_expect_exit();
    }
}

}  // namespace
}  // namespace ovtest
