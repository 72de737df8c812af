// The CLAP test plug-ins: one file whose factory offers descriptors that reach every branch
// of the host's loading, processing, parameters, state, callbacks and editor. Built a second
// time with OV_CLAP_ENTRY_FLAW set for the files whose entry itself is faulty.
//
// Behaviours are triggered through the "Action" parameter (id 9). Values that need the main
// thread ask for a callback from the audio thread and act in on_main_thread:
//   1 mark_dirty              2 latency becomes 64, then latency changed
//   3 request_restart         4 gui request_resize(320, 200)
//   5 gui closed(false)       6 gui request_resize(0, 300)
//   7 request_resize(500, 300), then request_resize(420, 260)
//   8 restart, latency changed, mark_dirty, closed and request_resize(300, 200) at once
//   13 the next activate fails, then request_restart
// Values acted on in process, on the audio thread:
//   10 output events: Meter = 6, a note event, and a value for the unknown id 77
//   11 130 output values for Meter (i * 0.05, i = 0..129)
//   12 mark_dirty called from the audio thread
//   14 clap.log from the audio thread: a warning, then a host-misbehaving report of two lines
// A "Mode" set to 3 is logged as a warning from the audio thread too (what the plug-in check
// reaches, since it sets every automatable parameter).
//
// Every parameter carries a cookie (its definition); the probe counts the events that arrive
// with another one.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "clap/abi.h"
#include "test_module.h"
#include "gui.h"


namespace ovtestclap {

namespace {

using namespace clapabi;

// Parameter ids for the gain and editor sets. Ids only have to be unique within one kind's set,
// because param_index searches nothing but the instance's own set.
constexpr clap_id kGainId = 1;
constexpr clap_id kModeId = 2;
constexpr clap_id kMeterId = 5;
constexpr clap_id kActivationsId = 6;
constexpr clap_id kActionId = 9;
// Equals kGainId, which does not clash: the probe and gain kinds each look ids up in their own
// definitions.
constexpr clap_id kProbeValueId = 1;
// Each of these starts a run of kProbeBlocks consecutive ids; params_get_value subtracts the first
// id to get the block, so 111 reads time_of_block[1], the second block.
constexpr clap_id kProbeEventsFirstId = 100;
constexpr clap_id kProbeTimeFirstId = 110;
constexpr clap_id kProbeThreadFirstId = 120;
constexpr clap_id kProbeLiveInstancesId = 124;
constexpr clap_id kProbeLastValueId = 126;
constexpr clap_id kProbeInitPathId = 127;
constexpr clap_id kProbeEntryInitsId = 128;
constexpr clap_id kProbeProcessingId = 129;
constexpr clap_id kProbeDestroyedActiveId = 130;
constexpr clap_id kProbeCookieMismatchesId = 131;
// The editor's read-only window ids; params_get_value answers them from the instance's GuiState
// rather than from values.
constexpr clap_id kWindowWidthId = 20;
constexpr clap_id kWindowHeightId = 21;
constexpr clap_id kWindowExistsId = 22;
constexpr clap_id kWindowsMadeId = 23;
constexpr clap_id kWindowShownId = 24;
// How many of the first processed blocks the probe records events and steady time for; later
// blocks leave the record unchanged.
constexpr std::uint32_t kProbeBlocks = 3;

// Counters shared by every instance the loaded library makes. factory_create increments the live
// count and plugin_destroy decrements it; the probe reports all three through its read-only
// parameters.
std::atomic<int> g_live_instances{0};
std::atomic<int> g_entry_inits{0};
std::atomic<int> g_destroyed_while_active{0};
// Zero-initialised, and entry_init copies at most 1023 bytes, so the last byte stays NUL and the
// string is always terminated.
char g_init_path[1024] = {};

// ---- parameters ----

struct ParamDef {
    clap_id id;
    const char* name;
    std::uint32_t flags;
    // def is copied into the instance's value slot by factory_create; min and max are only
    // reported through params_get_info.
    double min, max, def;
    bool has_text;  // value_to_text answers (else the host prints the value itself)
};

// Shorthand for the read-only flag, which most probe and editor parameters carry.
constexpr std::uint32_t kRO = kParamIsReadOnly;
// Gain covers every sort: automatable, stepped, a fixed range (min = max = 5), hidden, and
// read-only ones. The Gain and Mode slots are also what the chunked state saves and loads.
constexpr ParamDef kGainParams[] = {
    {kGainId, "Gain", kParamIsAutomatable, -24.0, 24.0, 0.0, true},
    {kModeId, "Mode", kParamIsStepped | kParamIsAutomatable, 0.0, 3.0, 0.0, false},
    {3, "Fixed", 0, 5.0, 5.0, 5.0, false},
    {4, "Secret", kParamIsHidden, 0.0, 1.0, 0.0, true},
    {kMeterId, "Meter", kRO, 0.0, 12.0, 0.0, true},
    {kActivationsId, "Activations", kRO | kParamIsStepped, 0.0, 100.0, 0.0, true},
    {kActionId, "Action", kParamIsStepped, 0.0, 20.0, 0.0, true},
};
// Apart from Value, these are read-only reports. Their stored values stay at the default;
// params_get_value replaces them with the instance's or library's counters.
constexpr ParamDef kProbeParams[] = {
    {kProbeValueId, "Value", kParamIsAutomatable, 0.0, 1000.0, 0.0, true},
    {kProbeEventsFirstId + 0, "Events in block 1", kRO, 0.0, 1024.0, 0.0, true},
    {kProbeEventsFirstId + 1, "Events in block 2", kRO, 0.0, 1024.0, 0.0, true},
    {kProbeEventsFirstId + 2, "Events in block 3", kRO, 0.0, 1024.0, 0.0, true},
    {kProbeTimeFirstId + 0, "Time of block 1", kRO, 0.0, 491520.0, 0.0, true},
    {kProbeTimeFirstId + 1, "Time of block 2", kRO, 0.0, 491520.0, 0.0, true},
    {kProbeTimeFirstId + 2, "Time of block 3", kRO, 0.0, 491520.0, 0.0, true},
    {kProbeThreadFirstId + 0, "Audio thread is main", kRO, 0.0, 1.0, 0.0, true},
    {kProbeThreadFirstId + 1, "Audio thread is audio", kRO, 0.0, 1.0, 0.0, true},
    {kProbeThreadFirstId + 2, "Main thread is main", kRO, 0.0, 1.0, 0.0, true},
    {kProbeThreadFirstId + 3, "Main thread is audio", kRO, 0.0, 1.0, 0.0, true},
    {kProbeLiveInstancesId, "Live instances", kRO, 0.0, 100.0, 0.0, true},
    {kProbeLastValueId, "Last value", kRO, 0.0, 1000.0, 0.0, true},
    {kProbeInitPathId, "Loaded from", kRO, 0.0, 1.0, 0.0, true},
    {kProbeEntryInitsId, "Entry inits", kRO, 0.0, 100.0, 0.0, true},
    {kProbeProcessingId, "Processing", kRO, 0.0, 1.0, 0.0, true},
    {kProbeDestroyedActiveId, "Destroyed while active", kRO, 0.0, 100.0, 0.0, true},
    {kProbeCookieMismatchesId, "Cookie mismatches", kRO, 0.0, 100000.0, 0.0, true},
};
// Action appears here too, with its own definition, so its cookie differs from the gain set's
// Action.
constexpr ParamDef kEditorParams[] = {
    {kActionId, "Action", kParamIsStepped, 0.0, 20.0, 0.0, true},
    {kWindowWidthId, "Window width", kRO, 0.0, 4096.0, 0.0, true},
    {kWindowHeightId, "Window height", kRO, 0.0, 4096.0, 0.0, true},
    {kWindowExistsId, "Window exists", kRO | kParamIsStepped, 0.0, 1.0, 0.0, true},
    {kWindowsMadeId, "Windows made", kRO, 0.0, 1000.0, 0.0, true},
    {kWindowShownId, "Window shown", kRO | kParamIsStepped, 0.0, 1.0, 0.0, true},
};

// A view of one kind's definitions; kNoParams has null defs and count 0, which makes get_extension
// withhold the params extension.
struct ParamSet {
    const ParamDef* defs;
    std::uint32_t count;
};
// Values an instance keeps, one per parameter of its set.
constexpr std::size_t kMaxParams = 32;

// N is deduced from the array, so each set's count always matches its definition list.
template <std::size_t N>
constexpr ParamSet param_set(const ParamDef (&defs)[N]) {
    // Guards the fixed values array in Plugin, which holds kMaxParams entries.
    static_assert(N <= kMaxParams, "an instance keeps at most kMaxParams values");
    return {defs, static_cast<std::uint32_t>(N)};
}

// ---- descriptors ----

enum class Ports { none, stereo, mono, sidechain, wide, instrument };
// none offers no state extension; chunks saves the magic plus Gain and Mode; refuses fails both
// save and load.
enum class State { none, chunks, refuses };

// One entry per plug-in the factory offers: its descriptor plus switches that choose which
// extensions get_extension exposes and which failure paths an instance takes.
struct Kind {
    clap_plugin_descriptor descriptor;
    Ports ports;
    ParamSet params;
    State state;
    bool latency;
    GuiKind gui;
    // init_fails makes plugin_init fail, activate_fails makes every activation fail, refuse_create
    // makes factory_create return null, and probe enables the recording and report parameters.
    bool init_fails;
    bool activate_fails;
    bool refuse_create;
    bool probe;
};

// Feature lists end with nullptr, as the descriptor requires; kNoFeatures is an empty list.
const char* const kGainFeatures[] = {"audio-effect", "utility", nullptr};
const char* const kProbeFeatures[] = {"audio-effect", "analyzer", nullptr};
const char* const kDelayFeatures[] = {"audio-effect", "delay", nullptr};
const char* const kSynthFeatures[] = {"instrument", "synthesizer", nullptr};
const char* const kNoFeatures[] = {nullptr};

// The CLAP version every descriptor carries.
constexpr clap_version_t kVersion{1, 2, 2};
constexpr ParamSet kNoParams{nullptr, 0};

// Fills the descriptor fields in declaration order; the two nullptrs leave manual and support
// links unset.
clap_plugin_descriptor describe(const char* id, const char* name, const char* const* features) {
    return clap_plugin_descriptor{kVersion, id, name, "Orvia Tests", "https://orvia.app", nullptr, nullptr,
                                  "1.0.0",  "",  features};
}

// The array order is the factory index: factory_descriptor(i) returns kKinds[i].descriptor and
// factory_count returns the length. The wide kind passes null features.
const Kind kKinds[] = {
    // Stereo by default (no audio-ports), parameters of every sort, chunked state, latency.
    {describe("org.orvia.test.gain", "Test Gain", kGainFeatures), Ports::none, param_set(kGainParams), State::chunks,
     true, GuiKind::none, false, false, false, false},
    // Records what reaches it: events and steady time per block, thread checks.
    {describe("org.orvia.test.probe", "Test Probe", kProbeFeatures), Ports::stereo, param_set(kProbeParams),
     State::none, false, GuiKind::none, false, false, false, true},
    // A one-channel side-chain port before a two-channel port flagged main.
    {describe("org.orvia.test.sidechain", "Test Sidechain", kDelayFeatures), Ports::sidechain, kNoParams,
     State::none, false, GuiKind::none, false, false, false, false},
    // An input port of 0 channels and an output port of 16; its state cannot be saved.
    {describe("org.orvia.test.wide", "Test Wide", nullptr), Ports::wide, kNoParams, State::refuses, false,
     GuiKind::none, false, false, false, false},
    // One channel in and out.
    {describe("org.orvia.test.mono", "Test Mono", kGainFeatures), Ports::mono, kNoParams, State::none, false,
     GuiKind::none, false, false, false, false},
    {describe("org.orvia.test.synth", "Test Synth", kSynthFeatures), Ports::instrument, kNoParams, State::none, false,
     GuiKind::none, false, false, false, false},
    {describe("org.orvia.test.initfail", "Test Init Fails", kNoFeatures), Ports::stereo, kNoParams, State::none,
     false, GuiKind::none, true, false, false, false},
    {describe("org.orvia.test.activatefail", "Test Activate Fails", kNoFeatures), Ports::stereo, kNoParams,
     State::none, false, GuiKind::none, false, true, false, false},
    {describe("org.orvia.test.nocreate", "Test No Instance", kNoFeatures), Ports::stereo, kNoParams, State::none,
     false, GuiKind::none, false, false, true, false},
    // Windows: a working one, one for another system only, one whose create fails and one
    // that cannot be embedded.
    {describe("org.orvia.test.editor", "Test Editor", kGainFeatures), Ports::stereo, param_set(kEditorParams),
     State::none, false, GuiKind::working, false, false, false, false},
    {describe("org.orvia.test.editor-otherapi", "Test Editor Other Api", kGainFeatures), Ports::stereo,
     param_set(kEditorParams), State::none, false, GuiKind::other_api_only, false, false, false, false},
    {describe("org.orvia.test.editor-nocreate", "Test Editor No Create", kGainFeatures), Ports::stereo,
     param_set(kEditorParams), State::none, false, GuiKind::create_fails, false, false, false, false},
    {describe("org.orvia.test.editor-noparent", "Test Editor No Parent", kGainFeatures), Ports::stereo,
     param_set(kEditorParams), State::none, false, GuiKind::set_parent_fails, false, false, false, false},
};

// ---- the plug-in ----

struct Plugin {
    // The host receives &clap; its plugin_data points back at this Plugin, which is how self finds
    // the instance.
    clap_plugin clap{};
    // Set by factory_create and fixed for the instance's lifetime.
    const Kind* kind = nullptr;
    const clap_host* host = nullptr;
    // Host extensions looked up in plugin_init; each stays null when the host offers none, and
    // every use checks for null first.
    const clap_host_state* host_state = nullptr;
    const clap_host_latency* host_latency = nullptr;
    const clap_host_gui* host_gui = nullptr;
    const clap_host_thread_check* thread_check = nullptr;
    const clap_host_log* host_log = nullptr;
    // Indexed by position in the kind's set, not by parameter id; written on the audio thread by
    // take_events and read by the host through params_get_value.
    std::atomic<double> values[kMaxParams];  // by index in the kind's parameter set
    std::atomic<std::uint32_t> latency{0};
    std::atomic<int> activations{0};
    // Set by a successful activate and cleared by deactivate; start_processing requires it, and
    // destroy counts instances that still have it.
    std::atomic<bool> active{false};
    std::atomic<bool> processing{false};
    // Action handed from the audio thread to on_main_thread. A newer action overwrites one not yet
    // handled.
    std::atomic<int> pending_action{0};
    // Armed by action 13 and consumed by the next activation attempt that reaches its check.
    std::atomic<bool> fail_next_activate{false};
    // Only touched from process, so it needs no atomic.
    std::uint32_t blocks = 0;  // audio thread
    std::atomic<double> events_in_block[kProbeBlocks] = {};
    std::atomic<double> time_of_block[kProbeBlocks] = {};
    // -1 until the thread check has been asked: main_* in init, audio_* in each probe process
    // call.
    std::atomic<double> audio_is_main{-1}, audio_is_audio{-1}, main_is_main{-1}, main_is_audio{-1};
    std::atomic<double> last_value{0};
    // Incremented with a plain load and store, not fetch_add, which is enough while take_events is
    // its only writer.
    std::atomic<double> cookie_mismatches{0};
    GuiState gui;
};

// Recovers the instance from the plugin_data set in factory_create.
Plugin& self(const clap_plugin* plugin) { return *static_cast<Plugin*>(plugin->plugin_data); }

// Linear search over the instance's set; returns -1 when the id is not in it.
int param_index(const Plugin& p, clap_id id) {
    for (std::uint32_t i = 0; i < p.kind->params.count; ++i)
        if (p.kind->params.defs[i].id == id) return static_cast<int>(i);
    return -1;
}

// Only the gain set scales: Gain maps -24..24 dB linearly to a factor 0..2, so Gain 12 gives 1 +
// 12/24 = 1.5. Every other kind passes audio at 1.0.
double gain_factor(const Plugin& p) {
    if (p.kind->params.defs != kGainParams) return 1.0;
    return 1.0 + p.values[param_index(p, kGainId)].load() / 24.0;
}

// Hosts without get_extension yield null instead of a call through a null pointer.
template <class T>
const T* host_extension(const clap_host* host, const char* id) {
    return host->get_extension != nullptr ? static_cast<const T*>(host->get_extension(host, id)) : nullptr;
}

// An init_fails kind returns false before looking anything up, so its extension pointers stay
// null.
bool plugin_init(const clap_plugin* plugin) {
    Plugin& p = self(plugin);
    if (p.kind->init_fails) return false;
    p.host_state = host_extension<clap_host_state>(p.host, kExtState);
    p.host_latency = host_extension<clap_host_latency>(p.host, kExtLatency);
    p.host_gui = host_extension<clap_host_gui>(p.host, kExtGui);
    p.thread_check = host_extension<clap_host_thread_check>(p.host, kExtThreadCheck);
    p.host_log = host_extension<clap_host_log>(p.host, kExtLog);
    // Records what the host's thread check says about the thread that called init; the probe
    // reports these as "Main thread is main/audio".
    if (p.thread_check != nullptr) {
        p.main_is_main = p.thread_check->is_main_thread(p.host) ? 1.0 : 0.0;
        p.main_is_audio = p.thread_check->is_audio_thread(p.host) ? 1.0 : 0.0;
    }
    return true;
}

// Counts instances destroyed without a deactivate, and tears down a created editor window before
// freeing the instance.
void plugin_destroy(const clap_plugin* plugin) {
    Plugin* p = &self(plugin);
    if (p->active) g_destroyed_while_active.fetch_add(1);
    if (p->gui.created) kTestGui.destroy(plugin);
    delete p;
    g_live_instances.fetch_sub(1);
}

// Succeeds only once per activation cycle and only for 48 kHz with a frame range of exactly 1 to
// 480; any other setup fails.
bool plugin_activate(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames,
                     std::uint32_t max_frames) {
    Plugin& p = self(plugin);
    // An active plug-in must be deactivated before it is activated again.
    if (p.active || p.kind->activate_fails || p.fail_next_activate.exchange(false)) return false;
    if (sample_rate != 48000.0 || min_frames != 1 || max_frames != 480) return false;
    // The activation count is what the read-only Activations parameter reports.
    p.activations.fetch_add(1);
    p.active = true;
    return true;
}

// Does not stop processing itself; the processing flag is cleared only by stop_processing.
void plugin_deactivate(const clap_plugin* plugin) { self(plugin).active = false; }

// Processing may only start on an active instance.
bool plugin_start_processing(const clap_plugin* plugin) {
    Plugin& p = self(plugin);
    if (!p.active) return false;
    p.processing = true;
    return true;
}

void plugin_stop_processing(const clap_plugin* plugin) { self(plugin).processing = false; }
void plugin_reset(const clap_plugin*) {}

// Builds a value event at time 0 in the core space; the -1 note, port, channel and key fields
// address the parameter globally rather than a specific note.
void push_value(const clap_output_events* out, clap_id id, double value) {
    clap_event_param_value event{};
    event.header = {sizeof event, 0, kCoreEventSpaceId, kEventParamValue, 0};
    event.param_id = id;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    out->try_push(out, &event.header);
}

// Actions 10, 11, 12 and 14 act here on the audio thread; any other value, including 0, is parked
// in pending_action and a main-thread callback is requested.
void act_on_audio_thread(Plugin& p, int action, const clap_output_events* out) {
    switch (action) {
        case 10: {
            push_value(out, kMeterId, 6.0);
            // A bare header of note-on type, sized as a header only.
            clap_event_header note{sizeof(clap_event_header), 0, kCoreEventSpaceId, kEventNoteOn, 0};
            out->try_push(out, &note);
            // Id 77 is defined by no parameter set, so the host receives a value for an unknown
            // parameter.
            push_value(out, 77, 1.0);
            break;
        }
        case 11:
            // 130 values in one block: 0.0, 0.05, ... up to 129 * 0.05 = 6.45.
            for (int i = 0; i < 130; ++i) push_value(out, kMeterId, i * 0.05);
            break;
        case 12:
            if (p.host_state != nullptr) p.host_state->mark_dirty(p.host);
            break;
        case 14:
            if (p.host_log != nullptr) {
                p.host_log->log(p.host, kLogWarning, "a warning from process");
                p.host_log->log(p.host, kLogHostMisbehaving, "the host did something wrong\nsecond line");
            }
            break;
        default:
            p.pending_action = action;
            p.host->request_callback(p.host);
            break;
    }
}

// Applies the block's parameter values to the instance and, for the probe, records the first
// kProbeBlocks blocks' event count and steady time.
void take_events(Plugin& p, const clap_process* process) {
    const std::uint32_t count = process->in_events->size(process->in_events);
    if (p.kind->probe && p.blocks < kProbeBlocks) {
        p.events_in_block[p.blocks] = count;
        p.time_of_block[p.blocks] = static_cast<double>(process->steady_time);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header* header = process->in_events->get(process->in_events, i);
        // Events other than core parameter values, including note events, are skipped.
        if (header == nullptr || header->space_id != kCoreEventSpaceId || header->type != kEventParamValue) continue;
        const auto* event = reinterpret_cast<const clap_event_param_value*>(header);
        const int index = param_index(p, event->param_id);
        if (index < 0) continue;
        // The cookie is compared with the address params_get_info handed out for that definition;
        // any other pointer, null included, counts as a mismatch.
        if (event->cookie != &p.kind->params.defs[index]) p.cookie_mismatches = p.cookie_mismatches + 1;
        p.values[index] = event->value;
        if (p.kind->probe) p.last_value = event->value;
        // Any kind with a Mode parameter logs this when it receives exactly 3.
        if (event->param_id == kModeId && event->value == 3.0 && p.host_log != nullptr)
            p.host_log->log(p.host, kLogWarning, "mode 3 is only a test of the host's log");
        // Rounds to the nearest action, so 12.4 acts as 12; each received Action event triggers
        // once, even when the value repeats.
        if (event->param_id == kActionId) act_on_audio_thread(p, static_cast<int>(std::lround(event->value)),
                                                              process->out_events);
    }
}

// Applies the block's events before touching audio, so a gain change takes effect within the same
// block.
std::int32_t plugin_process(const clap_plugin* plugin, const clap_process* process) {
    Plugin& p = self(plugin);
    take_events(p, process);
    if (p.kind->probe && p.thread_check != nullptr) {
        p.audio_is_main = p.thread_check->is_main_thread(p.host) ? 1.0 : 0.0;
        p.audio_is_audio = p.thread_check->is_audio_thread(p.host) ? 1.0 : 0.0;
    }
    // Incremented after take_events, so the first block is recorded at index 0.
    ++p.blocks;

    const std::uint32_t frames = process->frames_count;
    const auto factor = static_cast<float>(gain_factor(p));
    const clap_audio_buffer* in = process->audio_inputs;
    const clap_audio_buffer* out = process->audio_outputs;
    // Each port layout reads the ports it declared and fails with an error when the host passes
    // fewer buffers.
    switch (p.kind->ports) {
        case Ports::none:
        case Ports::stereo:
        case Ports::mono:
            if (process->audio_inputs_count < 1 || process->audio_outputs_count < 1) return kProcessError;
            for (std::uint32_t c = 0; c < out[0].channel_count; ++c) {
                // An output channel beyond the input's count reuses the last input channel: a
                // one-channel input feeds both channels of a stereo output.
                const float* source = in[0].data32[std::min(c, in[0].channel_count - 1)];
                for (std::uint32_t i = 0; i < frames; ++i) out[0].data32[c][i] = source[i] * factor;
            }
            break;
        case Ports::sidechain:
            // The main port is the second one; the side-chain port adds whatever it reads.
            if (process->audio_inputs_count < 2 || process->audio_outputs_count < 1) return kProcessError;
            for (std::uint32_t c = 0; c < out[0].channel_count; ++c) {
                const float* main = in[1].data32[std::min(c, in[1].channel_count - 1)];
                const float* side = in[0].data32[0];
                for (std::uint32_t i = 0; i < frames; ++i) out[0].data32[c][i] = main[i] * 0.5f + side[i];
            }
            break;
        // Every one of the 16 output channels copies input channel 0.
        case Ports::wide:
            if (process->audio_inputs_count < 1 || process->audio_outputs_count < 1) return kProcessError;
            for (std::uint32_t c = 0; c < out[0].channel_count; ++c)
                for (std::uint32_t i = 0; i < frames; ++i) out[0].data32[c][i] = in[0].data32[0][i];
            break;
        // The instrument leaves its output buffers unwritten.
        case Ports::instrument: break;
    }
    return kProcessContinue;
}

// ---- audio ports ----

struct PortSpec {
    std::uint32_t channels;
    std::uint32_t flags;
};

// The side-chain kind has two inputs and one output, the instrument has no input, and every other
// layout has one port each way.
std::uint32_t ports_count(const clap_plugin* plugin, bool is_input) {
    switch (self(plugin).kind->ports) {
        case Ports::sidechain: return is_input ? 2 : 1;
        case Ports::instrument: return is_input ? 0 : 1;
        default: return 1;
    }
}

// Defaults to one two-channel main port; the side-chain's input 0 is a one-channel port without
// the main flag, mono uses one channel, and wide declares 0 channels in and 16 out.
bool ports_get(const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_audio_port_info* info) {
    PortSpec spec{2, kAudioPortIsMain};
    switch (self(plugin).kind->ports) {
        case Ports::sidechain:
            if (is_input) spec = index == 0 ? PortSpec{1, 0} : PortSpec{2, kAudioPortIsMain};
            break;
        case Ports::mono: spec = PortSpec{1, kAudioPortIsMain}; break;
        case Ports::wide: spec = is_input ? PortSpec{0, kAudioPortIsMain} : PortSpec{16, kAudioPortIsMain}; break;
        default: break;
    }
    // The index is checked against ports_count only after the spec is chosen, so out-of-range
    // calls still return false before info is written.
    if (index >= ports_count(plugin, is_input)) return false;
    info->id = index;
    std::strcpy(info->name, is_input ? "In" : "Out");
    info->flags = spec.flags;
    info->channel_count = spec.channels;
    info->port_type = nullptr;
    // No port is declared as an in-place pair.
    info->in_place_pair = kInvalidId;
    return true;
}

// Exposed only for kinds whose ports are not Ports::none; those get the host's default layout
// instead.
const clap_plugin_audio_ports kAudioPorts{&ports_count, &ports_get};

// ---- params ----

std::uint32_t params_count(const clap_plugin* plugin) { return self(plugin).kind->params.count; }

// Hands out the definition's own address as the cookie, which is what take_events later compares
// against.
bool params_get_info(const clap_plugin* plugin, std::uint32_t index, clap_param_info* info) {
    const ParamSet& set = self(plugin).kind->params;
    if (index >= set.count) return false;
    const ParamDef& def = set.defs[index];
    info->id = def.id;
    info->flags = def.flags;
    info->cookie = const_cast<ParamDef*>(&def);
    // Copies at most one byte less than the name field holds.
    std::strncpy(info->name, def.name, sizeof info->name - 1);
    info->min_value = def.min;
    info->max_value = def.max;
    info->default_value = def.def;
    return true;
}

// Starts from the stored value and, for the probe, activations or editor ids, replaces it with a
// live counter or flag; unknown ids return false and leave value untouched.
bool params_get_value(const clap_plugin* plugin, clap_id id, double* value) {
    Plugin& p = self(plugin);
    const int index = param_index(p, id);
    if (index < 0) return false;
    double v = p.values[index];
    if (p.kind->probe) {
        // A range check over the block runs, e.g. id 102 reads events_in_block[2], the third
        // block.
        if (id >= kProbeEventsFirstId && id < kProbeEventsFirstId + kProbeBlocks) v = p.events_in_block[id - kProbeEventsFirstId];
        if (id >= kProbeTimeFirstId && id < kProbeTimeFirstId + kProbeBlocks) v = p.time_of_block[id - kProbeTimeFirstId];
        if (id == kProbeThreadFirstId + 0) v = p.audio_is_main;
        if (id == kProbeThreadFirstId + 1) v = p.audio_is_audio;
        if (id == kProbeThreadFirstId + 2) v = p.main_is_main;
        if (id == kProbeThreadFirstId + 3) v = p.main_is_audio;
        if (id == kProbeLiveInstancesId) v = g_live_instances.load();
        if (id == kProbeLastValueId) v = p.last_value;
        if (id == kProbeEntryInitsId) v = g_entry_inits.load();
        if (id == kProbeProcessingId) v = p.processing ? 1.0 : 0.0;
        if (id == kProbeDestroyedActiveId) v = g_destroyed_while_active.load();
        if (id == kProbeCookieMismatchesId) v = p.cookie_mismatches;
    } else if (id == kActivationsId) {
        v = p.activations.load();
    } else if (p.kind->gui != GuiKind::none) {
        if (id == kWindowWidthId) v = p.gui.width.load();
        if (id == kWindowHeightId) v = p.gui.height.load();
        if (id == kWindowExistsId) v = p.gui.window_exists ? 1.0 : 0.0;
        if (id == kWindowsMadeId) v = p.gui.windows_made.load();
        if (id == kWindowShownId) v = p.gui.shown ? 1.0 : 0.0;
    }
    *value = v;
    return true;
}

// Returns false for unknown ids, definitions without text, or a zero-sized buffer, so the host
// falls back to printing the value.
bool params_value_to_text(const clap_plugin* plugin, clap_id id, double value, char* display, std::uint32_t size) {
    Plugin& p = self(plugin);
    const int index = param_index(p, id);
    if (index < 0 || !p.kind->params.defs[index].has_text || size == 0) return false;
    std::string text;
    // "Loaded from" ignores the value and shows the file name entry_init recorded.
    if (p.kind->probe && id == kProbeInitPathId) {
        // The file name the entry was initialised with.
        const std::string_view path(g_init_path);
        const auto slash = path.find_last_of("/\\");
        text = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    } else {
        char digits[32];
        // Rounds to tenths and prints one decimal, e.g. 12.345 becomes "12.3", shown as "12.3 dB"
        // for Gain.
        const double tenths = std::round(value * 10.0) / 10.0;
        const auto end = std::to_chars(digits, digits + sizeof digits, tenths, std::chars_format::fixed, 1).ptr;
        text.assign(digits, end);
        if (!p.kind->probe && id == kGainId) text += " dB";
    }
    // The text is cut to size - 1 bytes so the NUL always fits; with size 4, "12.3 dB" becomes
    // "12.".
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(display, text.data(), n);
    display[n] = '\0';
    return true;
}

// Text input is never accepted for any parameter.
bool params_text_to_value(const clap_plugin*, clap_id, const char*, double*) { return false; }
// Flushing does nothing, so values sent here are not applied outside process.
void params_flush(const clap_plugin*, const clap_input_events*, const clap_output_events*) {}

const clap_plugin_params kParams{&params_count,         &params_get_info,      &params_get_value,
                                 &params_value_to_text, &params_text_to_value, &params_flush};

// ---- state: written in three chunks, read back three bytes per call ----

constexpr char kStateMagic[4] = {'O', 'V', 'C', 'S'};
// The magic followed by two raw doubles, Gain then Mode: 20 bytes.
constexpr std::size_t kStateSize = 4 + 8 + 8;

// Written as three separate writes; any short write makes the save fail.
bool state_save(const clap_plugin* plugin, const clap_ostream* stream) {
    Plugin& p = self(plugin);
    // Writes the magic before refusing, so the host sees a partial stream together with a failure.
    if (p.kind->state == State::refuses) {
        stream->write(stream, kStateMagic, sizeof kStateMagic);
        return false;
    }
    // Only the gain kind has State::chunks, so both lookups find an index.
    const double gain = p.values[param_index(p, kGainId)];
    const double mode = p.values[param_index(p, kModeId)];
    return stream->write(stream, kStateMagic, sizeof kStateMagic) == 4 && stream->write(stream, &gain, 8) == 8 &&
           stream->write(stream, &mode, 8) == 8;
}

// Reads at most three bytes per call and accepts only exactly 20 bytes starting with the magic.
bool state_load(const clap_plugin* plugin, const clap_istream* stream) {
    Plugin& p = self(plugin);
    if (p.kind->state == State::refuses) return false;
    // One spare byte lets a longer stream be noticed: 21 bytes read fails the size check.
    unsigned char bytes[kStateSize + 1];
    std::size_t have = 0;
    while (have < sizeof bytes) {
        // E.g. a 20-byte stream arrives as six reads of 3 and one of 2; the next read returns 0
        // and ends the loop.
        const std::int64_t got = stream->read(stream, bytes + have, std::min<std::size_t>(3, sizeof bytes - have));
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    if (have != kStateSize || std::memcmp(bytes, kStateMagic, 4) != 0) return false;
    double gain = 0, mode = 0;
    std::memcpy(&gain, bytes + 4, 8);
    std::memcpy(&mode, bytes + 12, 8);
    p.values[param_index(p, kGainId)] = gain;
    p.values[param_index(p, kModeId)] = mode;
    return true;
}

const clap_plugin_state kState{&state_save, &state_load};

// Starts at 0 and becomes 64 only through action 2; offered just to kinds with latency set.
std::uint32_t latency_get(const clap_plugin* plugin) { return self(plugin).latency; }
const clap_plugin_latency kLatency{&latency_get};

// ---- main-thread actions ----

void plugin_on_main_thread(const clap_plugin* plugin) {
    Plugin& p = self(plugin);
    const clap_host* host = p.host;
    // Takes the action and clears it, so one callback performs one action and a repeated callback
    // does nothing.
    switch (p.pending_action.exchange(0)) {
        case 1:
            if (p.host_state != nullptr) p.host_state->mark_dirty(host);
            break;
        case 2:
            p.latency = 64;
            if (p.host_latency != nullptr) p.host_latency->changed(host);
            break;
        case 3: host->request_restart(host); break;
        case 4:
            if (p.host_gui != nullptr) p.host_gui->request_resize(host, 320, 200);
            break;
        case 5:
            if (p.host_gui != nullptr) p.host_gui->closed(host, false);
            break;
        case 6:
            if (p.host_gui != nullptr) p.host_gui->request_resize(host, 0, 300);
            break;
        case 7:
            if (p.host_gui != nullptr) {
                p.host_gui->request_resize(host, 500, 300);
                p.host_gui->request_resize(host, 420, 260);
            }
            break;
        case 8:
            host->request_restart(host);
            if (p.host_latency != nullptr) p.host_latency->changed(host);
            if (p.host_state != nullptr) p.host_state->mark_dirty(host);
            if (p.host_gui != nullptr) {
                p.host_gui->closed(host, true);
                p.host_gui->request_resize(host, 300, 200);
            }
            break;
        // The next activation fails once, during the restart this requests.
        case 13:
            p.fail_next_activate = true;
            host->request_restart(host);
            break;
        default: break;
    }
}

// Each extension is offered only to kinds that use it, so a host sees no params on a kind without
// parameters and no state on State::none.
const void* plugin_get_extension(const clap_plugin* plugin, const char* id) {
    const Kind& kind = *self(plugin).kind;
    const std::string_view wanted(id);
    if (wanted == kExtAudioPorts && kind.ports != Ports::none) return &kAudioPorts;
    if (wanted == kExtParams && kind.params.count > 0) return &kParams;
    if (wanted == kExtState && kind.state != State::none) return &kState;
    if (wanted == kExtLatency && kind.latency) return &kLatency;
    if (wanted == kExtGui && kind.gui != GuiKind::none) return &kTestGui;
    return nullptr;
}

// ---- factory and entry ----

std::uint32_t factory_count(const clap_plugin_factory*) { return static_cast<std::uint32_t>(std::size(kKinds)); }

// Out-of-range indexes give null.
const clap_plugin_descriptor* factory_descriptor(const clap_plugin_factory*, std::uint32_t index) {
    return index < std::size(kKinds) ? &kKinds[index].descriptor : nullptr;
}

// Null host or id, an unknown id, or a refuse_create kind each yield null without allocating.
const clap_plugin* factory_create(const clap_plugin_factory*, const clap_host* host, const char* id) {
    if (host == nullptr || id == nullptr) return nullptr;
    for (const Kind& kind : kKinds) {
        if (std::strcmp(kind.descriptor.id, id) != 0) continue;
        if (kind.refuse_create) return nullptr;
        auto* p = new Plugin();
        p->kind = &kind;
        p->host = host;
        p->gui.kind = kind.gui;
        // Each value slot starts at its definition's default.
        for (std::uint32_t i = 0; i < kind.params.count; ++i) p->values[i] = kind.params.defs[i].def;
        p->clap = clap_plugin{&kind.descriptor,      p,
                              &plugin_init,          &plugin_destroy,
                              &plugin_activate,      &plugin_deactivate,
                              &plugin_start_processing, &plugin_stop_processing,
                              &plugin_reset,         &plugin_process,
                              &plugin_get_extension, &plugin_on_main_thread};
        // Counted only once an instance is really made, matching the decrement in plugin_destroy.
        g_live_instances.fetch_add(1);
        return &p->clap;
    }
    return nullptr;
}

// The only factory entry_get_factory hands out.
const clap_plugin_factory kFactory{&factory_count, &factory_descriptor, &factory_create};

// The file variants: 0 sound, 1 pre-1.0 version, 2 init fails, 3 no factory.
#ifndef OV_CLAP_ENTRY_FLAW
#define OV_CLAP_ENTRY_FLAW 0
#endif

// Variant 2 fails before counting or recording the path; otherwise each call increments the
// entry-init counter and stores the path, or an empty string for null.
[[maybe_unused]] bool entry_init(const char* path) {
    if (OV_CLAP_ENTRY_FLAW == 2) return false;
    g_entry_inits.fetch_add(1);
    std::strncpy(g_init_path, path != nullptr ? path : "", sizeof g_init_path - 1);
    return true;
}

[[maybe_unused]] void entry_deinit() {}

// Variant 3 offers no factory; otherwise only the plug-in factory id is answered.
[[maybe_unused]] const void* entry_get_factory(const char* id) {
    if (OV_CLAP_ENTRY_FLAW == 3 || id == nullptr) return nullptr;
    return std::strcmp(id, kPluginFactoryId) == 0 ? &kFactory : nullptr;
}

}  // namespace

// Gives the shared editor code the GuiState stored inside the instance.
GuiState& gui_state_of(const clapabi::clap_plugin* plugin) { return self(plugin).gui; }

}  // namespace ovtestclap

#if OV_CLAP_ENTRY_FLAW == 4
// A library that is not a CLAP plug-in: no entry at all.
OV_CLAP_EXPORT const int ov_clap_no_entry_here = 1;
#else
// Variant 1 declares version 0.9.0 instead of 1.2.0; with variant 4 this symbol is absent
// altogether.
OV_CLAP_EXPORT const clapabi::clap_plugin_entry clap_entry{
    {OV_CLAP_ENTRY_FLAW == 1 ? 0u : 1u, OV_CLAP_ENTRY_FLAW == 1 ? 9u : 2u, 0u},
    &ovtestclap::entry_init,
    &ovtestclap::entry_deinit,
    &ovtestclap::entry_get_factory,
};
#endif
