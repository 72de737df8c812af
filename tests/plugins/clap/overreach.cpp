// The CLAP test file ov-test-overreach.clap: one mono effect, "org.orvia.test.overreach",
// with the bug of many real plug-ins that accept a one-channel layout: it processes as if
// its ports had two channels, reading channel 1 of its one-channel input and writing channel
// 1 of its one-channel output in every block. Its channel 0 output is input 0 plus input 1,
// so a host that gives it zeroed spare buffers beyond the port hears its input unchanged.
#include <cstring>
#include <new>

#include "clap/abi.h"
#include "test_module.h"

namespace ovtestclapoverreach {
namespace {

using namespace clapabi;

const char* const kFeatures[] = {"audio-effect", "utility", nullptr};
const clap_plugin_descriptor kDescriptor{
    {1, 2, 2}, "org.orvia.test.overreach", "Test Overreach", "Orvia Tests", "https://orvia.app", nullptr, nullptr,
    "1.0.0",   "",                         kFeatures};

struct Plugin {
    clap_plugin clap{};
};

bool plugin_init(const clap_plugin*) { return true; }
void plugin_destroy(const clap_plugin* plugin) { delete static_cast<Plugin*>(plugin->plugin_data); }
bool plugin_activate(const clap_plugin*, double, std::uint32_t, std::uint32_t) { return true; }
void plugin_deactivate(const clap_plugin*) {}
bool plugin_start_processing(const clap_plugin*) { return true; }
void plugin_stop_processing(const clap_plugin*) {}
void plugin_reset(const clap_plugin*) {}

std::int32_t plugin_process(const clap_plugin*, const clap_process* process) {
    if (process->audio_inputs_count < 1 || process->audio_outputs_count < 1) return kProcessError;
    // Channel 1 of each port, which the ports below do not have.
    const float* const* in = process->audio_inputs[0].data32;
    float* const* out = process->audio_outputs[0].data32;
    for (std::uint32_t i = 0; i < process->frames_count; ++i) {
        const float sample = in[0][i] + in[1][i];
        out[1][i] = 1.0f;
        out[0][i] = sample;
    }
    return kProcessContinue;
}

std::uint32_t ports_count(const clap_plugin*, bool) { return 1; }
bool ports_get(const clap_plugin*, std::uint32_t index, bool is_input, clap_audio_port_info* info) {
    if (index != 0) return false;
    std::memset(info, 0, sizeof *info);
    info->id = is_input ? 0 : 1;
    std::strcpy(info->name, "Mono");
    info->flags = kAudioPortIsMain;
    info->channel_count = 1;
    info->port_type = "mono";
    info->in_place_pair = kInvalidId;
    return true;
}
const clap_plugin_audio_ports kPorts{&ports_count, &ports_get};

const void* plugin_get_extension(const clap_plugin*, const char* id) {
    return id != nullptr && std::strcmp(id, kExtAudioPorts) == 0 ? &kPorts : nullptr;
}
void plugin_on_main_thread(const clap_plugin*) {}

std::uint32_t factory_count(const clap_plugin_factory*) { return 1; }
const clap_plugin_descriptor* factory_descriptor(const clap_plugin_factory*, std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
const clap_plugin* factory_create(const clap_plugin_factory*, const clap_host* host, const char* id) {
    if (host == nullptr || id == nullptr || std::strcmp(id, kDescriptor.id) != 0) return nullptr;
    auto* p = new (std::nothrow) Plugin();
    if (p == nullptr) return nullptr;
    p->clap = clap_plugin{&kDescriptor,           p,
                          &plugin_init,           &plugin_destroy,
                          &plugin_activate,       &plugin_deactivate,
                          &plugin_start_processing, &plugin_stop_processing,
                          &plugin_reset,          &plugin_process,
                          &plugin_get_extension,  &plugin_on_main_thread};
    return &p->clap;
}

const clap_plugin_factory kFactory{&factory_count, &factory_descriptor, &factory_create};

}  // namespace
}  // namespace ovtestclapoverreach

OV_CLAP_EXPORT const clapabi::clap_plugin_entry clap_entry =
    ovtestclapmodule::plain_entry<ovtestclapoverreach::kFactory>({1u, 2u, 0u});
