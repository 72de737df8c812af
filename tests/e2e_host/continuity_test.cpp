// The real ov-pluginhost keeps the audio flowing while its rack changes: a slow plug-in loads
// beside the running chain, and a restarting slot passes its audio through while its
// neighbours keep processing. Blocks stream on a second thread every 10 ms, as live audio
// does, while the test sends commands; the host may lose no block but the odd one a loaded
// machine keeps it from, and every block's output must be its input times one of the gains
// the rack can have at that moment, sample by sample, with the built-in gains around the
// slow plug-ins of both formats.
#include <chrono>
#include <cmath>
#include <thread>

#include "host_fixture.h"
#include "script.h"
#include "slow_cases.h"

namespace ovtest {
namespace {

namespace sl = ovtest::slow;
using Environment = std::vector<std::pair<std::string, std::string>>;

std::vector<sl::Format> native_formats() {
    return sl::formats(std::string(OV_BINARY_DIR) + "/test-plugins/clap", std::string(OV_BINARY_DIR) + "/test-plugins/vst3",
                       '/');
}

// The built-in gain with its parameter at 0.75: x1.5.
ov::Json gain_slot(std::uint32_t key) { return internal_slot(key, "gain", {{"state", "AAAAAAAA6D8="}}); }

bool same_gain(double got, double want) { return std::fabs(got - want) < 1e-4; }

std::string describe(const ovstandin::StreamReport& stream) { return ov::to_compact_json(ovstandin::stream_report_json(stream)); }

class ContinuousRack : public RackHost {
protected:
    void SetUp() override {
        RackHost::SetUp();
        for (const auto& format : native_formats())
            if (!std::filesystem::exists(format.path)) GTEST_SKIP() << format.path << " is not built";
    }
    std::uint64_t processed() { return rig_->mapping().u64(ovstandin::field::blocksProcessed); }

    // Every answered block at one gain, and nothing lost by the host beyond the odd block that
    // a loaded machine kept it from answering in time (the blocks of a load number dozens).
    static void expect_continuous(const ovstandin::StreamReport& stream) {
        EXPECT_LE(stream.lost(), 3u) << describe(stream);
        EXPECT_EQ(stream.unanswered, stream.run.superseded + stream.run.unobserved + stream.lost()) << describe(stream);
        EXPECT_FALSE(stream.uneven_block) << describe(stream);
    }
};

TEST_F(ContinuousRack, EveryBlockIsAnsweredWhileASlowPluginJoinsTheRackAndLeavesIt) {
    for (const auto& format : native_formats()) {
        SCOPED_TRACE(format.name);
        start_rack(1, 1, Environment{{"OV_TEST_SLOW_LOAD_MS", "600"}});
        ASSERT_EQ(result_of(set_rack({gain_slot(1)}))[0]["error"], nullptr);
        wait_for_chain();
        std::uint64_t during_load = 0;
        ov::Json joined;
        const auto stream = ovstandin::stream_while(
            *rig_, 10000,
            [&] {
                const std::uint64_t before = processed();
                joined = result_of(set_rack({gain_slot(1), format.slot(2)}));
                during_load = processed() - before;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                result_of(set_rack({gain_slot(1)}));
            },
            200);
        ASSERT_EQ(joined[1]["ok"], true) << joined;
        // 600 ms of loading at a block every 10 ms: the running rack answered them.
        EXPECT_GT(during_load, 30u);
        expect_continuous(stream);
        // x1.5, then x0.75 with the slow plug-in's x0.5, then x1.5 again.
        ASSERT_EQ(stream.gains.size(), 3u) << describe(stream);
        EXPECT_TRUE(same_gain(stream.gains[0].gain, 1.5)) << describe(stream);
        EXPECT_TRUE(same_gain(stream.gains[1].gain, 0.75)) << describe(stream);
        EXPECT_TRUE(same_gain(stream.gains[2].gain, 1.5)) << describe(stream);
        quit_and_expect_exit();
    }
}

TEST_F(ContinuousRack, ARestartingSlotNeverStopsItsNeighbours) {
    for (const auto& format : native_formats()) {
        SCOPED_TRACE(format.name);
        start_rack(1, 1, Environment{{"OV_TEST_SLOW_ACTIVATE_MS", "80"}, {"OV_TEST_RESTART_EVERY_MS", "50"}});
        ASSERT_EQ(result_of(set_rack({gain_slot(1), format.slot(2), gain_slot(3)}))[1]["ok"], true);
        wait_for_chain();
        // About three restarts: at most one per half second.
        const auto stream = ovstandin::stream_while(*rig_, 10000, nullptr, 1700);
        EXPECT_GE(std::stoi(sl::param_text(result_of({{"cmd", "params"}, {"key", 2}}), sl::kActivations)), 3);
        EXPECT_FALSE(rig_->wait_event("log", 0)) << "a restart failed";
        expect_continuous(stream);
        // x1.5 x0.5 x1.5 while the slow plug-in processes, x1.5 x1.5 while it restarts and its
        // slot passes the audio through: the neighbours never stop.
        int restarts_heard = 0;
        for (const auto& run : stream.gains) {
            EXPECT_TRUE(same_gain(run.gain, 1.125) || same_gain(run.gain, 2.25)) << describe(stream);
            if (same_gain(run.gain, 2.25)) ++restarts_heard;
        }
        EXPECT_GE(restarts_heard, 2) << describe(stream);
        quit_and_expect_exit();
    }
}

}  // namespace
}  // namespace ovtest
