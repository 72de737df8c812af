// The CLAP test file ov-test-slow.clap: one effect, "org.orvia.test.slow" (output = input x 0.5
// on every channel), whose loading and activation take as long, and whose restart requests
// come as often, as the environment says (../slow_settings.h):
//   OV_TEST_SLOW_LOAD_MS      milliseconds spent in the plug-in's init
//   OV_TEST_SLOW_ACTIVATE_MS  milliseconds spent in every activate
//   OV_TEST_RESTART_EVERY_MS  request_restart from the processing this long after each activation
// The benchmarks use it for rack changes with a plug-in that loads slowly and for a plug-in
// that keeps restarting. Read-only parameters (ids) show what it took and did: 1 Load ms,
// 2 Activate ms, 3 Restart every ms, 4 Activations, 5 Blocks (blocks processed); their text is
// the whole number.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "../slow_settings.h"
#include "clap/abi.h"
#include "test_module.h"


namespace ovtestclapslow {
namespace {

using namespace clapabi;

enum : clap_id { kLoadMs = 1, kActivateMs = 2, kRestartEveryMs = 3, kActivations = 4, kBlocks = 5 };
constexpr const char* kParamNames[] = {"Load ms", "Activate ms", "Restart every ms", "Activations", "Blocks"};
constexpr std::uint32_t kParamCount = static_cast<std::uint32_t>(std::size(kParamNames));

const char* const kFeatures[] = {"audio-effect", "utility", nullptr};
const clap_plugin_descriptor kDescriptor{
    {1, 2, 2}, "org.orvia.test.slow", "Test Slow", "Orvia Tests", "https://orvia.app", nullptr, nullptr, "1.0.0",
    "",        kFeatures};

struct Plugin {
    clap_plugin clap{};
    const clap_host* host = nullptr;
    ovtestslow::Settings settings;
    ovtestslow::RestartTimer restart{settings.restart_every_ms};
    std::atomic<int> activations{0};
    std::atomic<int> blocks{0};
};

Plugin& self(const clap_plugin* plugin) { return *static_cast<Plugin*>(plugin->plugin_data); }

bool plugin_init(const clap_plugin* plugin) {
    ovtestslow::pause_ms(self(plugin).settings.load_ms);
    return true;
}

void plugin_destroy(const clap_plugin* plugin) { delete &self(plugin); }

bool plugin_activate(const clap_plugin* plugin, double, std::uint32_t, std::uint32_t) {
    Plugin& p = self(plugin);
    ovtestslow::pause_ms(p.settings.activate_ms);
    ++p.activations;
    p.restart.arm();
    return true;
}

void plugin_deactivate(const clap_plugin*) {}
bool plugin_start_processing(const clap_plugin*) { return true; }
void plugin_stop_processing(const clap_plugin*) {}
void plugin_reset(const clap_plugin*) {}

std::int32_t plugin_process(const clap_plugin* plugin, const clap_process* process) {
    Plugin& p = self(plugin);
    ++p.blocks;
    // The format lets any thread ask for a restart.
    if (p.restart.fire()) p.host->request_restart(p.host);
    if (process->audio_inputs_count < 1 || process->audio_outputs_count < 1) return kProcessError;
    const clap_audio_buffer& in = process->audio_inputs[0];
    const clap_audio_buffer& out = process->audio_outputs[0];
    if (in.channel_count == 0) return kProcessError;
    for (std::uint32_t c = 0; c < out.channel_count; ++c) {
        const float* source = in.data32[std::min(c, in.channel_count - 1)];
        for (std::uint32_t i = 0; i < process->frames_count; ++i) out.data32[c][i] = ovtestslow::kGain * source[i];
    }
    return kProcessContinue;
}

void plugin_on_main_thread(const clap_plugin*) {}

// ---- params ----

std::uint32_t params_count(const clap_plugin*) { return kParamCount; }

bool params_get_info(const clap_plugin*, std::uint32_t index, clap_param_info* info) {
    if (index >= kParamCount) return false;
    std::memset(info, 0, sizeof *info);
    info->id = index + 1;
    info->flags = kParamIsReadOnly;
    std::strncpy(info->name, kParamNames[index], sizeof info->name - 1);
    info->max_value = 1e9;
    return true;
}

bool params_get_value(const clap_plugin* plugin, clap_id id, double* value) {
    Plugin& p = self(plugin);
    switch (id) {
        case kLoadMs: *value = p.settings.load_ms; return true;
        case kActivateMs: *value = p.settings.activate_ms; return true;
        case kRestartEveryMs: *value = p.settings.restart_every_ms; return true;
        case kActivations: *value = p.activations; return true;
        case kBlocks: *value = p.blocks; return true;
        default: return false;
    }
}

bool params_value_to_text(const clap_plugin*, clap_id, double value, char* display, std::uint32_t size) {
    if (size == 0) return false;
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, std::llround(value)).ptr;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(end - digits), size - 1);
    std::memcpy(display, digits, n);
    display[n] = '\0';
    return true;
}

bool params_text_to_value(const clap_plugin*, clap_id, const char*, double*) { return false; }
void params_flush(const clap_plugin*, const clap_input_events*, const clap_output_events*) {}

const clap_plugin_params kParamsExtension{&params_count,         &params_get_info,      &params_get_value,
                                          &params_value_to_text, &params_text_to_value, &params_flush};

const void* plugin_get_extension(const clap_plugin*, const char* id) {
    return std::string_view(id) == kExtParams ? &kParamsExtension : nullptr;
}

// ---- factory ----

std::uint32_t factory_count(const clap_plugin_factory*) { return 1; }
const clap_plugin_descriptor* factory_descriptor(const clap_plugin_factory*, std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
const clap_plugin* factory_create(const clap_plugin_factory*, const clap_host* host, const char* id) {
    if (host == nullptr || id == nullptr || std::strcmp(id, kDescriptor.id) != 0) return nullptr;
    auto* p = new Plugin();
    p->host = host;
    p->clap = clap_plugin{&kDescriptor,          p,
                          &plugin_init,          &plugin_destroy,
                          &plugin_activate,      &plugin_deactivate,
                          &plugin_start_processing, &plugin_stop_processing,
                          &plugin_reset,         &plugin_process,
                          &plugin_get_extension, &plugin_on_main_thread};
    return &p->clap;
}

const clap_plugin_factory kFactory{&factory_count, &factory_descriptor, &factory_create};

}  // namespace
}  // namespace ovtestclapslow

OV_CLAP_EXPORT const clapabi::clap_plugin_entry clap_entry =
    ovtestclapmodule::plain_entry<ovtestclapslow::kFactory>({1u, 2u, 0u});
