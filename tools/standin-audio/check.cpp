/*
 * Checks one plug-in file end to end and reports the result as JSON and as a text table. run_check
 * first scans the target in a host process of its own, then runs check_plugin for each effect it
 * keeps, honouring the uid filter. check_plugin starts rack-mode hosts through RackSession: a mono
 * rack first, then a stereo rack (or a second mono rack if only mono loads). On that rack it runs
 * signals, parameters, state, reactivation and the editor, in that order. Each check appends a row
 * to a PluginChecks. When finish is called, PluginChecks adds a "plug-in log" row built by
 * HostOutput from every host's standard error and sets the verdict. check_table renders the report
 * and check_passed reads its verdict.
 */
#include "check.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "ov/version.h"
#include "platform/child_process.h"
#include "platform/process_usage.h"
#include "rig.h"

namespace ovstandin {
namespace {

// Round trips above this count as late, and a median block time above it counts as too slow for
// real time; the slot time's share is also measured against it.
constexpr double kBlockUs = 10000.0;  // one block of 480 frames at 48 kHz
// The one key every request uses, because each rack here holds a single slot.
constexpr std::uint32_t kKey = 1;
// Every signal is given this frame as `at`; the impulse check measures its delay from this frame.
constexpr std::uint64_t kImpulseFrame = 4800;  // ten blocks in, after the plug-in settled

// Fractional milliseconds on the steady clock, so that deadlines are not shifted by wall-clock
// changes.
double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Every call passes three doubles, and patterns with fewer conversions ignore the rest (for
// example "%g" with one value). snprintf cuts the text at 159 characters.
std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// Gives an empty string when the key is missing or its value is not a string, so a reply without
// "error" adds nothing to a figure.
std::string text_of(const ov::Json& value, const char* key) {
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only unsigned integer values are read; a missing, negative or non-integer value gives 0.
std::uint64_t count_of(const ov::Json& value, const char* key) {
    auto it = value.find(key);
    return it != value.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// Only `text` is lowered, so `prefix` must already be lower case, as "internal:" is.
bool starts_with_ignoring_case(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// The non-empty lines of a program's output, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
    // Splits on '\n' and drops a trailing '\r', so CRLF output works; a last line without a
    // newline is still kept. For example, "a\r\n\nb" gives {"a", "b"}.
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

// Declared here because HostOutput::add_row writes into a PluginChecks, which is defined after
// HostOutput.
class PluginChecks;

// What the hosts of one plug-in's check wrote on standard error: the lines of the plug-in log
// ("ov-pluginhost: <severity> from "<name>": <message>", and the count of those not shown),
// and any other output.
class HostOutput {
public:
    // Only lines that begin with this prefix can be plug-in log lines; every other line is other
    // output.
    static constexpr std::string_view kPrefix = "ov-pluginhost: ";
    // Caps both stored line lists, and also the scan output that run_check keeps.
    static constexpr std::size_t kKeptLines = 100;

    // Called once for each host of the check, so the counts add up over all of that plug-in's
    // hosts.
    void add(const std::string& text) {
        for (const std::string& line : lines_of(text)) take(line);
    }

    // The row: "ok" when the plug-in logged nothing worse than warnings, "warn" when it says
    // the host or the plug-in itself misbehaved, or logged errors.
    void add_row(PluginChecks& checks) const;

private:
    // A prefixed line that contains ` from "` is counted under the text before it, used as its
    // severity. For example, `ov-pluginhost: error from "Foo": bad` counts one "error" and stores
    // `from "Foo": bad` as the first error. A line that reads "N more plug-in log messages not
    // shown" adds N. Any other line, prefixed ones included, is other output.
    void take(const std::string& line) {
        if (line.rfind(kPrefix, 0) == 0) {
            const std::string rest = line.substr(kPrefix.size());
            const auto from = rest.find(" from \"");
            if (from != std::string::npos) {
                const std::string severity = rest.substr(0, from);
                ++counts_[severity];
                // from + 1 skips the space, so the stored text begins with `from "`. Only the
                // first message of each severity is kept.
                if (first_.find(severity) == first_.end()) first_[severity] = rest.substr(from + 1);
                keep(logged_, line);
                return;
            }
            const auto more = rest.find(" more plug-in log messages not shown");
            if (more != std::string::npos) {
                // strtoull reads the leading number; text that is not a number adds 0.
                not_shown_ += std::strtoull(rest.substr(0, more).c_str(), nullptr, 10);
                return;
            }
        }
        // Counted even after the kept list is full, so the total in the details stays exact.
        ++other_count_;
        keep(other_, line);
    }
    // Lines beyond kKeptLines are dropped from the list, but take() has already counted them.
    static void keep(std::vector<std::string>& lines, const std::string& line) {
        if (lines.size() < kKeptLines) lines.push_back(line);
    }

    // Keyed by any severity text found, but only the five severities that add_row names are
    // reported.
    std::map<std::string, std::uint64_t> counts_;
    std::map<std::string, std::string> first_;  // per severity: `from "<name>": <message>`
    std::uint64_t not_shown_ = 0;
    std::uint64_t other_count_ = 0;
    std::vector<std::string> logged_;
    std::vector<std::string> other_;
};

// One plug-in's rows, and whether a fault already ends its check.
class PluginChecks {
public:
    // The report starts with an empty "checks" array. finish later adds "verdict" and "reason".
    PluginChecks(std::string name, std::string kind, std::string uid)
        : report_{{"name", std::move(name)}, {"kind", std::move(kind)}, {"uid", std::move(uid)},
                  {"checks", ov::Json::array()}} {}

    // Appends one row. The first "fail" sets the reason to "check: figure" and later fails keep
    // it. A "warn" marks the plug-in as warned. "ok" and "skip" only append.
    void add(const std::string& check, const std::string& mark, const std::string& figure,
             ov::Json details = ov::Json::object()) {
        report_["checks"].push_back({{"check", check}, {"mark", mark}, {"figure", figure}, {"details", details}});
        if (mark == "fail" && reason_.empty()) reason_ = check + ": " + figure;
        if (mark == "warn") warned_ = true;
    }
    bool failed() const { return !reason_.empty(); }

    // The standard error of one of the check's hosts, once it has ended.
    void note_host_output(const std::string& text) {
        host_output_.add(text);
        hosts_ran_ = true;
    }

    // The log row is added before the verdict, so a "warn" in that row can turn "works" into
    // "works with warnings". The verdict order is fails, then warnings, then works. The report is
    // moved out, so finish is meant to be called once.
    ov::Json finish() {
        if (hosts_ran_) host_output_.add_row(*this);
        report_["verdict"] = failed() ? "fails" : warned_ ? "works with warnings" : "works";
        report_["reason"] = failed() ? ov::Json(reason_) : ov::Json(nullptr);
        return std::move(report_);
    }

private:
    ov::Json report_;
    std::string reason_;
    bool warned_ = false;
    HostOutput host_output_;
    bool hosts_ran_ = false;
};

// The figure lists nonzero counts from most to least serious, then the first message of the most
// serious one. For example, 2 errors and 1 warning give "2 error, 1 warning; first from "X": …"
// with mark warn. Warnings alone leave the mark at ok.
void HostOutput::add_row(PluginChecks& checks) const {
    auto count = [&](const char* severity) {
        const auto found = counts_.find(severity);
        return found != counts_.end() ? found->second : std::uint64_t{0};
    };
    ov::Json details = {{"hostMisbehaving", count("host-misbehaving")},
                        {"pluginMisbehaving", count("plugin-misbehaving")},
                        {"fatal", count("fatal")},
                        {"error", count("error")},
                        {"warning", count("warning")},
                        {"notShown", not_shown_},
                        {"lines", logged_},
                        {"otherOutputLines", other_count_},
                        {"otherOutput", other_}};
    std::string figure;
    std::string first;
    for (const char* severity : {"host-misbehaving", "plugin-misbehaving", "fatal", "error", "warning"}) {
        const std::uint64_t n = count(severity);
        if (n == 0) continue;
        if (!figure.empty()) figure += ", ";
        figure += std::to_string(n) + " " + severity;
        // A nonzero count means take() stored a first message for that severity, so at() finds
        // one.
        if (first.empty()) first = "; first " + first_.at(severity);
    }
    // Messages that were not shown appear in the figure but do not change the mark.
    if (not_shown_ > 0) figure += (figure.empty() ? "" : ", ") + std::to_string(not_shown_) + " more not shown";
    const bool faults = count("host-misbehaving") + count("plugin-misbehaving") + count("fatal") + count("error") > 0;
    if (figure.empty()) figure = "nothing about the host or itself";
    checks.add("plug-in log", faults ? "warn" : "ok", figure + first, details);
}

// A scan of the target in a host process of its own.
struct ScanResult {
    // Holds a value only when an "OVP " line parsed as a JSON object and the host then exited with
    // code 0.
    std::optional<ov::Json> report;  // the scan line's value
    std::string failure;             // set when there is no usable report
    // Time until the report line came or reading stopped; the wait for the exit is not included.
    double ms = 0;
    std::string host_output;         // the host's standard error
};

// Starts the host with "scan <target>" and reads its standard output until the first "OVP " line
// whose rest is a JSON object. Other lines are skipped. The same scan_timeout_ms deadline covers
// the reading and the wait for exit. A host still running at the deadline is killed and reported
// as hanging. An exit without a report counts as a crash. A report followed by a nonzero exit is
// discarded.
ScanResult run_scan(const CheckOptions& options, const ovplat::ChildEnvironment& environment) {
    ScanResult result;
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    auto child = ovplat::ChildProcess::start(options.host_program, {"scan", options.target}, environment, error);
    if (!child) {
        result.failure = "could not start " + options.host_program + ": " + error;
        return result;
    }
    const double deadline = static_cast<double>(options.scan_timeout_ms);
    for (std::string line;;) {
        const double left = deadline - elapsed_ms(started);
        if (left <= 0) break;
        // The + 1 keeps a remainder below 1 ms from rounding down to a zero wait; for example, 0.4
        // ms left waits 1 ms.
        auto got = child->read_line(line, static_cast<std::uint32_t>(left) + 1);
        // Any result other than a line ends the reading; the exit wait below then decides the
        // outcome.
        if (got != ovplat::ChildProcess::ReadResult::line) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("OVP ", 0) != 0) continue;
        auto parsed = ov::parse_json(std::string_view(line).substr(4));
        if (parsed.value && parsed.value->is_object()) {
            result.report = std::move(parsed.value);
            break;
        }
    }
    result.ms = elapsed_ms(started);
    const double left = deadline - elapsed_ms(started);
    // Waits with whatever time is left, and with 0 once the deadline has passed.
    const auto code = child->wait(left > 0 ? static_cast<std::uint32_t>(left) + 1 : 0);
    // After an exit, the host's error output gets up to 2000 ms to be collected; a host that is
    // still running gives only what is already there.
    result.host_output = child->error_output(code ? 2000 : 0);
    if (!code) {
        // Without an exit code the host is still running, so it is killed and any report already
        // read is dropped.
        child->kill();
        result.report.reset();
        result.failure = format("the scan did not finish within %.0f s (the plug-in hangs while loading?)",
                                options.scan_timeout_ms / 1000.0);
    } else if (!result.report) {
        result.failure = "the host ended with exit code " + std::to_string(*code) +
                         " without a report (the plug-in crashed the scan)";
    } else if (*code != 0) {
        result.failure = "the host reported, then ended with exit code " + std::to_string(*code);
        result.report.reset();
    }
    return result;
}

// One rack-mode host with the plug-in in slot kKey.
class RackSession {
public:
    // Keeps references to the options and the environment, so both must outlive the session. The
    // channel count is passed both to the host's arguments and to the mapping.
    RackSession(const CheckOptions& options, const ovplat::ChildEnvironment& environment, unsigned channels)
        : options_(options), environment_(environment), channels_(channels) {}

    // Starts the host and waits for "ready"; the failure text otherwise.
    std::string start() {
        RigOptions rig_options;
        rig_options.host_program = options_.host_program;
        rig_options.channels_arg = std::to_string(channels_);
        rig_options.mapping_channels = channels_;
        rig_options.environment = environment_;
        std::string error;
        rig_ = Rig::start(rig_options, error);
        if (!rig_) return error;
        // ended() adds the exit code when the host is already gone, which tells a crash apart from
        // a silent host.
        if (!rig_->wait_event("ready", options_.load_timeout_ms)) return "the host did not report ready" + ended();
        return {};
    }

    // Sends a request and gives the reply, or nothing with `failure` set.
    std::optional<ov::Json> ask(ov::Json request, std::string& failure, std::uint32_t timeout_ms = 15000) {
        auto reply = rig_->request(std::move(request), timeout_ms);
        if (!reply) {
            failure = format("no reply within %.0f s", timeout_ms / 1000.0) + ended();
            const std::int32_t calling = rig_->mapping().i32(field::callSlotKey);
            if (calling >= 0) failure += " (the host is still inside a call into slot " + std::to_string(calling) + ")";
        }
        return reply;
    }

    // ", the host ended with exit code N" once it is gone; empty while it runs.
    std::string ended() {
        // The first exit seen is cached, so later calls do not poll the host again. wait_exit(0)
        // only checks whether the host has already exited.
        if (exit_code_) return ", the host ended with exit code " + std::to_string(*exit_code_);
        if (auto code = rig_->wait_exit(0)) {
            exit_code_ = code;
            return ended();
        }
        return {};
    }
    // Being alive simply means ended() has nothing to report yet.
    bool alive() { return ended().empty(); }

    // Quits the host; a host that does not go within 5 s is killed and that is the failure.
    std::string quit() {
        // Does nothing for a session that never started or whose host already ended, so quitting
        // twice is harmless.
        if (!rig_ || !alive()) return {};
        rig_->send(ov::Json{{"cmd", "quit"}});
        if (rig_->wait_exit(5000)) return {};
        rig_->kill_host();
        return "the host did not quit within 5 s and was killed";
    }

    Rig& rig() { return *rig_; }
    unsigned channels() const { return channels_; }

    // Everything the host wrote on its standard error (waiting for the rest once it ended).
    std::string host_output() {
        if (!rig_) return {};
        // Waits up to 2000 ms for the remaining output only once the host has ended; a live host
        // gives what has arrived so far.
        return rig_->error_output(alive() ? 0 : 2000);
    }

private:
    const CheckOptions& options_;
    const ovplat::ChildEnvironment& environment_;
    unsigned channels_;
    // Null until start succeeds.
    std::unique_ptr<Rig> rig_;
    // Set the first time the host is seen to have ended.
    std::optional<int> exit_code_;
};

// Copies kind, path and uid from the scan entry. A saved state is added only when one is given, as
// check_state does when it loads into a second rack.
ov::Json slot_spec(const ov::Json& entry, const ov::Json& state = nullptr) {
    ov::Json slot = {{"key", kKey}, {"kind", entry["kind"]}, {"path", entry["path"]}, {"uid", entry["uid"]}};
    if (!state.is_null()) slot["state"] = state;
    return slot;
}

// The first slot result of a "setRack" reply; null when there is none.
ov::Json first_slot(const ov::Json& reply) {
    auto result = reply.find("result");
    // A failed reply also gives null, so callers only need to test for an object.
    if (!reply.value("ok", false) || result == reply.end() || !result->is_array() || result->empty()) return nullptr;
    return (*result)[0];
}

// A member of an object, or null.
const ov::Json& member(const ov::Json& object, const char* key) {
    // A shared static null is returned for a non-object or a missing key, so calls can be chained,
    // as in member(member(reply, "result"), "value").
    static const ov::Json none;
    if (!object.is_object()) return none;
    auto it = object.find(key);
    return it != object.end() ? *it : none;
}

// The request carries the whole rack, here a single slot; sending it again to a running host
// replaces the rack.
ov::Json set_rack(const ov::Json& slot) { return {{"cmd", "setRack"}, {"slots", ov::Json::array({slot})}}; }

// Loads the plug-in into the session's rack; the slot result, or nothing with the row written.
std::optional<ov::Json> load(RackSession& session, const ov::Json& entry, PluginChecks& checks, const std::string& row,
                             const CheckOptions& options) {
    // Each failure below writes a fail row under `row` and returns nothing. The session may be
    // left started, and the caller quits it.
    if (std::string failure = session.start(); !failure.empty()) {
        checks.add(row, "fail", "the rack host did not start: " + failure);
        return std::nullopt;
    }
    std::string failure;
    auto reply = session.ask(set_rack(slot_spec(entry)), failure, options.load_timeout_ms);
    if (!reply) {
        checks.add(row, "fail", "loading: " + failure);
        return std::nullopt;
    }
    if (!reply->value("ok", false)) {
        checks.add(row, "fail", "setRack failed: " + text_of(*reply, "error"));
        return std::nullopt;
    }
    const ov::Json slot = first_slot(*reply);
    if (!slot.is_object()) {
        checks.add(row, "fail", "setRack gave no slot result");
        return std::nullopt;
    }
    if (!slot.value("ok", false)) {
        checks.add(row, "fail", text_of(slot, "error"), slot);
        return std::nullopt;
    }
    const std::string adapt = text_of(slot, "adapt");
    // The ok row shows the slot's figures, for example `2 in / 2 out, adapt "…", latency 64, 12
    // parameters, editor`, and carries the whole slot result as details.
    checks.add(row, "ok",
               std::to_string(count_of(slot, "inputs")) + " in / " + std::to_string(count_of(slot, "outputs")) +
                   " out, adapt \"" + adapt + "\", latency " + std::to_string(count_of(slot, "latency")) + ", " +
                   std::to_string(count_of(slot, "params")) + " parameters" +
                   (slot.value("hasEditor", false) ? ", editor" : ""),
               slot);
    return slot;
}

struct SignalOutcome {
    bool answered = false;  // at least one block came back
    // True when no block came back at all; check_plugin then skips the remaining checks.
    bool all_missed = false;
};

// Streams one test signal through the rack and writes its row.
SignalOutcome check_signal(RackSession& session, const std::string& name, Signal signal, std::uint64_t blocks,
                           std::uint32_t reported_latency, PluginChecks& checks) {
    // Blocks are paced 10 ms apart, and each one is given up after 1 s. The output is kept so that
    // samples and the impulse can be inspected.
    BlockPlan plan;
    plan.count = blocks;
    plan.pace_us = 10000;
    plan.block_timeout_ms = 1000;
    plan.keep_output = true;
    plan.signal = signal;
    const BlockRun run = session.rig().run_blocks(plan);
    const SignalOutcome outcome{run.received > 0, run.received == 0};

    std::uint64_t late = 0, non_finite = 0;
    // Round trips longer than one block make the run only a warning when nothing worse happened.
    for (double trip : run.round_trip_us)
        if (trip > kBlockUs) ++late;
    double peak = 0;
    std::size_t peak_at = 0;
    for (const auto& channel : run.output)
        for (std::size_t i = 0; i < channel.size(); ++i) {
            if (!std::isfinite(channel[i])) {
                ++non_finite;
                continue;
            }
            // NaN and infinity are counted on every channel, but the peak is taken from the first
            // channel only, chosen by comparing addresses.
            if (std::fabs(channel[i]) > peak && &channel == &run.output.front()) {
                peak = std::fabs(channel[i]);
                peak_at = i;
            }
        }
    const auto trips = percentiles(run.round_trip_us);
    // Block times are copied into a vector of doubles before being passed to percentiles.
    std::vector<double> block_times(run.block_time_us.begin(), run.block_time_us.end());
    const auto block = percentiles(block_times);
    // Slot index 0 is the rack's only slot. Its time divided by the block length is the share; for
    // example, 2500 us gives 0.25.
    const std::uint32_t slot_us = session.rig().mapping().slot_time_us(0);
    ov::Json details = {{"blocks", run.published},       {"answered", run.received},
                        {"missed", run.missed},          {"late", late},
                        {"nonFinite", non_finite},       {"roundTripUs", {{"median", trips.median}, {"p99", trips.p99}, {"max", trips.max}}},
                        {"blockTimeUs", {{"median", block.median}, {"max", block.max}}},
                        {"slotTimeUs", slot_us},         {"share", slot_us / kBlockUs},
                        {"peak", peak}};

    // A host that stopped answering (dead, or stuck inside the plug-in a second after the last
    // block) fails; one that skipped a few blocks but kept answering only fell behind.
    const std::int32_t busy = session.rig().mapping().i32(field::audioSlotKey);
    const std::string ended = session.ended();
    std::string mark = "ok";
    std::string figure;
    // The slow-block test comes first and needs at least one answer; for example, a median of
    // 12000 us reads "12000 us per block (120 % of the 10 ms block)".
    if (run.received > 0 && block.median > kBlockUs) {
        mark = "fail";
        figure = format("too slow for real time: %.0f us per block (%.0f %% of the 10 ms block)", block.median,
                        100.0 * block.median / kBlockUs);
    } else if (run.missed > 0 && (run.received == 0 || busy >= 0 || !ended.empty())) {
        mark = "fail";
        figure = std::to_string(run.missed) + " of " + std::to_string(run.published) + " blocks not answered";
        if (!ended.empty())
            figure += ended;
        else if (busy >= 0)
            figure += " (the audio thread is stuck in slot " + std::to_string(busy) + ")";
    } else if (non_finite > 0) {
        mark = "fail";
        figure = std::to_string(non_finite) + " output samples are NaN or infinite";
    } else {
        // For example: "200 blocks answered, finite; slot 2500 us = 25.0 % of 10 ms".
        figure = std::to_string(run.received) + " blocks answered, finite; " +
                 format("slot %.0f us = %.1f %% of 10 ms", slot_us, 100.0 * slot_us / kBlockUs);
        if (late > 0 || run.missed > 0) {
            mark = "warn";
            if (late > 0)
                figure += "; " + std::to_string(late) + " answered late" + format(" (slowest %.1f ms)", trips.max / 1000.0);
            if (run.missed > 0) figure += "; " + std::to_string(run.missed) + " skipped (the host fell behind)";
        }
    }
    // Also applies after a warning, and can turn ok into warn. With a reported latency of 64, an
    // impulse at frame 4800 should peak at 4864, which gives a delay of 64 and so a match.
    if (mark != "fail" && signal.kind == Signal::Kind::impulse) {
        // A peak below 1e-6 on the first channel counts as no impulse coming out.
        if (peak < 1e-6) {
            mark = "warn";
            figure += "; no impulse came out";
        } else {
            const std::int64_t delay = static_cast<std::int64_t>(peak_at) - static_cast<std::int64_t>(signal.at);
            details["impulseDelay"] = delay;
            details["reportedLatency"] = reported_latency;
            figure += "; impulse delay " + std::to_string(delay);
            if (delay == static_cast<std::int64_t>(reported_latency)) {
                figure += " = reported latency";
            } else {
                mark = "warn";
                figure += " but reported latency " + std::to_string(reported_latency);
            }
        }
    }
    checks.add(name, mark, figure, details);
    return outcome;
}

// Whether a stepped parameter's value reads back as the step nearest to what was set.
bool reads_back(double set, double got, std::int64_t steps) {
    // With steps, the target is rounded to the nearest step. A read-back passes within 1e-4 of
    // that target, or within half a step of the value that was set. For example, with 4 steps,
    // setting 0.3 expects 0.25. Without steps, only the 1e-4 tolerance around the set value
    // applies.
    double want = set;
    if (steps > 0) want = std::round(set * static_cast<double>(steps)) / static_cast<double>(steps);
    return std::fabs(got - want) <= 1e-4 || (steps > 0 && std::fabs(got - set) <= 0.5 / static_cast<double>(steps));
}

// Every automatable, writable parameter set to 0, 0.5 and 1 and back while audio runs.
void check_parameters(RackSession& session, PluginChecks& checks) {
    // Lists the parameters, then starts noise on its own thread and sets each automatable,
    // writable parameter to 0, 0.5, 1 and finally back to its own value. It compares each value
    // read back, then lists the parameters again to count those not back where they were. The
    // audio runs for at least 200 ms in total.
    std::string failure;
    auto listed = session.ask({{"cmd", "params"}, {"key", kKey}}, failure);
    if (!listed || !listed->value("ok", false) || !member(*listed, "result").is_array()) {
        checks.add("parameters", "fail", listed ? "params failed: " + text_of(*listed, "error") : failure);
        return;
    }
    std::atomic<bool> stop{false};
    BlockPlan plan;
    // Only an upper bound; the stop flag ends the run once the changes are done.
    plan.count = 1000000;
    plan.pace_us = 10000;
    plan.block_timeout_ms = 1000;
    plan.keep_output = true;
    plan.stop = &stop;
    plan.signal.kind = Signal::Kind::noise;
    BlockRun run;
    const double run_started_ms = session.rig().now_ms();
    // Nothing returns between this thread's start and the join below, so `run`, `plan` and `stop`
    // outlive it. `run` is read only after the join.
    std::thread audio([&] { run = session.rig().run_blocks(plan); });

    std::uint64_t tried = 0, set_count = 0;
    ov::Json differences = ov::Json::array();
    std::string error;
    for (const ov::Json& param : (*listed)["result"]) {
        if (!param.value("automatable", false) || param.value("readOnly", false)) continue;
        ++tried;
        // An entry without an id is addressed as parameter 0.
        const auto id = param.value("id", std::uint64_t{0});
        const std::int64_t steps = param.value("steps", std::int64_t{0});
        const ov::Json& original = member(param, "value");
        std::vector<double> values = {0.0, 0.5, 1.0};
        // The original value goes last, so that each parameter should end where it started; the
        // second listing checks this.
        if (original.is_number()) values.push_back(original.get<double>());
        for (double value : values) {
            // The first setParam that fails stops the whole loop, the outer one included at the
            // `error` test.
            auto reply = session.ask({{"cmd", "setParam"}, {"key", kKey}, {"param", id}, {"value", value}}, failure);
            if (!reply) {
                error = "setParam " + std::to_string(id) + ": " + failure;
                break;
            }
            if (!reply->value("ok", false)) {
                error = "setParam " + std::to_string(id) + " to " + format("%g", value) + ": " + text_of(*reply, "error");
                break;
            }
            ++set_count;
            // A few milliseconds apart, so that the values reach the plug-in in different blocks.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The value comes from the reply's "result"; a missing or non-numeric value counts as
            // a difference.
            const ov::Json& got = member(member(*reply, "result"), "value");
            if (!got.is_number() || !reads_back(value, got.get<double>(), steps))
                differences.push_back({{"id", id}, {"name", text_of(param, "name")}, {"set", value}, {"got", got}});
        }
        if (!error.empty()) break;
    }
    // The values as the plug-in lists them afterwards: each back where it was.
    std::uint64_t not_restored = 0;
    if (error.empty()) {
        // Each listed parameter is matched to its earlier entry by id, and only automatable,
        // writable ones that had a number count. A missing or differing value afterwards counts as
        // not restored.
        auto after = session.ask({{"cmd", "params"}, {"key", kKey}}, failure);
        if (after && after->value("ok", false))
            for (const ov::Json& param : (*after)["result"])
                for (const ov::Json& before : (*listed)["result"]) {
                    const ov::Json& was = member(before, "value");
                    const ov::Json& now = member(param, "value");
                    if (member(before, "id") == member(param, "id") && before.value("automatable", false) &&
                        !before.value("readOnly", false) && was.is_number() &&
                        (!now.is_number() ||
                         !reads_back(was.get<double>(), now.get<double>(), before.value("steps", std::int64_t{0}))))
                        ++not_restored;
                }
    }
    // At least a fifth of a second of audio around the changes.
    while (run_started_ms + 200 > session.rig().now_ms()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The audio thread is stopped only after the minimum stretch and all the requests, then joined
    // before `run` is read.
    stop = true;
    audio.join();

    std::uint64_t non_finite = 0;
    for (const auto& channel : run.output)
        for (float x : channel)
            if (!std::isfinite(x)) ++non_finite;
    ov::Json details = {{"automatable", tried},        {"valuesSet", set_count},  {"differences", differences},
                        {"notRestored", not_restored}, {"blocks", run.published}, {"missed", run.missed},
                        {"nonFinite", non_finite}};
    // Order of outcomes: a failed request, then lost blocks or NaN, then no parameter to try, then
    // ok or warn.
    if (!error.empty()) {
        checks.add("parameters", "fail", error + session.ended(), details);
    } else if ((run.missed > 0 && (run.received == 0 || !session.alive())) || non_finite > 0) {
        checks.add("parameters", "fail",
                   std::to_string(run.missed) + " blocks not answered and " + std::to_string(non_finite) +
                       " samples NaN or infinite while parameters changed" + session.ended(),
                   details);
    } else if (tried == 0) {
        checks.add("parameters", "skip", "no automatable parameter", details);
    } else {
        std::string figure = std::to_string(tried) + " automatable, " + std::to_string(set_count) + " values set while " +
                             std::to_string(run.received) + " blocks ran";
        if (run.missed > 0) figure += ", " + std::to_string(run.missed) + " blocks skipped (the host fell behind)";
        if (differences.empty() && not_restored == 0 && run.missed == 0) {
            checks.add("parameters", "ok", figure + ", all read back", details);
        } else {
            if (!differences.empty() || not_restored > 0)
                figure += "; " + std::to_string(differences.size()) + " read back differently";
            if (!differences.empty()) {
                const ov::Json& first = differences[0];
                figure += " (\"" + text_of(first, "name") + "\" set " + format("%g", first["set"].get<double>()) +
                          ", read " + ov::to_compact_json(first["got"]) + ")";
            }
            if (not_restored > 0) figure += ", " + std::to_string(not_restored) + " not back at their value";
            checks.add("parameters", "warn", figure, details);
        }
    }
}

// A note of the first difference between two base64 state texts.
std::string state_difference(const std::string& first, const std::string& second) {
    // Counts the common leading characters; for example, "abcd" against "abXd" gives character 2.
    std::size_t at = 0;
    while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
    return "the state differs after a reload: " + std::to_string(first.size()) + " then " +
           std::to_string(second.size()) + " base64 characters, first difference at character " + std::to_string(at);
}

// Save, load into a new rack, save again.
void check_state(RackSession& session, const ov::Json& entry, const CheckOptions& options,
                 const ovplat::ChildEnvironment& environment, PluginChecks& checks) {
    // Saves the state from the running host, loads it into a fresh host with the same channel
    // count, saves it again and compares the two base64 texts. The second host's error output also
    // goes into the plug-in log row.
    std::string failure;
    auto saved = session.ask({{"cmd", "getState"}, {"key", kKey}}, failure);
    if (!saved) {
        checks.add("state", "fail", "getState: " + failure);
        return;
    }
    if (!saved->value("ok", false)) {
        const std::string error = text_of(*saved, "error");
        // A plug-in without state of its own has nothing to lose; one whose saving fails does.
        if (error == "this plugin saves no state")
            checks.add("state", "skip", "the plug-in keeps no state (" + error + ")");
        else
            checks.add("state", "fail", "could not save its state: " + error);
        return;
    }
    const std::string first = text_of(member(*saved, "result"), "state");

    RackSession second(options, environment, session.channels());
    if (std::string failed = second.start(); !failed.empty()) {
        checks.add("state", "fail", "a second rack host did not start: " + failed);
        return;
    }
    auto loaded = second.ask(set_rack(slot_spec(entry, first)), failure, options.load_timeout_ms);
    const ov::Json slot = loaded ? first_slot(*loaded) : ov::Json(nullptr);
    // A slot result that carries any non-null "error" fails, even when its "ok" is true.
    if (!loaded || !slot.value("ok", false) || !member(slot, "error").is_null()) {
        checks.add("state", "fail",
                   "loading with the saved state: " +
                       (!loaded ? failure : slot.is_object() ? text_of(slot, "error") : text_of(*loaded, "error")));
        second.quit();
        checks.note_host_output(second.host_output());
        return;
    }
    auto again = second.ask({{"cmd", "getState"}, {"key", kKey}}, failure);
    // The second host is quit before the comparison, because only the state text is still needed.
    second.quit();
    checks.note_host_output(second.host_output());
    if (!again || !again->value("ok", false)) {
        checks.add("state", "fail", "saving after the reload: " + (again ? text_of(*again, "error") : failure));
        return;
    }
    const std::string second_state = text_of(member(*again, "result"), "state");
    // Every 4 base64 characters hold 3 bytes, less one per '=' of padding; for example, 8
    // characters ending in one '=' give 5 bytes. This is used only in the ok figure.
    const std::size_t bytes = first.size() / 4 * 3 - (first.ends_with("==") ? 2 : first.ends_with("=") ? 1 : 0);
    ov::Json details = {{"first", first.size()}, {"second", second_state.size()}};
    if (first == second_state)
        checks.add("state", "ok", "saved, loaded into a new rack, saved again: equal bytes (" + std::to_string(bytes) + " bytes)",
                   details);
    else
        checks.add("state", "warn", state_difference(first, second_state), details);
}

// The rack is taken back and installed again (what every rack change does), then audio flows.
void check_reactivation(RackSession& session, const ov::Json& entry, std::uint32_t latency, PluginChecks& checks) {
    // Sends the same one-slot rack to the running host again, then streams 30 blocks of a
    // default-constructed Signal under the row "reactivation".
    std::string failure;
    auto reply = session.ask(set_rack(slot_spec(entry)), failure);
    if (!reply || !reply->value("ok", false)) {
        checks.add("reactivation", "fail", reply ? text_of(*reply, "error") : failure);
        return;
    }
    Signal noise;
    check_signal(session, "reactivation", noise, 30, latency, checks);
}

void check_editor(RackSession& session, const ov::Json& slot, const CheckOptions& options, PluginChecks& checks) {
    // Skip reasons are checked in order: no editor of its own, not asked for, then no display.
    if (!slot.value("hasEditor", false)) {
        checks.add("editor", "skip", "no window of its own");
        return;
    }
    if (!options.editor) {
        checks.add("editor", "skip", "not asked for");
        return;
    }
    if (!ovplat::display_available()) {
        checks.add("editor", "skip", "no display");
        return;
    }
    std::string failure;
    auto opened = session.ask({{"cmd", "editor"}, {"key", kKey}}, failure);
    if (!opened || !opened->value("ok", false)) {
        const std::string error = opened ? text_of(*opened, "error") : failure;
        // The host's own window failed before the plug-in was asked: no display here.
        if (error.rfind("could not create the plugin window", 0) == 0)
            checks.add("editor", "skip", "no display: " + error);
        else
            checks.add("editor", "fail", "opening: " + error);
        return;
    }
    const ov::Json size = member(*opened, "result");
    // collect(500) runs between opening and closing the editor.
    session.rig().collect(500);
    auto closed = session.ask({{"cmd", "editor"}, {"key", kKey}, {"open", false}}, failure);
    if (!closed || !closed->value("ok", false)) {
        checks.add("editor", "fail", "closing: " + (closed ? text_of(*closed, "error") : failure));
        return;
    }
    checks.add("editor", "ok",
               "opened at " + std::to_string(count_of(size, "width")) + " x " + std::to_string(count_of(size, "height")) +
                   ", closed",
               size);
}

// Mono rack: load, 20 blocks, quit. Stereo rack: load, or a second mono load if only mono worked.
// Then four signals, parameters, state, reactivation and the editor, each run only while the host
// lives. Every return goes through `finish`, so the last host is quit and its output counted.
ov::Json check_plugin(const ov::Json& entry, const CheckOptions& options, const ovplat::ChildEnvironment& environment) {
    PluginChecks checks(text_of(entry, "name"), text_of(entry, "kind"), text_of(entry, "uid"));
    const std::string label = "\"" + text_of(entry, "name") + "\"";
    auto progress = [&](const std::string& what) {
        if (options.progress) options.progress(label + ": " + what);
    };
    // At least 20 blocks, 100 per second asked for; for example, 2.5 s gives 250 blocks and 0.1 s
    // gives 20.
    const std::uint64_t blocks = std::max<std::uint64_t>(20, static_cast<std::uint64_t>(options.signal_seconds * 100.0));

    // The mono rack: loading and a short stretch of noise.
    progress("mono rack");
    RackSession mono(options, environment, 1);
    std::optional<ov::Json> mono_slot = load(mono, entry, checks, "load mono", options);
    if (mono_slot) {
        Signal noise;
        // The mono noise always runs 20 blocks, whatever signal_seconds says.
        check_signal(mono, "mono noise", noise, 20, static_cast<std::uint32_t>(count_of(*mono_slot, "latency")), checks);
    }
    if (std::string failed = mono.quit(); !failed.empty()) checks.add("mono quit", "fail", failed);
    checks.note_host_output(mono.host_output());

    // The stereo rack: everything else.
    progress("stereo rack");
    auto stereo = std::make_unique<RackSession>(options, environment, 2);
    std::optional<ov::Json> slot = load(*stereo, entry, checks, "load stereo", options);
    RackSession* session = stereo.get();
    std::unique_ptr<RackSession> fallback;
    // A retry in mono makes sense only when mono loaded before. The stereo host is quit and its
    // output noted before the new host starts.
    if (!slot && mono_slot) {
        stereo->quit();
        checks.note_host_output(stereo->host_output());
        fallback = std::make_unique<RackSession>(options, environment, 1);
        slot = load(*fallback, entry, checks, "load mono again", options);
        session = fallback.get();
    }
    // What the host of the checks that follow wrote, once it has ended.
    auto finish = [&] {
        // Returns at once when the host has already quit or ended, as it has after the quit near
        // the end.
        session->quit();
        checks.note_host_output(session->host_output());
        return checks.finish();
    };
    if (!slot) return finish();

    const auto latency = static_cast<std::uint32_t>(count_of(*slot, "latency"));
    struct Step {
        const char* name;
        Signal::Kind kind;
    };
    for (const Step& step : {Step{"silence", Signal::Kind::silence}, Step{"impulse", Signal::Kind::impulse},
                             Step{"noise", Signal::Kind::noise}, Step{"sine", Signal::Kind::sine}}) {
        progress(step.name);
        Signal signal;
        signal.kind = step.kind;
        signal.at = kImpulseFrame;
        signal.frequency = 1000.0;
        const SignalOutcome outcome = check_signal(*session, step.name, signal, blocks, latency, checks);
        // A run with no answers, or a dead host, makes the later signals pointless, so they are
        // skipped with one row.
        if (outcome.all_missed || !session->alive()) {
            checks.add("remaining checks", "skip", "after the failure above");
            return finish();
        }
    }
    progress("parameters");
    check_parameters(*session, checks);
    progress("state");
    // Each later check tests alive() again, because the one before may have ended the host.
    if (session->alive()) check_state(*session, entry, options, environment, checks);
    progress("reactivation");
    if (session->alive()) check_reactivation(*session, entry, latency, checks);
    if (session->alive()) check_editor(*session, *slot, options, checks);
    if (!session->alive()) {
        checks.add("host", "fail", "the host ended during the checks" + session->ended());
        return finish();
    }
    // The final quit is its own row; a host that must be killed here fails the plug-in.
    if (std::string failed = session->quit(); !failed.empty())
        checks.add("quit", "fail", failed);
    else
        checks.add("quit", "ok", "the host quit");
    return finish();
}

}  // namespace

ov::Json run_check(const CheckOptions& options) {
    // Collects the scan row, one entry per checked effect, and one failing entry per effect the
    // scan skipped, then sets the overall verdict.
    ov::Json report = {{"target", options.target}, {"host", options.host_program}, {"version", OV_VERSION_TEXT},
                       {"plugins", ov::Json::array()}};
    ovplat::ChildEnvironment environment;
    // The built-in test plug-ins exist only when the host is told so.
    if (starts_with_ignoring_case(options.target, "internal:"))
        environment.set.emplace_back("OV_PLUGINHOST_INTERNAL", "1");

    if (options.progress) options.progress("scan of " + options.target);
    const ScanResult scan = run_scan(options, environment);
    ov::Json scan_row = {{"ms", scan.ms}};
    std::vector<ov::Json> entries;
    if (!scan.report) {
        scan_row["mark"] = "fail";
        scan_row["figure"] = scan.failure;
    } else if (scan.report->contains("scanError")) {
        scan_row["mark"] = "fail";
        scan_row["figure"] = "the file cannot be loaded: " + text_of(*scan.report, "scanError");
    } else {
        const ov::Json& found = member(*scan.report, "scan");
        const ov::Json& skipped = member(*scan.report, "skipped");
        scan_row["entries"] = found;
        scan_row["skipped"] = skipped;
        if (found.is_array())
            for (const auto& entry : found)
                if (options.uid.empty() || text_of(entry, "uid") == options.uid) entries.push_back(entry);
        const std::size_t skipped_count = skipped.is_array() ? skipped.size() : 0;
        // Fail with nothing to check, warn when the scan skipped some, ok otherwise. For example,
        // a uid matching none of 3 effects found fails with the uid figure.
        scan_row["mark"] = entries.empty() ? "fail" : skipped_count ? "warn" : "ok";
        if (entries.empty() && !options.uid.empty() && found.is_array() && !found.empty())
            scan_row["figure"] = "the file has no effect with the uid " + options.uid;
        if (!scan_row.contains("figure"))
            scan_row["figure"] = std::to_string(entries.size()) + " effect(s), " + std::to_string(skipped_count) +
                                 " skipped, " + format("%.0f ms", scan.ms);
        // Skipped effects become failing entries only without a uid filter, so a filtered run
        // reports just the chosen effect.
        if (skipped.is_array() && options.uid.empty())
            for (const auto& entry : skipped) {
                PluginChecks checks(text_of(entry, "name"), "", "");
                checks.add("scan", "fail", text_of(entry, "error"));
                report["plugins"].push_back(checks.finish());
            }
    }
    // What the plug-ins logged while the scan loaded them all.
    std::vector<std::string> scan_output = lines_of(scan.host_output);
    // Only the first kKeptLines lines of the scan's error output are kept.
    if (scan_output.size() > HostOutput::kKeptLines) scan_output.resize(HostOutput::kKeptLines);
    if (!scan_output.empty()) scan_row["hostOutput"] = scan_output;
    report["scan"] = scan_row;
    for (const auto& entry : entries) report["plugins"].push_back(check_plugin(entry, options, environment));

    std::size_t failing = 0;
    std::string first_reason;
    for (const auto& plugin : report["plugins"])
        if (plugin["verdict"] == "fails") {
            ++failing;
            if (first_reason.empty()) first_reason = text_of(plugin, "name") + ": " + text_of(plugin, "reason");
        }
    // The scan's figure becomes the reason only when there is no plug-in entry; otherwise any
    // failing entry decides. Warnings still give "works".
    if (scan_row["mark"] == "fail" && report["plugins"].empty()) {
        report["verdict"] = "fails";
        report["reason"] = scan_row["figure"];
    } else if (failing) {
        report["verdict"] = "fails";
        // For example: "1 of 3 plug-ins fail; first: Foo: load stereo: …".
        report["reason"] = std::to_string(failing) + " of " + std::to_string(report["plugins"].size()) +
                           " plug-ins fail; first: " + first_reason;
    } else {
        report["verdict"] = "works";
        report["reason"] = nullptr;
    }
    return report;
}

std::string check_table(const ov::Json& report) {
    std::string text;
    // The check name is padded to 18 columns and the mark to 5, inside a 64-byte buffer, so longer
    // names push the figure right.
    auto row = [&](const std::string& check, const std::string& mark, const std::string& figure) {
        char head[64];
        std::snprintf(head, sizeof head, "  %-18s %-5s ", check.c_str(), mark.c_str());
        text += head;
        text += figure;
        text += '\n';
    };
    text += "plug-in check " + text_of(report, "version") + " of " + text_of(report, "target") + "\n";
    const ov::Json& scan = report["scan"];
    row("scan", text_of(scan, "mark"), text_of(scan, "figure"));
    for (const auto& plugin : report["plugins"]) {
        text += "\n" + text_of(plugin, "name");
        // Entries made from skipped scan results have no kind, so their header is the name alone.
        if (!text_of(plugin, "kind").empty()) text += " (" + text_of(plugin, "kind") + " " + text_of(plugin, "uid") + ")";
        text += "\n";
        for (const auto& check : plugin["checks"])
            row(text_of(check, "check"), text_of(check, "mark"), text_of(check, "figure"));
        // A reason is null for plug-ins that pass, so it is appended only when it is a string.
        const std::string reason = plugin["reason"].is_string() ? ": " + text_of(plugin, "reason") : "";
        row("verdict", "", text_of(plugin, "verdict") + reason);
    }
    text += "\nverdict: " + text_of(report, "verdict");
    if (report["reason"].is_string()) text += ": " + text_of(report, "reason");
    text += "\n";
    return text;
}

// Only "works" passes. At report level the verdict is always "works" or "fails"; "works with
// warnings" occurs only per plug-in.
bool check_passed(const ov::Json& report) { return report.value("verdict", "") == "works"; }

}  // namespace ovstandin
