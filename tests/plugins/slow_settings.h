#pragma once
// What the slow test plug-ins of both formats (vst3/slow.cpp, clap/slow.cpp) take from the
// environment, read afresh for every instance when it is created:
//   OV_TEST_SLOW_LOAD_MS      milliseconds the instance takes to initialise (CLAP init, VST3
//                             initialize), like a plug-in loading its resources
//   OV_TEST_SLOW_ACTIVATE_MS  milliseconds every activation takes (CLAP activate, VST3
//                             setActive(true))
//   OV_TEST_RESTART_EVERY_MS  the plug-in asks for a restart this long after each activation,
//                             from its processing (0 or unset: never)
// A value that is not a whole number of milliseconds (or above a minute) counts as 0. Under
// Wine the Unix environment reaches the Windows host and its plug-ins unchanged.
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace ovtestslow {

inline constexpr std::uint32_t kMaxMs = 60000;
// Both plug-ins multiply their input by this.
inline constexpr float kGain = 0.5f;

inline std::uint32_t env_ms(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr) return 0;
    std::uint32_t value = 0;
    const char* end = text + std::strlen(text);
    const auto parsed = std::from_chars(text, end, value);
    return parsed.ec == std::errc() && parsed.ptr == end && value <= kMaxMs ? value : 0;
}

struct Settings {
    std::uint32_t load_ms = env_ms("OV_TEST_SLOW_LOAD_MS");
    std::uint32_t activate_ms = env_ms("OV_TEST_SLOW_ACTIVATE_MS");
    std::uint32_t restart_every_ms = env_ms("OV_TEST_RESTART_EVERY_MS");
};

inline void pause_ms(std::uint32_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

inline std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// When the next restart is due: armed at each activation, fired once from the processing.
class RestartTimer {
public:
    explicit RestartTimer(std::uint32_t every_ms) : every_ms_(every_ms) {}
    void arm() { due_ms_.store(every_ms_ == 0 ? -1 : steady_ms() + every_ms_, std::memory_order_release); }
    // True once per arming, at the first call after the due time.
    bool fire() {
        std::int64_t due = due_ms_.load(std::memory_order_acquire);
        if (due < 0 || steady_ms() < due) return false;
        return due_ms_.compare_exchange_strong(due, -1);
    }

private:
    std::uint32_t every_ms_;
    std::atomic<std::int64_t> due_ms_{-1};
};

}  // namespace ovtestslow
