// `ov-rack-bench --changes`: blocks paced every 10 ms stream through a rack of one `gain`
// while the rack changes, and every block whose output is not there within the deadline
// counts as lost. The stream is cut into windows by publish time: a change window starts when
// the request is sent and lasts --window-ms (longer if the reply is late), and before every
// change comes a quiet window of the same length in which nothing is asked. A restart
// stretch lasts --stretch-ms with a plug-in that asks for a restart every
// --restart-every-ms. Losses per change (per restart) are set against the quiet windows' rate
// scaled to the same length. Two hosts, each with its own stream and quiet windows:
//   loads:    the slow test plug-ins take --load-ms to load (OV_TEST_SLOW_LOAD_MS); adding and
//             removing one of each format, swapping two slots, replacing one format by the
//             other under the same key;
//   restarts: the slow test plug-ins take --activate-ms to activate and ask for a restart
//             --restart-every-ms after each activation (OV_TEST_SLOW_ACTIVATE_MS,
//             OV_TEST_RESTART_EVERY_MS); the restarts are counted by the plug-in's
//             Activations parameter.
#include "change_bench.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "rig.h"

namespace ovstandin {
namespace {

constexpr const char* kUsage =
    "usage: ov-rack-bench --changes --host <ov-pluginhost> [--test-plugins <folder>] [--cycles <n>]\n"
    "                     [--window-ms <n>] [--stretch-ms <n>] [--deadline-ms <n>] [--load-ms <n>]\n"
    "                     [--activate-ms <n>] [--restart-every-ms <n>] [--details]\n";

constexpr const char* kSlowClap = "clap/ov-test-slow.clap";
constexpr const char* kSlowClapUid = "org.orvia.test.slow";
constexpr const char* kSlowVst3 = "vst3/OvSlow.vst3";
constexpr const char* kSlowVst3Uid = "4F56534C000000000000000000000031";
constexpr std::uint32_t kActivationsParam = 4;  // both formats
constexpr std::uint32_t kPaceUs = 10000;
constexpr const char* kQuiet = "quiet";

struct Options {
    std::string host, test_plugins;
    std::uint64_t cycles = 3;
    std::uint64_t window_ms = 1000, stretch_ms = 5000, deadline_ms = 10;
    std::uint64_t load_ms = 200, activate_ms = 50, restart_every_ms = 500;
    bool details = false;  // every lost block of every window, by its time in the window
};

// A lost block: when it was published, from the window's start, and its round trip (negative:
// never answered).
struct Loss {
    double at_ms = 0, round_trip_ms = -1;
};

// A stretch of the stream by the publish times of its blocks, and what happened in it. A
// window without a scenario (settling after a rack change of no interest) counts nowhere.
struct Window {
    std::string scenario;
    double from_ms = 0, to_ms = 0;
    std::uint64_t events = 1;    // changes, or restarts in a restart stretch
    double reply_ms = -1;        // how long the change's request took; negative for none
    std::uint64_t skipped = 0;   // growth of the host's blocksSkipped over the window
    std::uint64_t lost = 0;      // blocks not answered within the deadline
    std::uint64_t unanswered = 0;
    std::vector<Loss> losses;
};

struct Row {
    std::string scenario;
    std::uint64_t windows = 0, events = 0, lost = 0, unanswered = 0, skipped = 0;
    double ms = 0, reply_ms = 0;
    std::uint64_t replies = 0;
};

bool parse_count(const std::string& text, std::uint64_t& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::string to_text(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// One host with its paced stream on a second thread; this thread sends the requests and marks
// the windows.
class Session {
public:
    Session(const Options& options, std::string name) : options_(options), name_(std::move(name)) {}
    ~Session() { stop_stream(); }

    bool start(const std::vector<std::pair<std::string, std::string>>& environment) {
        RigOptions rig_options;
        rig_options.host_program = options_.host;
        rig_options.channels_arg = "2";
        rig_options.mapping_channels = 2;
        rig_options.environment.set.emplace_back("OV_PLUGINHOST_INTERNAL", "1");
        for (const auto& entry : environment) rig_options.environment.set.push_back(entry);
        std::string error;
        rig_ = Rig::start(rig_options, error);
        if (!rig_ || !rig_->wait_event("ready", 60000)) return fail("the host did not start: " + error);
        if (!set_rack({gain(1)})) return false;
        BlockPlan plan;
        plan.count = UINT64_MAX;
        plan.pace_us = kPaceUs;
        plan.block_timeout_ms = 3000;
        plan.signal.kind = Signal::Kind::noise;
        plan.stop = &stop_;
        stream_ = std::thread([this, plan] { run_ = rig_->run_blocks(plan); });
        // The first blocks find the machine cold; the windows start one window later.
        std::this_thread::sleep_for(std::chrono::milliseconds(options_.window_ms));
        return true;
    }

    ov::Json gain(std::uint32_t key) const { return {{"key", key}, {"kind", "internal"}, {"path", ""}, {"uid", "gain"}}; }
    ov::Json slow(std::uint32_t key, bool vst3) const {
        const std::filesystem::path path = std::filesystem::path(options_.test_plugins) / (vst3 ? kSlowVst3 : kSlowClap);
        return {{"key", key},
                {"kind", vst3 ? "vst3" : "clap"},
                {"path", to_text(path.lexically_normal().make_preferred())},
                {"uid", vst3 ? kSlowVst3Uid : kSlowClapUid}};
    }

    bool set_rack(const std::vector<ov::Json>& slots) {
        auto reply = rig_->request({{"cmd", "setRack"}, {"slots", ov::Json(slots)}}, 60000);
        if (!reply || !reply->value("ok", false)) return fail("setRack failed: " + (reply ? ov::to_compact_json(*reply) : "no reply"));
        for (const auto& result : (*reply)["result"])
            if (!result.value("ok", false)) return fail("a slot did not load: " + ov::to_compact_json(result));
        return true;
    }

    // The plug-in's count of activations, or nothing.
    std::optional<std::uint64_t> activations(std::uint32_t key) {
        auto reply = rig_->request({{"cmd", "params"}, {"key", key}}, 60000);
        if (!reply || !reply->value("ok", false)) return std::nullopt;
        for (const auto& param : (*reply)["result"]) {
            std::uint64_t count = 0;
            if (param.value("id", 0u) == kActivationsParam && parse_count(param.value("text", std::string()), count))
                return count;
        }
        return std::nullopt;
    }

    // Nothing asked for `ms`.
    void quiet(std::uint64_t ms) {
        Window window = open(kQuiet);
        sleep_until(window.from_ms + static_cast<double>(ms));
        close(window);
    }

    // A rack change counted under `scenario` ("" for none), then the rest of its window.
    bool change(const std::string& scenario, const std::vector<ov::Json>& slots, std::uint64_t window_ms) {
        Window window = open(scenario);
        if (!set_rack(slots)) return false;
        window.reply_ms = rig_->now_ms() - window.from_ms;
        // A reply later than the window's end stretches the window past the reply.
        sleep_until(std::max(window.from_ms + static_cast<double>(window_ms), rig_->now_ms() + 100.0));
        close(window);
        return true;
    }

    // The restarting plug-in in slot `key` has the stream to itself for `ms`.
    bool restarts(const std::string& scenario, std::uint32_t key, std::uint64_t ms) {
        const auto before = activations(key);
        Window window = open(scenario);
        sleep_until(window.from_ms + static_cast<double>(ms));
        const auto after = activations(key);
        if (!before || !after) return fail("the restarting plug-in shows no Activations count");
        window.events = *after - *before;
        close(window);
        return true;
    }

    // Ends the stream and the host; the windows with their losses.
    std::vector<Window> finish() {
        stop_stream();
        rig_->send(ov::Json{{"cmd", "quit"}});
        rig_->close_stdin();
        rig_->wait_exit(10000);
        const double deadline_us = static_cast<double>(options_.deadline_ms) * 1000.0;
        auto window_of = [&](double at_ms) -> Window* {
            for (auto& window : windows_)
                if (at_ms >= window.from_ms && at_ms < window.to_ms) return &window;
            return nullptr;
        };
        for (std::size_t i = 0; i < run_.received_at_ms.size(); ++i)
            if (run_.round_trip_us[i] > deadline_us)
                if (Window* window = window_of(run_.received_at_ms[i])) {
                    ++window->lost;
                    window->losses.push_back({run_.received_at_ms[i] - window->from_ms, run_.round_trip_us[i] / 1000.0});
                }
        for (double at : run_.missed_at_ms)
            if (Window* window = window_of(at)) {
                ++window->lost;
                ++window->unanswered;
                window->losses.push_back({at - window->from_ms, -1});
            }
        for (Window& window : windows_)
            std::sort(window.losses.begin(), window.losses.end(),
                      [](const Loss& a, const Loss& b) { return a.at_ms < b.at_ms; });
        return windows_;
    }

    const BlockRun& run() const { return run_; }
    const std::string& name() const { return name_; }
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& error) {
        error_ = error;
        return false;
    }
    Window open(const std::string& scenario) {
        Window window;
        window.scenario = scenario;
        window.from_ms = rig_->now_ms();
        window.skipped = rig_->mapping().u64(field::blocksSkipped);
        return window;
    }
    void close(Window& window) {
        window.to_ms = rig_->now_ms();
        window.skipped = rig_->mapping().u64(field::blocksSkipped) - window.skipped;
        windows_.push_back(window);
    }
    void sleep_until(double at_ms) {
        const double left = at_ms - rig_->now_ms();
        if (left > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<std::int64_t>(left * 1000)));
    }
    void stop_stream() {
        if (!stream_.joinable()) return;
        stop_ = true;
        stream_.join();
    }

    const Options& options_;
    std::string name_, error_;
    std::unique_ptr<Rig> rig_;
    std::atomic<bool> stop_{false};
    std::thread stream_;
    BlockRun run_;
    std::vector<Window> windows_;
};

std::string ms_text(std::uint64_t ms) { return std::to_string(ms) + " ms"; }

// Adding, removing, swapping and replacing plug-ins that load slowly, each change after a
// quiet window of the same length.
bool run_loads(Session& s, const Options& o) {
    const std::string load = ", " + ms_text(o.load_ms) + " load";
    const auto g1 = s.gain(1), c2 = s.slow(2, false), v2 = s.slow(2, true);
    const std::vector<std::pair<std::string, std::vector<ov::Json>>> steps = {
        {"add CLAP" + load, {g1, c2}},
        {"reorder two slots", {c2, g1}},
        {"reorder two slots", {g1, c2}},
        {"replace, same key" + load, {g1, v2}},
        {"replace, same key" + load, {g1, c2}},
        {"remove CLAP", {g1}},
        {"add VST3" + load, {g1, v2}},
        {"remove VST3", {g1}},
    };
    for (std::uint64_t cycle = 0; cycle < o.cycles; ++cycle)
        for (const auto& [scenario, slots] : steps) {
            s.quiet(o.window_ms);
            if (!s.change(scenario, slots, o.window_ms)) return false;
        }
    return true;
}

// A plug-in of each format restarting on its own, against quiet stretches of the same length.
bool run_restarts(Session& s, const Options& o) {
    const std::string every = " every " + ms_text(o.restart_every_ms) + ", " + ms_text(o.activate_ms) + " activate";
    for (std::uint64_t cycle = 0; cycle < o.cycles; ++cycle)
        for (const bool vst3 : {false, true}) {
            s.quiet(o.stretch_ms);
            // Loading and unloading the restarter are not what is measured here.
            if (!s.change("", {s.gain(1), s.slow(2, vst3)}, o.window_ms)) return false;
            if (!s.restarts(std::string(vst3 ? "restarts VST3" : "restarts CLAP") + every, 2, o.stretch_ms)) return false;
            if (!s.change("", {s.gain(1)}, o.window_ms)) return false;
        }
    return true;
}

// One line per window with losses: the reply's time and each lost block's publish time from
// the window's start, with its round trip when it came late ("-" when it never came).
void print_details(const std::vector<Window>& windows) {
    for (const Window& window : windows) {
        if (window.scenario.empty() || window.losses.empty()) continue;
        std::printf("  %s at %.0f ms:", window.scenario.c_str(), window.from_ms);
        if (window.reply_ms >= 0) std::printf(" reply %.1f;", window.reply_ms);
        for (const Loss& loss : window.losses) {
            if (loss.round_trip_ms < 0)
                std::printf(" %.1f-", loss.at_ms);
            else
                std::printf(" %.1f(%.1f)", loss.at_ms, loss.round_trip_ms);
        }
        std::printf("\n");
    }
}

void print_table(const Session& session, const std::vector<Window>& windows) {
    std::vector<Row> rows;
    Row quiet{kQuiet};
    for (const Window& window : windows) {
        if (window.scenario.empty()) continue;
        Row* row = &quiet;
        if (window.scenario != kQuiet) {
            auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.scenario == window.scenario; });
            if (it == rows.end()) it = rows.insert(rows.end(), Row{window.scenario});
            row = &*it;
        }
        ++row->windows;
        row->events += window.events;
        row->lost += window.lost;
        row->unanswered += window.unanswered;
        row->skipped += window.skipped;
        row->ms += window.to_ms - window.from_ms;
        if (window.reply_ms >= 0) row->reply_ms += window.reply_ms, ++row->replies;
    }
    const double quiet_per_ms = quiet.ms > 0 ? static_cast<double>(quiet.lost) / quiet.ms : 0.0;
    std::printf("%s host\n", session.name().c_str());
    std::printf("%-44s %6s %10s %10s %10s %10s %10s\n", "scenario", "count", "lost/each", "unanswered", "skipped",
                "quiet", "reply ms");
    for (const Row& row : rows) {
        const double each = row.events > 0 ? static_cast<double>(row.events) : 1.0;
        // The quiet windows' rate over the length one change (one restart) had.
        const double quiet_same_length = quiet_per_ms * row.ms / each;
        std::printf("%-44s %6llu %10.2f %10.2f %10.2f %10.2f", row.scenario.c_str(),
                    static_cast<unsigned long long>(row.events), static_cast<double>(row.lost) / each,
                    static_cast<double>(row.unanswered) / each, static_cast<double>(row.skipped) / each,
                    quiet_same_length);
        if (row.replies > 0)
            std::printf(" %10.1f\n", row.reply_ms / static_cast<double>(row.replies));
        else
            std::printf(" %10s\n", "-");
    }
    const BlockRun& run = session.run();
    std::printf("%-44s %6llu %10.2f %10.2f %10.2f   (blocks lost per %.0f ms of quiet)\n", "quiet stretches",
                static_cast<unsigned long long>(quiet.windows),
                quiet.windows > 0 ? static_cast<double>(quiet.lost) / static_cast<double>(quiet.windows) : 0.0,
                quiet.windows > 0 ? static_cast<double>(quiet.unanswered) / static_cast<double>(quiet.windows) : 0.0,
                quiet.windows > 0 ? static_cast<double>(quiet.skipped) / static_cast<double>(quiet.windows) : 0.0,
                quiet.windows > 0 ? quiet.ms / static_cast<double>(quiet.windows) : 0.0);
    std::printf("stream: %llu blocks published, %llu answered; passed over while the feeder itself was late: %llu "
                "(counted nowhere)\n\n",
                static_cast<unsigned long long>(run.published), static_cast<unsigned long long>(run.received),
                static_cast<unsigned long long>(run.superseded + run.unobserved));
}

}  // namespace

int run_change_bench(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        const bool has_value = i + 1 < args.size();
        std::uint64_t* number = word == "--cycles"             ? &o.cycles
                                : word == "--window-ms"        ? &o.window_ms
                                : word == "--stretch-ms"       ? &o.stretch_ms
                                : word == "--deadline-ms"      ? &o.deadline_ms
                                : word == "--load-ms"          ? &o.load_ms
                                : word == "--activate-ms"      ? &o.activate_ms
                                : word == "--restart-every-ms" ? &o.restart_every_ms
                                                               : nullptr;
        if (word == "--host" && has_value) o.host = args[++i];
        else if (word == "--test-plugins" && has_value) o.test_plugins = args[++i];
        else if (number != nullptr && has_value && parse_count(args[i + 1], *number)) ++i;
        else if (word == "--details") o.details = true;
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (o.host.empty() || o.cycles == 0 || o.window_ms == 0 || o.stretch_ms == 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    // By default the test plug-ins of the host's own build: <build>/plugins/host/<host> and
    // <build>/test-plugins.
    const fs::path plugins = o.test_plugins.empty()
                                 ? fs::absolute(fs::path(o.host), error).parent_path().parent_path().parent_path() / "test-plugins"
                                 : fs::absolute(fs::path(o.test_plugins), error);
    o.test_plugins = to_text(plugins.lexically_normal());
    for (const char* file : {kSlowClap, kSlowVst3})
        if (!fs::exists(plugins / file)) {
            std::fprintf(stderr, "ov-rack-bench: %s is not there (--test-plugins names the folder)\n",
                         to_text(plugins / file).c_str());
            return 1;
        }

    std::printf("rack changes under a paced stream: a block every %u ms through a rack of one gain, stereo; a block is "
                "lost when its output is not there %llu ms after it was published. Per change (per restart): blocks "
                "lost, of them never answered, the host's blocksSkipped growth, and the loss of quiet stretches over "
                "the same length\n\n",
                kPaceUs / 1000, static_cast<unsigned long long>(o.deadline_ms));
    std::fflush(stdout);
    struct Part {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        bool (*steps)(Session&, const Options&);
    };
    const Part parts[] = {
        {"loads", {{"OV_TEST_SLOW_LOAD_MS", std::to_string(o.load_ms)}}, &run_loads},
        {"restarts",
         {{"OV_TEST_SLOW_ACTIVATE_MS", std::to_string(o.activate_ms)},
          {"OV_TEST_RESTART_EVERY_MS", std::to_string(o.restart_every_ms)}},
         &run_restarts},
    };
    for (const Part& part : parts) {
        Session session(o, part.name);
        if (!session.start(part.environment) || !part.steps(session, o)) {
            std::fprintf(stderr, "ov-rack-bench: %s: %s\n", part.name, session.error().c_str());
            return 1;
        }
        const auto windows = session.finish();
        print_table(session, windows);
        if (o.details) {
            std::printf("lost blocks of the %s host by window: ms after the window's start (round trip in ms, "
                        "\"-\" for never answered)\n",
                        part.name);
            print_details(windows);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace ovstandin
