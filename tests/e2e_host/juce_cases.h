#pragma once
// What the real ov-pluginhost must print and answer for the test plug-ins built on JUCE
// (tests/plugins/juce), shared by the native runs and the runs of the Windows build under
// Wine. JUCE is the framework most plug-ins that users own are made with; its assertions are
// on in these builds and logged on the host's standard error stream.
#include <cstdint>
#include <string>
#include <vector>

#include "ov/json.h"

namespace ovtest::juce {

// The test plug-in folder as a given host sees it, and that system's separator.
struct Place {
    std::string vst3_folder;  // without a final separator
    char separator = '/';
    bool windows = false;     // class ids are stored in the COM byte order there

    std::string path(const std::string& file) const { return vst3_folder + separator + file + ".vst3"; }
};

struct Plugin {
    const char* file;        // OvJuceDelay -> OvJuceDelay.vst3
    const char* linux_uid;   // JUCE's class id: ABCDEF01, the manufacturer and plug-in codes
    const char* windows_uid; // the same with its first three groups little-endian
    const char* name;
    const char* version;
    unsigned latency;
    bool mono_ok;
    bool has_editor;
    unsigned params;         // JUCE adds a "Bypass" parameter to ours

    std::string uid(const Place& place) const { return place.windows ? windows_uid : linux_uid; }
};

inline const Plugin kDelay{"OvJuceDelay", "ABCDEF019182FAEB4F7674734A646C79", "01EFCDAB8291EBFA4F7674734A646C79",
                           "JUCE Delay",  "1.4.2", 64, true, true, 3};
inline const Plugin kParams{"OvJuceParams", "ABCDEF019182FAEB4F7674734A70726D", "01EFCDAB8291EBFA4F7674734A70726D",
                            "JUCE Params",  "0.7.0", 0, false, false, 5};
inline const Plugin* const kPlugins[] = {&kDelay, &kParams};

// JUCE's VST3 parameter ids: the hash of each parameter's text id.
enum DelayId : std::uint32_t { kDelayTime = 95467907, kDelayGain = 3165055 };
enum ParamsId : std::uint32_t { kGain = 3165055, kInvert = 963780566, kRoute = 108704329, kHalvings = 2108836756 };

// The delay's "Delay" parameter (0 to 2048 samples) as a normalized value.
inline double delay_value(unsigned samples) { return samples / 2048.0; }

inline ov::Json slot(std::uint32_t key, const Place& place, const Plugin& plugin,
                     const ov::Json& extra = ov::Json::object()) {
    ov::Json s = {{"key", key}, {"kind", "vst3"}, {"path", place.path(plugin.file)}, {"uid", plugin.uid(place)}};
    for (const auto& [name, value] : extra.items()) s[name] = value;
    return s;
}

inline std::string scan_line(const Place& place, const Plugin& plugin) {
    const ov::Json entry = {{"category", "Fx"},
                            {"hasEditor", plugin.has_editor},
                            {"inputs", 2},
                            {"kind", "vst3"},
                            {"latency", plugin.latency},
                            {"monoOk", plugin.mono_ok},
                            {"name", plugin.name},
                            {"outputs", 2},
                            {"params", plugin.params},
                            {"path", place.path(plugin.file)},
                            {"stereoOk", true},
                            {"uid", plugin.uid(place)},
                            {"vendor", "Orvia Tests"},
                            {"version", plugin.version}};
    return "OVP " + ov::to_compact_json(ov::Json{{"scan", ov::Json::array({entry})}, {"skipped", ov::Json::array()}}) + "\n";
}

// Changes to the parameter effect made one after the other, with the mix the audio must
// show after each: out = sign x gain x 2^-halvings x route(in), mix[output][input].
struct ParamStep {
    std::uint32_t id;
    double value;      // normalized
    const char* text;  // JUCE's text for it, read back
    std::vector<std::vector<double>> mix;
};

inline std::vector<ParamStep> param_steps() {
    return {
        {kGain, 0.5, "2.0000000", {{2, 0}, {0, 2}}},                // float, 0 to 4
        {kInvert, 1.0, "On", {{-2, 0}, {0, -2}}},                   // bool
        {kRoute, 1.0 / 3, "Swap", {{0, -2}, {-2, 0}}},               // choice of four
        {kHalvings, 1.0 / 3, "1", {{0, -1}, {-1, 0}}},               // int, 0 to 3
        {kRoute, 2.0 / 3, "Left", {{-1, 0}, {-1, 0}}},
    };
}

// What every parameter of the parameter effect says of itself (value and text left out).
// JUCE gives VST3 hosts the steps of bool and choice parameters, not those of int ones.
inline ov::Json params_outline() {
    auto p = [](std::uint32_t id, const char* name, const char* units, int steps, double def) {
        return ov::Json{{"id", id},       {"name", name},   {"units", units},      {"steps", steps},
                        {"default", def}, {"automatable", true}, {"readOnly", false}};
    };
    return ov::Json::array({p(kGain, "Gain", "x", 0, 0.25), p(kInvert, "Invert", "", 1, 0.0),
                            p(kRoute, "Route", "", 3, 0.0), p(kHalvings, "Halvings", "", 0, 0.0)});
}

// Lines in which JUCE reports a host that broke its contract (a failed assertion, logged by
// these builds) or objects left alive at the end; a clean run has none of them.
inline std::vector<std::string> framework_complaints(const std::string& error_output) {
    static const char* const kMarks[] = {"JUCE Assertion failure", "Leaked objects detected"};
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < error_output.size()) {
        std::size_t end = error_output.find('\n', start);
        if (end == std::string::npos) end = error_output.size();
        std::string line = error_output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const char* mark : kMarks)
            if (line.find(mark) != std::string::npos) {
                found.push_back(line);
                break;
            }
        start = end + 1;
    }
    return found;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

}  // namespace ovtest::juce
