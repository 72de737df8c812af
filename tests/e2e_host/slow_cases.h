#pragma once
// The slow test plug-ins of both formats (tests/plugins/*/slow.cpp) as the real ov-pluginhost
// sees them, shared by the native runs and the runs under Wine.
#include <cstdint>
#include <string>
#include <vector>

#include "ov/json.h"

namespace ovtest::slow {

// Read-only parameters of both formats; their text is the whole number.
inline constexpr std::uint32_t kLoadMs = 1;
inline constexpr std::uint32_t kActivateMs = 2;
inline constexpr std::uint32_t kRestartEveryMs = 3;
inline constexpr std::uint32_t kActivations = 4;
inline constexpr std::uint32_t kRestartRequests = 6;  // VST3 only

// Both multiply their input by 0.5.
inline constexpr double kGain = 0.5;

struct Format {
    std::string name;
    std::string kind;
    std::string path;  // the module as the host sees it
    std::string uid;

    ov::Json slot(std::uint32_t key) const { return {{"key", key}, {"kind", kind}, {"path", path}, {"uid", uid}}; }
};

// `clap_folder` and `vst3_folder` without a final separator.
inline std::vector<Format> formats(const std::string& clap_folder, const std::string& vst3_folder, char separator) {
    return {
        {"clap", "clap", clap_folder + separator + "ov-test-slow.clap", "org.orvia.test.slow"},
        {"vst3", "vst3", vst3_folder + separator + "OvSlow.vst3", "4F56534C000000000000000000000031"},
    };
}

// The text of parameter `id` in a "params" result.
inline std::string param_text(const ov::Json& params, std::uint32_t id) {
    for (const auto& p : params)
        if (p.value("id", 0u) == id) return p.value("text", std::string());
    return "(no parameter " + std::to_string(id) + ")";
}

}  // namespace ovtest::slow
