#include "plugin_log.h"

#include <algorithm>
#include <string>

#include "ov/text.h"
#include "platform/clock.h"
#include "platform/stdio.h"

namespace ovhost {

namespace {

constexpr std::string_view kCutMark = "\xE2\x80\xA6";  // "…"

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u; }

// One line per message: control characters (line feeds included) become spaces.
char printable(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value < 0x20u || value == 0x7Fu ? ' ' : byte;
}

// Copies `text` (zero-terminated) into `out`; a text longer than `out` is cut before the
// character that would not fit whole and ends with the cut mark. The size written.
template <std::size_t N>
std::uint16_t copy_cut(std::array<char, N>& out, const char* text) noexcept {
    static_assert(N > kCutMark.size() && N < 65536);
    std::size_t size = 0;
    while (size < N && text[size] != '\0') ++size;
    // When the first N bytes hold no zero, the byte after them is still part of the string
    // (a character or its terminator), so reading it is safe.
    if (size < N || text[N] == '\0') {
        for (std::size_t i = 0; i < size; ++i) out[i] = printable(text[i]);
        return static_cast<std::uint16_t>(size);
    }
    std::size_t keep = N - kCutMark.size();
    // Back to the first byte of the character that straddles the cut (a valid one has at most
    // three continuation bytes; anything longer is invalid anyway and replaced when written).
    for (int step = 0; step < 3 && keep > 0 && is_continuation(text[keep]); ++step) --keep;
    for (std::size_t i = 0; i < keep; ++i) out[i] = printable(text[i]);
    std::copy(kCutMark.begin(), kCutMark.end(), out.begin() + static_cast<std::ptrdiff_t>(keep));
    return static_cast<std::uint16_t>(keep + kCutMark.size());
}

constinit PluginLog g_plugin_log;

}  // namespace

std::string_view severity_word(LogSeverity severity) {
    switch (severity) {
        case LogSeverity::warning: return "warning";
        case LogSeverity::error: return "error";
        case LogSeverity::fatal: return "fatal";
        case LogSeverity::host_misbehaving: return "host-misbehaving";
        case LogSeverity::plugin_misbehaving: return "plugin-misbehaving";
    }
    return "warning";
}

bool PluginLog::post(LogSeverity severity, std::string_view source, const char* text) noexcept {
    std::uint64_t position = tail_.load(std::memory_order_relaxed);
    Record* record = nullptr;
    for (;;) {
        record = &records_[position % kRecords];
        const std::uint64_t free_state = 2 * (position / kRecords);
        const std::uint64_t state = record->state.load(std::memory_order_acquire);
        if (state == free_state) {
            if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
        } else if (state < free_state) {
            // The record still holds a message of the lap before, not yet written: full.
            lost_.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            position = tail_.load(std::memory_order_relaxed);  // another thread took this one
        }
    }
    record->severity = severity;
    std::size_t source_size = source.size();
    if (source_size > kSourceBytes) {
        source_size = kSourceBytes;
        for (int step = 0; step < 3 && source_size > 0 && is_continuation(source[source_size]); ++step) --source_size;
    }
    std::copy_n(source.begin(), source_size, record->source.begin());
    record->source_size = static_cast<std::uint16_t>(source_size);
    record->text_size = copy_cut(record->text, text != nullptr ? text : "");
    record->state.store(2 * (position / kRecords) + 1, std::memory_order_release);
    return true;
}

bool PluginLog::take_line(std::uint64_t now_ms) {
    if (now_ms > refilled_at_ms_) {
        const std::uint64_t earned = (now_ms - refilled_at_ms_) / kMsPerLine;
        if (earned > 0) {
            lines_left_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(kBurstLines, lines_left_ + earned));
            refilled_at_ms_ = lines_left_ == kBurstLines ? now_ms : refilled_at_ms_ + earned * kMsPerLine;
        }
    }
    if (lines_left_ == 0) return false;
    --lines_left_;
    return true;
}

void PluginLog::drain(std::uint64_t now_ms, const std::function<void(std::string_view line)>& write) {
    if (draining_.exchange(true, std::memory_order_acquire)) return;
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag.store(false, std::memory_order_release); }
    } release{draining_};
    const auto summary = [this] {
        return std::string(kLinePrefix) + std::to_string(untold_) + " more plug-in log messages not shown (too many)";
    };
    std::string line;
    for (;;) {
        Record& record = records_[head_ % kRecords];
        const std::uint64_t filled = 2 * (head_ / kRecords) + 1;
        if (record.state.load(std::memory_order_acquire) != filled) break;
        line.assign(kLinePrefix);
        line += severity_word(record.severity);
        line += " from \"";
        line += ov::text::decode_utf8_lossy(std::string_view(record.source.data(), record.source_size));
        line += "\": ";
        line += ov::text::decode_utf8_lossy(std::string_view(record.text.data(), record.text_size));
        record.state.store(filled + 1, std::memory_order_release);  // free for the next lap
        ++head_;
        if (!take_line(now_ms)) {
            ++held_back_;
            ++untold_;
            continue;
        }
        if (untold_ > 0) {
            write(summary());
            untold_ = 0;
        }
        write(line);
    }
    // Messages lost to a full ring came after those written: they are told after them.
    const std::uint64_t lost_now = lost_.load(std::memory_order_relaxed);
    untold_ += lost_now - lost_told_;
    lost_told_ = lost_now;
    if (untold_ > 0 && take_line(now_ms)) {
        write(summary());
        untold_ = 0;
    }
}

PluginLog& plugin_log() { return g_plugin_log; }

void write_plugin_log() noexcept {
    try {
        g_plugin_log.drain(ovplat::monotonic_ns() / 1000000u, [](std::string_view line) {
            std::string text(line);
            text += '\n';
            ovplat::write_stderr(text);
        });
    } catch (...) {
        // No memory for a line: the rest waits for the next call.
    }
}

}  // namespace ovhost
