// A CLAP plug-in whose every answer comes from the fuzz input (answers.h): its factory and
// descriptors, ports, parameters, texts, values, latency, state streams, processing output
// events and window. It keeps to what a plug-in cannot break without harming itself (its
// strings end, it writes only into memory it was given, every event it pushes lies in memory
// of the size its header gives) and on top of its answers calls back into the host from inside
// the host's calls and from the audio thread: restarts, callbacks, rescans, flush requests,
// dirty state, latency, window requests, timers, descriptor watches, log lines.
#include "plugins/fuzz_plugins.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "clap/abi.h"
#include "plugins/answers.h"

namespace ovfuzz {

namespace {

using namespace clapabi;

// factory_count answers this number by default but may claim any count.
constexpr std::uint32_t kDescriptors = 3;
// The only ids factory_create treats as known.
const char* const kIds[kDescriptors] = {"org.orvia.fuzz.a", "org.orvia.fuzz.b", "org.orvia.fuzz.c"};

// Descriptor texts are rebuilt at every call, so they live here.
struct DescriptorStore {
    // Its text and feature pointers point into the strings of this same store, which each
    // factory_descriptor call overwrites.
    clap_plugin_descriptor descriptor{};
    // Holds id, name, vendor, version, and one text shared by manual_url and description, in that
    // order.
    std::string texts[5];
    // Room for up to 3 feature pointers plus the terminating null.
    const char* features[4] = {};
    std::string feature_texts[3];
};
// One store per descriptor slot; factory_create points each plug-in's desc at one of these.
DescriptorStore g_descriptors[kDescriptors];

// The buffer may come back with all 40 bytes set and no zero. The string copies the whole buffer,
// and c_str appends a terminator, so strlen stops at 40 at most.
std::string answer_string(Answers& a, std::string_view plain) {
    char buffer[40];
    a.text(buffer, sizeof buffer, plain);
    std::string text(buffer, sizeof buffer);
    text.resize(std::strlen(text.c_str()));  // C strings end at their first zero
    return text;
}

// A byte of 1 mod 8 gives no table, 2 gives the sparse one, and anything else, including the
// used-up answer 0, gives the full table.
template <class Table>
const Table* answer_table(Answers& a, const Table& full, const Table& sparse) {
    switch (a.byte() % 8) {
        case 1: return nullptr;
        case 2: return &sparse;
        default: return &full;
    }
}

// The plug-in struct whose plugin_data points back at this Instance, together with the host it was
// created for.
struct Instance {
    clap_plugin plugin{};
    const clap_host* host = nullptr;
    bool gui = false;
};

// Valid only for plug-ins made by factory_create, which sets plugin_data.
Instance& instance_of(const clap_plugin* plugin) { return *static_cast<Instance*>(plugin->plugin_data); }

template <class T>
const T* host_extension(const clap_host* host, const char* id) {
    // Returns null when there is no host or the host offers no get_extension.
    if (host == nullptr || host->get_extension == nullptr) return nullptr;
    return static_cast<const T*>(host->get_extension(host, id));
}

// A call back into the host, chosen by the input; `audio` calls only what may come from the
// audio thread (the host must still cope with the rest coming from there).
void poke(Answers& a, const clap_host* host, bool audio) {
    if (host == nullptr) return;
    // Values 0, 14 and 15 do nothing, so a used-up cursor never calls back.
    switch (a.byte() % 16) {
        case 1: host->request_restart(host); break;
        case 2: host->request_process(host); break;
        case 3: host->request_callback(host); break;
        case 4:
            if (auto* latency = host_extension<clap_host_latency>(host, kExtLatency)) latency->changed(host);
            break;
        case 5:
            if (auto* state = host_extension<clap_host_state>(host, kExtState)) state->mark_dirty(host);
            break;
        case 6:
            if (auto* params = host_extension<clap_host_params>(host, kExtParams)) params->rescan(host, a.u32(1));
            break;
        case 7:
            if (auto* params = host_extension<clap_host_params>(host, kExtParams)) {
                params->clear(host, a.u32(1), a.u32(1));
                params->request_flush(host);
            }
            break;
        case 8:
            if (auto* gui = host_extension<clap_host_gui>(host, kExtGui)) gui->request_resize(host, a.u32(320), a.u32(200));
            break;
        case 9:
            if (auto* gui = host_extension<clap_host_gui>(host, kExtGui)) {
                gui->resize_hints_changed(host);
                gui->request_show(host);
                gui->request_hide(host);
                if (a.chance(3)) gui->closed(host, a.chance(2));
            }
            break;
        case 10:
            if (auto* log = host_extension<clap_host_log>(host, kExtLog)) {
                const std::string text = answer_string(a, "a log line");
                log->log(host, a.i32(0), a.chance(6) ? nullptr : text.c_str());
            }
            break;
        case 11:
            if (auto* check = host_extension<clap_host_thread_check>(host, kExtThreadCheck)) {
                check->is_main_thread(host);
                check->is_audio_thread(host);
            }
            break;
        case 12:
            // Timers and file descriptors are skipped for audio-thread calls.
            if (audio) break;
            if (auto* timers = host_extension<clap_host_timer_support>(host, kExtTimerSupport)) {
                clap_id id = kInvalidId;
                // The id pointer is sometimes null. If the host does not write through it, id
                // stays kInvalidId, and the unregister call may pass that or a value derived from
                // it.
                timers->register_timer(host, a.u32(30), a.chance(5) ? nullptr : &id);
                if (a.chance(2)) timers->unregister_timer(host, a.chance(2) ? id : a.u32(id));
            }
            break;
        case 13:
            if (audio) break;
            if (auto* fds = host_extension<clap_host_posix_fd_support>(host, kExtPosixFdSupport)) {
                // Only -1 or 0 is used as the descriptor.
                const int fd = a.chance(2) ? -1 : 0;
                fds->register_fd(host, fd, a.u32(kPosixFdRead));
                fds->modify_fd(host, fd, a.u32(kPosixFdRead));
                if (a.chance(2)) fds->unregister_fd(host, fd);
            }
            break;
        default: break;
    }
}

// Every main-thread callback draws from the main cursor and reaches the host stored for the
// instance.
void poke_main(const clap_plugin* plugin) { poke(main_answers(), instance_of(plugin).host, false); }

// ---- extensions ----

std::uint32_t ports_count(const clap_plugin* plugin, bool) {
    // Calls back into the host before answering; the plain answer is one port.
    poke_main(plugin);
    return main_answers().u32(1);
}
bool ports_get(const clap_plugin*, std::uint32_t index, bool, clap_audio_port_info* info) {
    Answers& a = main_answers();
    if (info == nullptr) return false;
    // By default the port id equals its index, and only port 0 is flagged as main.
    info->id = a.u32(index);
    a.text(info->name, sizeof info->name, "Main");
    info->flags = a.u32(index == 0 ? kAudioPortIsMain : 0);
    info->channel_count = a.u32(2);
    info->port_type = a.chance(3) ? nullptr : "stereo";
    info->in_place_pair = a.u32(kInvalidId);
    // Fails about one time in eight after filling the info anyway.
    return !a.chance(8);
}
const clap_plugin_audio_ports kPorts{ports_count, ports_get};
// Can count ports but cannot describe them.
const clap_plugin_audio_ports kSparsePorts{ports_count, nullptr};

std::uint32_t params_count(const clap_plugin* plugin) {
    if (main_answers().chance(10)) poke_main(plugin);
    return main_answers().u32(3);
}
bool params_get_info(const clap_plugin*, std::uint32_t index, clap_param_info* info) {
    Answers& a = main_answers();
    if (info == nullptr) return false;
    info->id = a.u32(index);
    info->flags = a.u32(kParamIsAutomatable);
    // The cookie sometimes points at the host's own info struct.
    info->cookie = a.chance(4) ? info : nullptr;
    a.text(info->name, sizeof info->name, "Param");
    a.text(info->module, sizeof info->module, "");
    // Range and default are drawn independently, so a minimum of 2 with a maximum of -1, or a NaN
    // default, can occur.
    info->min_value = a.number(0.0);
    info->max_value = a.number(1.0);
    info->default_value = a.number(0.5);
    return !a.chance(8);
}
bool params_get_value(const clap_plugin*, clap_id, double* value) {
    Answers& a = main_answers();
    if (value != nullptr) *value = a.number(0.25);
    return !a.chance(8);
}
bool params_value_to_text(const clap_plugin*, clap_id, double, char* display, std::uint32_t size) {
    Answers& a = main_answers();
    // The size guard keeps text from writing into a zero-length buffer.
    if (display != nullptr && size > 0) a.text(display, size, "0.25");
    return !a.chance(6);
}
bool params_text_to_value(const clap_plugin*, clap_id, const char*, double* value) {
    if (value != nullptr) *value = main_answers().number(0.5);
    // Always reports success, whatever value was written.
    return true;
}
void params_flush(const clap_plugin*, const clap_input_events*, const clap_output_events*) {}
const clap_plugin_params kParams{params_count, params_get_info, params_get_value, params_value_to_text,
                                 params_text_to_value, params_flush};
// Parameters can be listed but not read, converted or flushed.
const clap_plugin_params kSparseParams{params_count, params_get_info, nullptr, nullptr, nullptr, nullptr};

bool state_save(const clap_plugin* plugin, const clap_ostream* stream) {
    Answers& a = main_answers();
    if (stream == nullptr) return false;
    char chunk[64];
    // Makes 0 to 5 writes while input remains, or 1 once it is used up.
    const std::uint32_t writes = a.below(6, 1);
    for (std::uint32_t i = 0; i < writes; ++i) {
        for (char& c : chunk) c = static_cast<char>(a.byte('s'));
        // u32 may answer 0 or the type's maximum, so the minimum caps every write at the chunk's
        // 64 bytes.
        const std::uint64_t size = std::min<std::uint64_t>(a.u32(sizeof chunk), sizeof chunk);
        // The buffer is sometimes null, and the stream's return value is ignored.
        stream->write(stream, a.chance(9) ? nullptr : chunk, size);
    }
    poke_main(plugin);
    return !a.chance(6);
}
bool state_load(const clap_plugin* plugin, const clap_istream* stream) {
    Answers& a = main_answers();
    if (stream == nullptr) return false;
    char chunk[64];
    // Reads follow the same counts and caps as writes; what is read is discarded.
    const std::uint32_t reads = a.below(6, 1);
    for (std::uint32_t i = 0; i < reads; ++i) {
        const std::uint64_t size = std::min<std::uint64_t>(a.u32(sizeof chunk), sizeof chunk);
        stream->read(stream, a.chance(9) ? nullptr : chunk, size);
    }
    poke_main(plugin);
    return !a.chance(6);
}
const clap_plugin_state kState{state_save, state_load};
// A sparse state can be loaded but not saved.
const clap_plugin_state kSparseState{nullptr, state_load};

std::uint32_t latency_get(const clap_plugin* plugin) {
    if (main_answers().chance(8)) poke_main(plugin);
    // The plain latency is 0 samples.
    return main_answers().u32(0);
}
const clap_plugin_latency kLatency{latency_get};
const clap_plugin_latency kSparseLatency{nullptr};

bool gui_is_api_supported(const clap_plugin*, const char*, bool) { return !main_answers().chance(6); }
bool gui_get_preferred_api(const clap_plugin*, const char**, bool*) { return false; }
// The gui flag is set before the outcome is drawn and stays set when creation reports failure.
bool gui_create(const clap_plugin* plugin, const char*, bool) {
    instance_of(plugin).gui = true;
    poke_main(plugin);
    return !main_answers().chance(6);
}
void gui_destroy(const clap_plugin* plugin) {
    instance_of(plugin).gui = false;
    poke_main(plugin);
}
bool gui_set_scale(const clap_plugin*, double) { return false; }
bool gui_get_size(const clap_plugin*, std::uint32_t* width, std::uint32_t* height) {
    Answers& a = main_answers();
    // Plain sizes are 400 by 300, but 0 or the type's maximum can be answered.
    if (width != nullptr) *width = a.u32(400);
    if (height != nullptr) *height = a.u32(300);
    return !a.chance(6);
}
bool gui_can_resize(const clap_plugin*) { return !main_answers().chance(3); }
bool gui_get_resize_hints(const clap_plugin*, clap_gui_resize_hints*) { return false; }
bool gui_adjust_size(const clap_plugin*, std::uint32_t* width, std::uint32_t* height) {
    Answers& a = main_answers();
    // The host's proposed size is the plain answer, so a used-up cursor accepts it unchanged.
    if (width != nullptr) *width = a.u32(*width);
    if (height != nullptr) *height = a.u32(*height);
    return !a.chance(4);
}
bool gui_set_size(const clap_plugin* plugin, std::uint32_t, std::uint32_t) {
    poke_main(plugin);
    return !main_answers().chance(4);
}
bool gui_set_parent(const clap_plugin* plugin, const clap_window*) {
    poke_main(plugin);
    return !main_answers().chance(6);
}
bool gui_set_transient(const clap_plugin*, const clap_window*) { return false; }
void gui_suggest_title(const clap_plugin*, const char*) {}
bool gui_show(const clap_plugin* plugin) {
    poke_main(plugin);
    return true;
}
bool gui_hide(const clap_plugin*) { return true; }
const clap_plugin_gui kGui{gui_is_api_supported, gui_get_preferred_api, gui_create, gui_destroy, gui_set_scale,
                           gui_get_size, gui_can_resize, gui_get_resize_hints, gui_adjust_size, gui_set_size,
                           gui_set_parent, gui_set_transient, gui_suggest_title, gui_show, gui_hide};
// Only is_api_supported, create and set_parent are offered.
const clap_plugin_gui kSparseGui{gui_is_api_supported, nullptr, gui_create, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, gui_set_parent, nullptr, nullptr, nullptr, nullptr};

// Timer and descriptor callbacks only call back into the host.
void on_timer(const clap_plugin* plugin, clap_id) { poke_main(plugin); }
const clap_plugin_timer_support kTimer{on_timer};
void on_fd(const clap_plugin* plugin, int, std::uint32_t) { poke_main(plugin); }
const clap_plugin_posix_fd_support kFd{on_fd};

// ---- the plug-in ----

bool plugin_init(const clap_plugin* plugin) {
    poke_main(plugin);
    // Fails about one time in ten.
    return !main_answers().chance(10);
}
// Frees the Instance allocated by factory_create, together with the plug-in struct inside it.
void plugin_destroy(const clap_plugin* plugin) { delete &instance_of(plugin); }
bool plugin_activate(const clap_plugin* plugin, double, std::uint32_t, std::uint32_t) {
    poke_main(plugin);
    return !main_answers().chance(10);
}
void plugin_deactivate(const clap_plugin* plugin) { poke_main(plugin); }
// Uses the audio cursor because the host calls this on its audio thread.
bool plugin_start_processing(const clap_plugin*) { return !audio_answers().chance(10); }
void plugin_stop_processing(const clap_plugin*) {}
void plugin_reset(const clap_plugin*) {}

std::int32_t plugin_process(const clap_plugin* plugin, const clap_process* process) {
    Answers& a = audio_answers();
    if (process == nullptr) return kProcessError;
    // Reads every buffer it was given and writes every output, as a plug-in does.
    float sum = 0.0f;
    // Multiplying the sum by zero keeps every input read without letting it change the output.
    for (std::uint32_t p = 0; p < process->audio_inputs_count; ++p) {
        const clap_audio_buffer& port = process->audio_inputs[p];
        for (std::uint32_t c = 0; c < port.channel_count; ++c)
            for (std::uint32_t i = 0; i < process->frames_count; ++i) sum += port.data32[c][i];
    }
    // One value fills every output sample. The plain value is 0.0; values such as 1e300 become
    // infinity when narrowed to float.
    const float value = static_cast<float>(a.number(0.0));
    for (std::uint32_t p = 0; p < process->audio_outputs_count; ++p) {
        const clap_audio_buffer& port = process->audio_outputs[p];
        for (std::uint32_t c = 0; c < port.channel_count; ++c)
            for (std::uint32_t i = 0; i < process->frames_count; ++i) port.data32[c][i] = value + sum * 0.0f;
    }
    if (process->in_events != nullptr) {
        const std::uint32_t count = process->in_events->size(process->in_events);
        for (std::uint32_t i = 0; i <= count; ++i) {
            const clap_event_header* event = process->in_events->get(process->in_events, i);
            // The value is read only from param-value events large enough to hold one.
            if (event != nullptr && event->size >= sizeof(clap_event_param_value) && event->type == kEventParamValue) {
                volatile double v = reinterpret_cast<const clap_event_param_value*>(event)->value;
                (void)v;
            }
        }
    }
    if (process->out_events != nullptr) {
        // Each event lies at the very end of this storage, so that a read past the size in
        // its header leaves the storage.
        alignas(8) static thread_local unsigned char storage[256];
        // Pushes 0 to 4 events per call.
        const std::uint32_t events = a.below(5);
        for (std::uint32_t e = 0; e < events; ++e) {
            static constexpr std::uint32_t kSizes[] = {sizeof(clap_event_param_value), 16, 24, 48, 56, 64, 256};
            const std::uint32_t size = kSizes[a.below(7)];
            std::memset(storage, 0, sizeof storage);
            // Example: a 48-byte event starts at offset 208, so its last byte is the storage's
            // last byte.
            auto* header = reinterpret_cast<clap_event_header*>(storage + sizeof storage - size);
            // The header's size field differs from the real size about one time in four.
            header->size = a.chance(4) ? a.u32(size) : size;
            header->time = a.u32(0);
            header->space_id = a.chance(6) ? static_cast<std::uint16_t>(a.byte()) : kCoreEventSpaceId;
            header->type = a.chance(3) ? static_cast<std::uint16_t>(a.below(14)) : kEventParamValue;
            header->flags = a.u32(0);
            // The parameter fields are filled only when the space holds the whole param-value
            // struct.
            if (size >= sizeof(clap_event_param_value)) {
                auto* event = reinterpret_cast<clap_event_param_value*>(header);
                event->param_id = a.u32(0);
                event->note_id = -1;
                event->port_index = -1;
                event->channel = -1;
                event->key = -1;
                event->value = a.number(0.5);
            }
            // The push result is ignored, and the storage is cleared for the next event, so
            // whatever the host keeps must be copied at push time.
            process->out_events->try_push(process->out_events, header);
        }
    }
    // A callback from the audio thread, limited to the calls allowed there.
    if (a.chance(4)) poke(a, instance_of(plugin).host, true);
    switch (a.byte() % 8) {
        case 1: return kProcessError;
        // i32 can turn this into any status, including values outside the known codes.
        case 2: return a.i32(kProcessContinue);
        case 3: return kProcessSleep;
        default: return kProcessContinue;
    }
}

// Every query draws afresh, so the same extension can be offered, withheld or replaced by its
// sparse table from one call to the next.
const void* plugin_get_extension(const clap_plugin*, const char* id) {
    Answers& a = main_answers();
    if (id == nullptr) return nullptr;
    const std::string_view wanted(id);
    if (wanted == kExtAudioPorts) return answer_table(a, kPorts, kSparsePorts);
    if (wanted == kExtParams) return answer_table(a, kParams, kSparseParams);
    if (wanted == kExtState) return answer_table(a, kState, kSparseState);
    if (wanted == kExtLatency) return answer_table(a, kLatency, kSparseLatency);
    if (wanted == kExtGui) return answer_table(a, kGui, kSparseGui);
    if (wanted == kExtTimerSupport) return a.chance(4) ? nullptr : &kTimer;
    if (wanted == kExtPosixFdSupport) return a.chance(4) ? nullptr : &kFd;
    return nullptr;
}

// Answers a requested main-thread callback by calling back into the host again.
void plugin_on_main_thread(const clap_plugin* plugin) { poke_main(plugin); }

// ---- factory and entry ----

std::uint32_t factory_count(const clap_plugin_factory*) { return main_answers().u32(kDescriptors); }

const clap_plugin_descriptor* factory_descriptor(const clap_plugin_factory*, std::uint32_t index) {
    Answers& a = main_answers();
    // Returns null about one time in ten.
    if (a.chance(10)) return nullptr;
    // The store is chosen by the input; the plain choice is index mod 3, so the descriptor
    // returned can belong to another index (e.g. index 5 maps to store 2).
    DescriptorStore& store = g_descriptors[a.below(kDescriptors, index % kDescriptors)];
    const std::size_t which = static_cast<std::size_t>(&store - g_descriptors);
    clap_plugin_descriptor& d = store.descriptor;
    // Major version is always 1; the minor comes from u32 with a plain value of 2.
    d.clap_version = clap_version_t{1, a.u32(2), 0};
    // The id sometimes comes out altered by answer_string, and then no longer matches the ids
    // factory_create knows.
    store.texts[0] = a.chance(6) ? answer_string(a, kIds[which]) : kIds[which];
    store.texts[1] = answer_string(a, "Fuzz Effect");
    store.texts[2] = answer_string(a, "Fuzz Vendor");
    store.texts[3] = answer_string(a, "1.0.0");
    store.texts[4] = answer_string(a, "");
    d.id = a.chance(20) ? nullptr : store.texts[0].c_str();
    d.name = a.chance(20) ? nullptr : store.texts[1].c_str();
    d.vendor = store.texts[2].c_str();
    d.url = nullptr;
    d.manual_url = store.texts[4].c_str();
    d.support_url = nullptr;
    d.version = a.chance(10) ? nullptr : store.texts[3].c_str();
    d.description = store.texts[4].c_str();
    // 0 to 3 features, or 1 once the input is used up; the loop bound keeps writes inside the
    // three slots.
    const std::uint32_t features = a.below(4, 1);
    for (std::uint32_t f = 0; f < features && f < 3; ++f) {
        store.feature_texts[f] = answer_string(a, "audio-effect");
        store.features[f] = store.feature_texts[f].c_str();
    }
    // Terminates the list right after the last filled entry.
    store.features[std::min<std::uint32_t>(features, 3)] = nullptr;
    d.features = a.chance(8) ? nullptr : store.features;
    return &d;
}

const clap_plugin* factory_create(const clap_plugin_factory*, const clap_host* host, const char* id) {
    Answers& a = main_answers();
    // A null id always fails, and other ids fail about one time in twelve.
    if (id == nullptr || a.chance(12)) return nullptr;
    std::size_t which = kDescriptors;
    for (std::size_t i = 0; i < kDescriptors; ++i)
        if (std::strcmp(id, kIds[i]) == 0) which = i;
    // Unknown ids are refused half the time. When accepted, 3 mod 3 points the plug-in at store 0.
    if (which == kDescriptors && !a.chance(2)) return nullptr;
    auto* made = new Instance();
    made->host = host;
    clap_plugin& p = made->plugin;
    p.desc = &g_descriptors[which % kDescriptors].descriptor;
    p.plugin_data = made;
    p.init = plugin_init;
    p.destroy = plugin_destroy;
    p.activate = plugin_activate;
    p.deactivate = plugin_deactivate;
    // start_processing and on_main_thread are each sometimes left null.
    p.start_processing = a.chance(10) ? nullptr : plugin_start_processing;
    p.stop_processing = plugin_stop_processing;
    p.reset = plugin_reset;
    p.process = plugin_process;
    p.get_extension = plugin_get_extension;
    p.on_main_thread = a.chance(10) ? nullptr : plugin_on_main_thread;
    // Calls back into the host before create has even returned.
    poke(a, host, false);
    return &p;
}

const clap_plugin_factory kFactory{factory_count, factory_descriptor, factory_create};

bool entry_init(const char*) { return true; }
void entry_deinit() {}
// Offers only the plug-in factory and answers null for any other id.
const void* entry_get_factory(const char* id) {
    return id != nullptr && std::string_view(id) == kPluginFactoryId ? &kFactory : nullptr;
}

const clap_plugin_entry kEntry{clap_version_t{1, 2, 0}, entry_init, entry_deinit, entry_get_factory};

}  // namespace

// The only way in from outside this file; the CLAP fuzz target passes it to the host as a loaded
// file's entry.
const clapabi::clap_plugin_entry* fuzz_clap_entry() { return &kEntry; }

}  // namespace ovfuzz
