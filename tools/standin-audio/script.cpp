/*
 * Runs a JSON script against a host program through a Rig and returns a JSON report. run_script
 * reads the options, starts the rig, runs each step in order by its "do" word, then closes stdin,
 * waits for the host to exit (killing it if needed) and adds the output, events and final mapping.
 * Block steps go through read_signal and read_expectation into a BlockPlan, and their result comes
 * back through block_run_report. Stream steps send requests on the calling thread while
 * stream_while paces blocks on a second thread, then check the output against stream_input.
 * kFields gives waitMapping and mapping_snapshot the same names for the same offsets.
 */
#include "script.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace ovstandin {
namespace {

// Picks which MappingView reader a field goes through, and so the width and sign of the JSON
// number it yields.
enum class FieldType { u32, i32, u64 };
// One script-visible field: the name a script uses, its byte offset in the mapping and how to read
// it.
struct FieldInfo {
    const char* name;
    std::size_t offset;
    FieldType type;
};
// The scalar fields of the mapping, by the names a script uses.
constexpr std::array kFields{
    FieldInfo{"magic", field::magic, FieldType::u32},
    FieldInfo{"version", field::version, FieldType::u32},
    FieldInfo{"channels", field::channels, FieldType::u32},
    FieldInfo{"inputSeq", field::inputSeq, FieldType::u64},
    FieldInfo{"outputSeq", field::outputSeq, FieldType::u64},
    FieldInfo{"heartbeatMs", field::heartbeatMs, FieldType::u64},
    FieldInfo{"hostPid", field::hostPid, FieldType::u32},
    FieldInfo{"totalLatency", field::totalLatency, FieldType::u32},
    FieldInfo{"active", field::active, FieldType::u32},
    FieldInfo{"audioSlotKey", field::audioSlotKey, FieldType::i32},
    FieldInfo{"callSlotKey", field::callSlotKey, FieldType::i32},
    FieldInfo{"blockTimeUs", field::blockTimeUs, FieldType::u32},
    FieldInfo{"blocksProcessed", field::blocksProcessed, FieldType::u64},
    FieldInfo{"blocksSkipped", field::blocksSkipped, FieldType::u64},
};

// The switch covers every enumerator, so the trailing null is reached only if `type` holds a value
// outside the enum.
ov::Json field_value(const MappingView& view, const FieldInfo& info) {
    switch (info.type) {
        case FieldType::u32: return view.u32(info.offset);
        case FieldType::i32: return view.i32(info.offset);
        case FieldType::u64: return view.u64(info.offset);
    }
    return nullptr;
}

// Linear, case-sensitive search of kFields. A null result makes waitMapping fail with "unknown
// mapping field".
const FieldInfo* find_field(const std::string& name) {
    for (const auto& info : kFields)
        if (name == info.name) return &info;
    return nullptr;
}

// Only unsigned integers count. A negative number such as -3 or a fraction such as 2.5 gives the
// fallback, just like a missing key.
std::uint64_t u64_or(const ov::Json& object, const char* key, std::uint64_t fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : fallback;
}

// Numbers become their compact JSON text, so "channels": 2 reads as "2". Booleans, null, arrays
// and objects give the fallback.
std::string string_or(const ov::Json& object, const char* key, const std::string& fallback) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return ov::to_compact_json(*it);
    return fallback;
}

// Takes any number, integer or fraction, as a double.
double number_or(const ov::Json& object, const char* key, double fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

// Appends rows to expect.mix, so the caller passes a fresh Expectation. Entries that are not
// numbers become 0.0 instead of failing, and rows are not checked for equal length. A missing
// "delay" gives 0, and a missing "tolerance" keeps the Expectation's default.
bool read_expectation(const ov::Json& value, Expectation& expect, std::string& error) {
    if (!value.is_object()) {
        error = "\"expect\" must be an object";
        return false;
    }
    auto mix = value.find("mix");
    if (mix == value.end() || !mix->is_array()) {
        error = "\"expect\" needs a \"mix\" matrix";
        return false;
    }
    for (const auto& row : *mix) {
        if (!row.is_array()) {
            error = "each row of \"mix\" must be an array of numbers";
            return false;
        }
        std::vector<double> numbers;
        for (const auto& x : row) numbers.push_back(x.is_number() ? x.get<double>() : 0.0);
        expect.mix.push_back(std::move(numbers));
    }
    expect.delay = static_cast<std::uint32_t>(u64_or(value, "delay", 0));
    expect.tolerance = number_or(value, "tolerance", expect.tolerance);
    return true;
}

// Appends to `bytes` two hex digits at a time, in either case. For example "4f" gives 4*16+15 =
// 79. An odd length or a non-hex character returns false, possibly after some bytes were already
// appended. An empty string returns true and adds nothing.
bool decode_hex(const std::string& hex, std::string& bytes) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = nibble(hex[i]), low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

}  // namespace

// A null value means no "signal" was given: it leaves `signal` untouched and succeeds. A missing
// "kind" means noise. Absent or non-numeric members keep the values `signal` already holds, and
// "seed" is cut to 32 bits.
bool read_signal(const ov::Json& value, Signal& signal, std::string& error) {
    if (value.is_null()) return true;
    if (!value.is_object()) {
        error = "\"signal\" must be an object";
        return false;
    }
    static const std::array<std::pair<const char*, Signal::Kind>, 5> kinds{{
        {"silence", Signal::Kind::silence},
        {"noise", Signal::Kind::noise},
        {"sine", Signal::Kind::sine},
        {"impulse", Signal::Kind::impulse},
        {"dc", Signal::Kind::dc},
    }};
    const std::string kind = string_or(value, "kind", "noise");
    bool known = false;
    // The loop does not stop at a match; the names are distinct, so at most one sets the kind.
    for (const auto& [name, k] : kinds)
        if (kind == name) signal.kind = k, known = true;
    if (!known) {
        error = "unknown signal kind \"" + kind + "\"";
        return false;
    }
    signal.amplitude = number_or(value, "amplitude", signal.amplitude);
    signal.frequency = number_or(value, "frequency", signal.frequency);
    signal.at = u64_or(value, "at", signal.at);
    signal.seed = static_cast<std::uint32_t>(u64_or(value, "seed", signal.seed));
    return true;
}

// Gives null when the view has no base. Otherwise it lists every kFields entry, eight slot times
// and one sequence number per ring block.
ov::Json mapping_snapshot(const MappingView& view) {
    if (!view.base()) return nullptr;
    ov::Json snapshot = ov::Json::object();
    for (const auto& info : kFields) snapshot[info.name] = field_value(view, info);
    ov::Json slot_times = ov::Json::array();
    for (std::size_t i = 0; i < 8; ++i) slot_times.push_back(view.slot_time_us(i));
    snapshot["slotTimeUs"] = slot_times;
    ov::Json ring = ov::Json::array();
    for (std::uint64_t i = 0; i < field::kRingBlocks; ++i) ring.push_back(view.ring_seq(i));
    snapshot["ringSeq"] = ring;
    return snapshot;
}

// "ok" needs three things: nothing missed, every published block received, and no mismatch against
// the expectation.
ov::Json block_run_report(const BlockRun& run) {
    ov::Json report = ov::Json::object();
    report["published"] = run.published;
    report["received"] = run.received;
    report["missed"] = run.missed;
    report["skippedByHost"] = run.skipped_by_host;
    report["processedByHost"] = run.processed_by_host;
    const Percentiles trip = percentiles(run.round_trip_us);
    report["roundTripUs"] = {{"median", trip.median}, {"p99", trip.p99}, {"max", trip.max}};
    // The block times are copied into doubles so that percentiles gets the same vector type as
    // round_trip_us.
    std::vector<double> block_times(run.block_time_us.begin(), run.block_time_us.end());
    const Percentiles block = percentiles(block_times);
    report["blockTimeUs"] = {{"last", run.last_block_time_us}, {"median", block.median}, {"p99", block.p99}};
    report["checked"] = run.checked;
    report["maxError"] = run.max_error;
    if (run.mismatch)
        report["mismatch"] = {{"frame", run.mismatch->frame},
                              {"channel", run.mismatch->channel},
                              {"got", run.mismatch->got},
                              {"want", run.mismatch->want}};
    else
        report["mismatch"] = nullptr;
    report["ok"] = run.missed == 0 && run.received == run.published && !run.mismatch;
    return report;
}

// Takes the fractional part of frame times 0.618..., maps it into [0.1, 1) and flips the sign on
// odd frames. Frame 1: unit 0.618, magnitude 0.656, result -0.656. Frame 2: phase 1.236, unit
// 0.236, magnitude 0.312, positive. The magnitude is never below 0.1, so the gain division in
// stream_while never divides by zero.
float stream_input(std::uint64_t frame) {
    // A golden-ratio walk over [-1, -0.1] and [0.1, 1]: every sample differs from the last.
    const double phase = static_cast<double>(frame) * 0.6180339887498949;
    // The phase is never negative, so truncating through the integer cast equals floor.
    const double unit = phase - static_cast<double>(static_cast<std::uint64_t>(phase));
    const double magnitude = 0.1 + 0.9 * unit;
    return static_cast<float>(frame % 2 == 0 ? magnitude : -magnitude);
}

// The source ignores the channel, so every channel gets the same input. The streamer thread writes
// report.run, and this thread reads it only after the join. Each wait for ten more processed
// blocks gives up after 10000 ms, and its result is not checked.
StreamReport stream_while(Rig& rig, std::uint32_t pace_us, const std::function<void()>& during,
                          std::uint32_t after_ms) {
    StreamReport report;
    BlockPlan plan;
    // The largest u64, so the count never ends the run; the run is ended through the stop flag.
    plan.count = ~std::uint64_t{0};
    plan.pace_us = pace_us;
    plan.keep_output = true;
    plan.source = [](unsigned, std::uint64_t frame) { return stream_input(frame); };
    std::atomic<bool> stop{false};
    plan.stop = &stop;
    std::thread streamer([&] { report.run = rig.run_blocks(plan); });
    const auto processed = [&] { return rig.mapping().u64(field::blocksProcessed); };
    const auto some_blocks_later = [&] {
        const std::uint64_t from = processed();
        rig.wait_mapping([&](const MappingView& view) { return view.u64(field::blocksProcessed) >= from + 10; }, 10000);
    };
    // Waits once so blocks are flowing before `during` runs, and again after the extra sleep so at
    // least ten more blocks pass before stopping.
    some_blocks_later();
    if (during) during();
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    some_blocks_later();
    // The run got this flag through plan.stop. The join waits until the streamer has returned and
    // report.run is complete.
    stop = true;
    streamer.join();

    // Only channel 0 is analysed. With no kept output the loop below sees no blocks.
    const std::vector<float>& out = report.run.output.empty() ? std::vector<float>() : report.run.output[0];
    const std::size_t frames = field::kBlockFrames;
    // Output index i is compared with stream_input(i), which assumes the kept output starts at
    // stream frame 0.
    for (std::size_t block = 0; block * frames < out.size(); ++block) {
        const std::size_t first = block * frames;
        // An all-zero block counts as unanswered and adds no gain. The next answered block with a
        // close gain therefore still extends the previous run across the gap.
        if (std::all_of(out.begin() + first, out.begin() + first + frames, [](float x) { return x == 0.0f; })) {
            ++report.unanswered;
            continue;
        }
        // The gain comes from the block's first sample. For block 0, stream_input(0) is 0.1, so an
        // output of 0.05 gives gain 0.5.
        const double gain = out[first] / stream_input(first);
        for (std::size_t i = first; i < first + frames; ++i) {
            // Each sample must match gain times input within 1e-5 absolute. Only the first block
            // that breaks this is recorded.
            if (std::fabs(out[i] - gain * stream_input(i)) > 1e-5 && !report.uneven_block) report.uneven_block = block;
        }
        // Compares with the gain stored when the run began, not the previous block's. So 1.0,
        // 1.00005 and 1.00009 join one run, while 1.00011 starts a new one.
        if (!report.gains.empty() && std::fabs(report.gains.back().gain - gain) < 1e-4) {
            ++report.gains.back().blocks;
        } else {
            report.gains.push_back(GainRun{gain, 1});
        }
    }
    return report;
}

// Extends the block report with the stream's superseded and unobserved counts, lost blocks, silent
// blocks and [gain, blocks] pairs. "unevenBlock" is null when every answered block was even.
ov::Json stream_report_json(const StreamReport& report) {
    ov::Json json = ov::Json::object();
    json["run"] = block_run_report(report.run);
    json["run"]["superseded"] = report.run.superseded;
    json["run"]["unobserved"] = report.run.unobserved;
    json["lost"] = report.lost();
    json["lostAtMs"] = report.run.missed_at_ms;
    json["unanswered"] = report.unanswered;
    ov::Json gains = ov::Json::array();
    for (const auto& run : report.gains) gains.push_back(ov::Json::array({run.gain, run.blocks}));
    json["gains"] = gains;
    json["unevenBlock"] = report.uneven_block ? ov::Json(*report.uneven_block) : ov::Json(nullptr);
    return json;
}

// The report starts with ok false, so every early return carries a failure.
ov::Json run_script(const ov::Json& script) {
    ov::Json report = ov::Json::object();
    report["ok"] = false;
    if (!script.is_object()) {
        report["error"] = "the script must be a JSON object";
        return report;
    }

    RigOptions options;
    options.host_program = string_or(script, "host", "");
    if (options.host_program.empty()) {
        report["error"] = "the script names no \"host\" program";
        return report;
    }
    if (auto args = script.find("hostArgs"); args != script.end() && args->is_array())
        for (const auto& arg : *args) options.host_args.push_back(arg.is_string() ? arg.get<std::string>() : "");
    options.mapping_name = string_or(script, "mapping", "");
    options.channels_arg = string_or(script, "channels", "1");
    options.mapping_channels = static_cast<std::uint32_t>(u64_or(script, "mappingChannels", 1));
    options.magic = static_cast<std::uint32_t>(u64_or(script, "magic", field::kMagicValue));
    options.version = static_cast<std::uint32_t>(u64_or(script, "version", field::kLayoutVersion));
    options.create_mapping = script.value("createMapping", true);
    options.mapping_size = static_cast<std::size_t>(u64_or(script, "mappingSize", field::kMappingSize));
    options.create_event = script.value("createEvent", true);
    // Variables with non-string values are set to empty strings.
    if (auto env = script.find("env"); env != script.end() && env->is_object())
        for (const auto& [name, value] : env->items())
            options.environment.set.emplace_back(name, value.is_string() ? value.get<std::string>() : "");
    if (auto unset = script.find("unsetEnv"); unset != script.end() && unset->is_array())
        for (const auto& name : *unset)
            if (name.is_string()) options.environment.unset.push_back(name.get<std::string>());

    std::string error;
    // If starting fails, the reason is the report's error and no step runs.
    auto rig = Rig::start(options, error);
    if (!rig) {
        report["error"] = error;
        return report;
    }
    report["mapping"] = rig->mapping_name();

    bool all_ok = true;
    bool exited = false;
    ov::Json results = ov::Json::array();
    // Missing or non-array "steps" run nothing, but the host is still shut down below.
    const ov::Json no_steps = ov::Json::array();
    auto steps_it = script.find("steps");
    const ov::Json& steps = steps_it != script.end() && steps_it->is_array() ? *steps_it : no_steps;
    for (const auto& step : steps) {
        ov::Json result = ov::Json::object();
        // A non-object step, or one without "do", falls through to "unknown step".
        const std::string action = step.is_object() ? string_or(step, "do", "") : "";
        result["do"] = action;
        const auto timeout = static_cast<std::uint32_t>(u64_or(step, "timeoutMs", 15000));
        // Start time for the step's reported "ms".
        const double started = rig->now_ms();
        bool ok = true;

        if (action == "send") {
            // "hex" wins over "line", and "line" over "request". Bad hex fails before anything is
            // sent, because && stops at the failed decode.
            if (step.contains("hex")) {
                // Raw bytes, for lines that JSON text cannot carry (invalid UTF-8).
                std::string bytes;
                ok = decode_hex(string_or(step, "hex", ""), bytes) && rig->send_bytes(bytes);
            } else if (step.contains("line"))
                ok = rig->send_line(string_or(step, "line", ""));
            else
                ok = rig->send(step.value("request", ov::Json::object()));
        } else if (action == "request") {
            // The step succeeds only if request returned a reply. Otherwise "reply" is null.
            auto reply = rig->request(step.value("request", ov::Json::object()), timeout);
            ok = reply.has_value();
            result["reply"] = reply ? *reply : ov::Json(nullptr);
        } else if (action == "reply") {
            auto reply = rig->next_reply(timeout);
            ok = reply.has_value();
            result["reply"] = reply ? *reply : ov::Json(nullptr);
        } else if (action == "expectEvent") {
            auto event = rig->wait_event(string_or(step, "event", ""), timeout);
            ok = event.has_value();
            result["event"] = event ? *event : ov::Json(nullptr);
        } else if (action == "blocks" || action == "publish") {
            BlockPlan plan;
            // "publish" always uses one block. Members a step leaves out keep BlockPlan's
            // defaults.
            plan.count = action == "publish" ? 1 : u64_or(step, "count", plan.count);
            plan.pace_us = static_cast<std::uint32_t>(u64_or(step, "paceUs", 0));
            plan.block_timeout_ms = static_cast<std::uint32_t>(u64_or(step, "blockTimeoutMs", plan.block_timeout_ms));
            plan.wait_active_ms = static_cast<std::uint32_t>(u64_or(step, "waitActiveMs", plan.wait_active_ms));
            std::string problem;
            // A missing "signal" passes null, which leaves plan.signal at its default.
            if (!read_signal(step.value("signal", ov::Json()), plan.signal, problem)) {
                result["error"] = problem;
                ok = false;
            } else if (step.contains("expect")) {
                Expectation expect;
                if (!read_expectation(step["expect"], expect, problem)) {
                    result["error"] = problem;
                    ok = false;
                } else {
                    plan.expect = expect;
                }
            }
            // publish ignores any "expect", and once its signal parses it does not fail.
            if (ok && action == "publish") {
                result["block"] = rig->publish_block(plan.signal);
            } else if (ok) {
                BlockRun run = rig->run_blocks(plan);
                result["run"] = block_run_report(run);
                // The step's outcome is the block report's own "ok".
                ok = result["run"]["ok"].get<bool>();
            }
        } else if (action == "stream") {
            // `ok` is captured by reference, so any request without a reply fails the step. Losses
            // in the stream itself do not change `ok`; they only appear in "stream".
            ov::Json replies = ov::Json::array();
            ov::Json processed_during = ov::Json::array();
            ov::Json request_ms = ov::Json::array();
            const ov::Json no_requests = ov::Json::array();
            auto requests_it = step.find("requests");
            const ov::Json& requests = requests_it != step.end() && requests_it->is_array() ? *requests_it : no_requests;
            const StreamReport stream = stream_while(
                *rig, static_cast<std::uint32_t>(u64_or(step, "paceUs", 2000)),
                [&] {
                    for (const auto& request : requests) {
                        // The counter's difference across the request is the number of blocks the
                        // host processed while the request was out.
                        const std::uint64_t before = rig->mapping().u64(field::blocksProcessed);
                        const double sent_ms = rig->now_ms();
                        auto reply = rig->request(request, timeout);
                        processed_during.push_back(rig->mapping().u64(field::blocksProcessed) - before);
                        request_ms.push_back(ov::Json::array({sent_ms, rig->now_ms()}));
                        ok = ok && reply.has_value();
                        replies.push_back(reply ? *reply : ov::Json(nullptr));
                        // The gap also follows the last request, before stream_while's "ms" wait.
                        std::this_thread::sleep_for(std::chrono::milliseconds(u64_or(step, "gapMs", 0)));
                    }
                },
                static_cast<std::uint32_t>(u64_or(step, "ms", 0)));
            result["stream"] = stream_report_json(stream);
            result["replies"] = replies;
            result["processedDuring"] = processed_during;
            result["requestMs"] = request_ms;
        } else if (action == "waitMapping") {
            // The field must be a kFields name, and a mapping must exist to read it from.
            const FieldInfo* info = find_field(string_or(step, "field", ""));
            if (!info || !rig->mapping().base()) {
                result["error"] = "unknown mapping field";
                ok = false;
            } else {
                // Without "equals", `want` is null, which a numeric field never equals, so the
                // wait only ends at the timeout.
                const ov::Json want = step.value("equals", ov::Json());
                ok = rig->wait_mapping([&](const MappingView& view) { return field_value(view, *info) == want; },
                                       timeout);
                // The value after the wait is reported whether or not it matched.
                result["value"] = field_value(rig->mapping(), *info);
            }
        } else if (action == "mapping") {
            result["mapping"] = mapping_snapshot(rig->mapping());
        } else if (action == "collect") {
            ov::Json lines = ov::Json::array();
            // Collects for 200 ms unless "ms" says otherwise.
            for (const auto& line : rig->collect(static_cast<std::uint32_t>(u64_or(step, "ms", 200))))
                lines.push_back(line.text);
            result["lines"] = lines;
        } else if (action == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(u64_or(step, "ms", 0)));
        } else if (action == "closeStdin") {
            rig->close_stdin();
        } else if (action == "waitExit") {
            auto code = rig->wait_exit(timeout);
            ok = code.has_value();
            exited = exited || ok;
            result["exitCode"] = code ? ov::Json(*code) : ov::Json(nullptr);
        } else if (action == "kill") {
            rig->kill_host();
        } else {
            // An unknown step fails, but the loop goes on with the steps after it.
            result["error"] = "unknown step";
            ok = false;
        }
        result["ok"] = ok;
        result["ms"] = rig->now_ms() - started;
        // Every step runs, and one failure is enough to make the whole report fail.
        all_ok = all_ok && ok;
        results.push_back(std::move(result));
    }

    // Whatever the script left running ends here: end of input, then a generous wait.
    rig->close_stdin();
    // Waits up to 15 s for the host to exit on its own, then kills it and waits 5 s more.
    // "exitCode" stays null if it still has not exited.
    auto code = rig->wait_exit(15000);
    if (!code) {
        rig->kill_host();
        code = rig->wait_exit(5000);
    }
    report["exitCode"] = code ? ov::Json(*code) : ov::Json(nullptr);
    report["stderr"] = rig->error_output(2000);
    // Gives late output up to 2000 ms to arrive. The returned lines are dropped, and the report
    // lists rig->lines() instead.
    rig->collect(2000);
    ov::Json lines = ov::Json::array();
    for (const auto& line : rig->lines()) lines.push_back(line.text);
    report["lines"] = lines;
    report["events"] = rig->events();
    report["steps"] = results;
    report["final"] = mapping_snapshot(rig->mapping());
    // Reflects the steps only; the host's exit code does not affect it.
    report["ok"] = all_ok;
    (void)exited;
    return report;
}

}  // namespace ovstandin
