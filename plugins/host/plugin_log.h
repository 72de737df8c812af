#pragma once
// What plug-ins log about the host or themselves, on its way to standard error (never to
// standard output, which carries the protocol). A plug-in may log from any thread, its audio
// processing included, so posting only copies the message into a free record of a fixed ring:
// no lock, no allocation, nothing written. The main thread drains the ring and writes one line
// per message, at most a burst of lines at once and then a few per second; what is held back
// or lost to a full ring is counted and told in one line when lines are allowed again.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace ovhost {

// The severities worth a line; plain debugging and information are not posted.
enum class LogSeverity : std::uint8_t {
    warning,
    error,
    fatal,
    host_misbehaving,    // the plug-in says the host broke a rule of the format
    plugin_misbehaving,  // the plug-in says it broke one itself
};

// "warning", "error", "fatal", "host-misbehaving", "plugin-misbehaving".
std::string_view severity_word(LogSeverity severity);

class PluginLog {
public:
    static constexpr std::size_t kRecords = 64;
    static constexpr std::size_t kSourceBytes = 64;  // the plug-in's name, cut to fit
    static constexpr std::size_t kTextBytes = 400;   // the message, cut to fit
    static constexpr std::uint32_t kBurstLines = 20;
    static constexpr std::uint64_t kMsPerLine = 200;  // after a burst: five lines a second

    // Every line starts with this.
    static constexpr std::string_view kLinePrefix = "ov-pluginhost: ";

    constexpr PluginLog() = default;
    PluginLog(const PluginLog&) = delete;
    PluginLog& operator=(const PluginLog&) = delete;

    // Any thread. Copies the source name and the message (up to its first zero byte) into a
    // free record; a text too long for it is cut at a character boundary and marked with "…",
    // and control characters become spaces so that a message stays one line. False, and the
    // message counted as lost, when every record is taken.
    bool post(LogSeverity severity, std::string_view source, const char* text) noexcept;

    // One consumer at a time (a second caller meanwhile returns at once): writes every posted
    // record, oldest first, as a line without its line feed, e.g.
    // `ov-pluginhost: host-misbehaving from "Gain": process() called before activate()`,
    // invalid UTF-8 replaced. `now_ms` is a monotonic time that paces the lines.
    void drain(std::uint64_t now_ms, const std::function<void(std::string_view line)>& write);

    std::uint64_t lost() const { return lost_.load(std::memory_order_relaxed); }
    std::uint64_t held_back() const { return held_back_; }  // by the pace; consumer side

private:
    struct Record {
        // For ring position p (lap p / kRecords): 2 * lap while free, 2 * lap + 1 once filled.
        std::atomic<std::uint64_t> state{0};
        LogSeverity severity = LogSeverity::warning;
        std::uint16_t source_size = 0;
        std::uint16_t text_size = 0;
        std::array<char, kSourceBytes> source{};
        std::array<char, kTextBytes> text{};
    };

    bool take_line(std::uint64_t now_ms);

    std::array<Record, kRecords> records_{};
    std::atomic<std::uint64_t> tail_{0};  // next position a producer claims
    std::atomic<std::uint64_t> lost_{0};
    std::atomic<bool> draining_{false};
    // The consumer's.
    std::uint64_t head_ = 0;
    std::uint64_t held_back_ = 0;
    std::uint64_t untold_ = 0;      // held back or lost since the last summary line
    std::uint64_t lost_told_ = 0;   // lost messages already counted into untold_
    std::uint32_t lines_left_ = kBurstLines;
    std::uint64_t refilled_at_ms_ = 0;
};

// The process's log. Plug-in callbacks post into it; the main thread drains it.
PluginLog& plugin_log();

// Drains the process's log into standard error now (main thread). Without memory for a line,
// what is left waits for the next call.
void write_plugin_log() noexcept;

}  // namespace ovhost
