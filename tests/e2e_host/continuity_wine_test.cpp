// ov-pluginhost.exe under Wine keeps the audio flowing while its rack changes, as natively:
// blocks stream every 10 ms while a slow plug-in of either format joins the rack and leaves it,
// and while one restarts again and again between two built-in gains. The Windows stand-in
// plays Orvia's part and works out each block's gain.
#include <cmath>

#include "slow_cases.h"
#include "wine_host_fixture.h"

namespace ovtest {
namespace {

namespace sl = ovtest::slow;

std::vector<sl::Format> wine_formats() {
    return sl::formats(z_drive_path(std::string(OV_WINDOWS_BUILD_DIR) + "/test-plugins/clap"),
                       z_drive_path(std::string(OV_WINDOWS_BUILD_DIR) + "/test-plugins/vst3"), '\\');
}

// The built-in gain with its parameter at 0.75: x1.5.
ov::Json gain_slot(std::uint32_t key) { return internal_slot(key, "gain", {{"state", "AAAAAAAA6D8="}}); }

ov::Json set_rack_of(std::vector<ov::Json> slots) { return {{"cmd", "setRack"}, {"slots", ov::Json(std::move(slots))}}; }

bool same_gain(const ov::Json& got, double want) { return std::fabs(got.get<double>() - want) < 1e-4; }

constexpr std::uint64_t kOddBlocks = 3;

class ContinuityWine : public WineHostSuite<ContinuityWine> {
public:
    static std::vector<std::string> extra_files() {
        return {"test-plugins/clap/ov-test-slow.clap", "test-plugins/vst3/OvSlow.vst3"};
    }

protected:
    // A mono rack session with the built-in plug-ins on and `env` for the host: "ready", the
    // steps, "quit". The report's step i + 1 is steps[i].
    static ov::Json session(ov::Json steps, ov::Json env) {
        ov::Json all = ov::Json::array({step("expectEvent", {{"event", "ready"}, {"timeoutMs", 60000}})});
        for (auto& s : steps) all.push_back(std::move(s));
        all.push_back(step("send", {{"line", R"(OVP {"cmd":"quit","id":99})"}}));
        all.push_back(step("waitExit", {{"timeoutMs", 30000}}));
        env["OV_PLUGINHOST_INTERNAL"] = "1";
        return run_script(rack_script(1, std::move(all), std::move(env)));
    }

    // Every answered block at one gain, and nothing lost by the host beyond the odd block
    // that a loaded machine kept it from answering in time (the blocks of a load number
    // dozens); `streamed` is the step.
    static void expect_continuous(const ov::Json& streamed) {
        const ov::Json& stream = streamed["stream"];
        const std::uint64_t lost = stream["lost"].get<std::uint64_t>();
        EXPECT_LE(lost, kOddBlocks) << ov::to_pretty_json(stream) << "\nrequests sent and answered at (ms) "
                                    << ov::to_compact_json(streamed.value("requestMs", ov::Json()));
        EXPECT_EQ(stream["unanswered"].get<std::uint64_t>(),
                  stream["run"]["superseded"].get<std::uint64_t>() + stream["run"]["unobserved"].get<std::uint64_t>() + lost)
            << ov::to_pretty_json(stream);
        EXPECT_EQ(stream["unevenBlock"], nullptr) << ov::to_pretty_json(stream);
    }
};

TEST_F(ContinuityWine, EveryBlockIsAnsweredWhileASlowPluginJoinsTheRackAndLeavesIt) {
    for (const auto& format : wine_formats()) {
        SCOPED_TRACE(format.name);
        const ov::Json report = session(
            ov::Json::array({
                request_step(set_rack_of({gain_slot(1)})),
                step("waitMapping", {{"field", "active"}, {"equals", 1}, {"timeoutMs", 30000}}),
                step("stream", {{"paceUs", 10000},
                                {"requests", ov::Json::array({set_rack_of({gain_slot(1), format.slot(2)}),
                                                              set_rack_of({gain_slot(1)})})},
                                {"gapMs", 300},
                                {"ms", 200},
                                {"timeoutMs", 60000}}),
            }),
            {{"OV_TEST_SLOW_LOAD_MS", "600"}});
        ASSERT_EQ(report["steps"].size(), 6u) << ov::to_pretty_json(report);
        const ov::Json& streamed = report["steps"][3];
        EXPECT_EQ(streamed["replies"][0]["result"][1]["ok"], true) << ov::to_pretty_json(streamed["replies"]);
        // 600 ms of loading at a block every 10 ms: the running rack answered them.
        EXPECT_GT(streamed["processedDuring"][0].get<std::uint64_t>(), 30u) << ov::to_pretty_json(streamed);
        const ov::Json& stream = streamed["stream"];
        expect_continuous(streamed);
        // x1.5, then x0.75 with the slow plug-in's x0.5, then x1.5 again.
        ASSERT_EQ(stream["gains"].size(), 3u) << ov::to_pretty_json(stream);
        EXPECT_TRUE(same_gain(stream["gains"][0][0], 1.5));
        EXPECT_TRUE(same_gain(stream["gains"][1][0], 0.75));
        EXPECT_TRUE(same_gain(stream["gains"][2][0], 1.5));
        EXPECT_EQ(report["exitCode"], 0);
    }
}

TEST_F(ContinuityWine, ARestartingSlotNeverStopsItsNeighbours) {
    for (const auto& format : wine_formats()) {
        SCOPED_TRACE(format.name);
        const ov::Json report = session(
            ov::Json::array({
                request_step(set_rack_of({gain_slot(1), format.slot(2), gain_slot(3)})),
                step("waitMapping", {{"field", "active"}, {"equals", 1}, {"timeoutMs", 30000}}),
                step("stream", {{"paceUs", 10000}, {"ms", 1700}, {"timeoutMs", 60000}}),
                request_step({{"cmd", "params"}, {"key", 2}}),
            }),
            {{"OV_TEST_SLOW_ACTIVATE_MS", "80"}, {"OV_TEST_RESTART_EVERY_MS", "50"}});
        ASSERT_EQ(report["steps"].size(), 7u) << ov::to_pretty_json(report);
        EXPECT_EQ(report["steps"][1]["reply"]["result"][1]["ok"], true);
        const ov::Json& stream = report["steps"][3]["stream"];
        expect_continuous(report["steps"][3]);
        EXPECT_GE(std::stoi(sl::param_text(report["steps"][4]["reply"]["result"], sl::kActivations)), 3);
        for (const auto& event : report["events"]) EXPECT_NE(event["event"], "log") << ov::to_compact_json(event);
        // x1.125 while the slow plug-in processes, x2.25 while it restarts and its slot passes
        // the audio through: the built-in gains around it never stop.
        int restarts_heard = 0;
        for (const auto& run : stream["gains"]) {
            EXPECT_TRUE(same_gain(run[0], 1.125) || same_gain(run[0], 2.25)) << ov::to_pretty_json(stream);
            if (same_gain(run[0], 2.25)) ++restarts_heard;
        }
        EXPECT_GE(restarts_heard, 2) << ov::to_pretty_json(stream);
        EXPECT_EQ(report["exitCode"], 0);
    }
}

}  // namespace
}  // namespace ovtest
