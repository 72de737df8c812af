/*
 * Declares, as plain C structs of data and function pointers, the tables a host and a CLAP plug-in
 * pass each other: the exported entry and its factory, the plug-in and host records, events, audio
 * buffers and the process call, streams, and the extension tables each side looks up by id string.
 * Control starts at clap_plugin_entry, whose factory creates clap_plugin records. The host then
 * calls through the plug-in's function pointers, and the plug-in calls back through clap_host and
 * the host extension tables it fetches. The nothrow template admits only noexcept functions into
 * the tables the host builds. The static_asserts at the end pin the event records to the layout
 * both sides expect.
 */
#pragma once
// The binary interface between a host and a CLAP plug-in file (CLAP 1.x): plain C structs of
// data and function pointers with natural alignment and the C calling convention. Declared
// here from the interface's documented layout; shared by the host and our test plug-ins.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace clapabi {

using clap_id = std::uint32_t;
// The all-ones id, used where an id field names nothing.
inline constexpr clap_id kInvalidId = UINT32_MAX;
// Sizes of the fixed char arrays in clap_audio_port_info and clap_param_info; the host reads such
// an array up to its first zero byte, or to its full size when there is none.
inline constexpr std::size_t kNameSize = 256;
inline constexpr std::size_t kPathSize = 1024;

// The loader checks only major: an entry reporting major 0 is refused.
struct clap_version_t {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};

// Identifiers of factories and extensions.
inline constexpr const char* kPluginFactoryId = "clap.plugin-factory";
// Id strings passed to get_extension on either side; a null result means the other side lacks that
// table. The host asks the plug-in for audio ports, params, state, latency and gui.
inline constexpr const char* kExtAudioPorts = "clap.audio-ports";
inline constexpr const char* kExtParams = "clap.params";
inline constexpr const char* kExtState = "clap.state";
inline constexpr const char* kExtLatency = "clap.latency";
inline constexpr const char* kExtGui = "clap.gui";
inline constexpr const char* kExtLog = "clap.log";
inline constexpr const char* kExtThreadCheck = "clap.thread-check";
inline constexpr const char* kExtTimerSupport = "clap.timer-support";
inline constexpr const char* kExtPosixFdSupport = "clap.posix-fd-support";
inline constexpr const char* kExtNotePorts = "clap.note-ports";

// Values for clap_window::api and for the api arguments of the gui extension.
inline constexpr const char* kWindowApiWin32 = "win32";
inline constexpr const char* kWindowApiX11 = "x11";

// Events.
inline constexpr std::uint16_t kCoreEventSpaceId = 0;
// Values of clap_event_header::type when space_id is kCoreEventSpaceId; the processor passes
// parameter changes in and turns what its output collector gathers into parameter values for poll.
enum : std::uint16_t {
    kEventNoteOn = 0,
    kEventNoteOff = 1,
    kEventNoteChoke = 2,
    kEventNoteEnd = 3,
    kEventNoteExpression = 4,
    kEventParamValue = 5,
    kEventParamMod = 6,
    kEventParamGestureBegin = 7,
    kEventParamGestureEnd = 8,
    kEventTransport = 9,
    kEventMidi = 10,
    kEventMidiSysex = 11,
    kEventMidi2 = 12,
};

// Status codes returned by clap_plugin::process.
enum : std::int32_t {
    kProcessError = 0,
    kProcessContinue = 1,
    kProcessContinueIfNotQuiet = 2,
    kProcessTail = 3,
    kProcessSleep = 4,
};

// Parameter flags.
inline constexpr std::uint32_t kParamIsStepped = 1u << 0;
// Bits combined in clap_param_info::flags: the host leaves hidden parameters out of its list,
// refuses to set read-only ones, counts steps only for stepped ones and reports the automatable
// bit.
inline constexpr std::uint32_t kParamIsPeriodic = 1u << 1;
inline constexpr std::uint32_t kParamIsHidden = 1u << 2;
inline constexpr std::uint32_t kParamIsReadOnly = 1u << 3;
inline constexpr std::uint32_t kParamIsBypass = 1u << 4;
inline constexpr std::uint32_t kParamIsAutomatable = 1u << 5;

// Audio port flags.
inline constexpr std::uint32_t kAudioPortIsMain = 1u << 0;
// Bits of clap_audio_port_info::flags; the host reads only kAudioPortIsMain, and the first port
// carrying it becomes the main port. Buffers are handed over as 32-bit floats only.
inline constexpr std::uint32_t kAudioPortSupports64Bits = 1u << 1;
inline constexpr std::uint32_t kAudioPortPrefers64Bits = 1u << 2;
inline constexpr std::uint32_t kAudioPortRequiresCommonSampleSize = 1u << 3;

// Declared ahead because the function-pointer tables below refer to one another.
struct clap_host;
struct clap_plugin;
struct clap_plugin_descriptor;
struct clap_process;

// The table a plug-in file exports under the symbol clap_entry: init takes the file's path and
// must succeed before get_factory is used; deinit undoes init.
struct clap_plugin_entry {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

// Each function takes the factory itself as its first argument, the C way of passing this; indices
// run from 0 to count minus 1, and create_plugin gives null when it fails.
struct clap_plugin_factory {
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory, std::uint32_t index);
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id);
};

// Strings owned by the plug-in file; the loader reads a null one as an empty string.
struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // ends with a null pointer
};

// One plug-in instance. The host calls init once after creation, activate, then start_processing,
// process and stop_processing on the audio thread, then deactivate and destroy. clap.cpp tests
// init, destroy, activate, deactivate, start_processing, stop_processing, process and
// on_main_thread for null before calling them.
struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin* plugin);
    void (*destroy)(const clap_plugin* plugin);
    bool (*activate)(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames,
                     std::uint32_t max_frames);
    void (*deactivate)(const clap_plugin* plugin);
    bool (*start_processing)(const clap_plugin* plugin);
    void (*stop_processing)(const clap_plugin* plugin);
    void (*reset)(const clap_plugin* plugin);
    std::int32_t (*process)(const clap_plugin* plugin, const clap_process* process);
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin* plugin);
};

// Handed to the plug-in at creation; host_data lets the host's static callbacks find their own
// record, so that record must not move while the plug-in lives.
struct clap_host {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    void (*request_restart)(const clap_host* host);
    void (*request_process)(const clap_host* host);
    void (*request_callback)(const clap_host* host);
};

// size is the byte count of the whole record the header begins, 56 for clap_event_param_value;
// time is the frame within the block at which the event applies.
struct clap_event_header {
    std::uint32_t size;
    std::uint32_t time;
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};

// cookie carries back the pointer the plug-in gave in clap_param_info for this id; note_id,
// port_index, channel and key narrow the change to one note or channel.
struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

// A read-only list the plug-in walks by index from 0 to size() minus 1; ctx is the host's own
// pointer back to its storage.
struct clap_input_events {
    void* ctx;
    std::uint32_t (*size)(const clap_input_events* list);
    const clap_event_header* (*get)(const clap_input_events* list, std::uint32_t index);
};

// try_push returns false when the host refuses the event.
struct clap_output_events {
    void* ctx;
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};

// data32 points at channel_count channel pointers of frames_count floats. This host fills data32
// only and leaves data64 null and latency and constant_mask zero.
struct clap_audio_buffer {
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    std::uint64_t constant_mask;
};

struct clap_event_transport;  // never passed by this host

// steady_time counts the frames handed to earlier process calls, growing by frames_count each
// block; this host sets transport to null.
struct clap_process {
    std::int64_t steady_time;
    std::uint32_t frames_count;
    const clap_event_transport* transport;
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

// read returns the bytes copied, 0 once the data is used up; write returns the bytes taken, or -1
// when the host could not store them.
struct clap_istream {
    void* ctx;
    std::int64_t (*read)(const clap_istream* stream, void* buffer, std::uint64_t size);
};

struct clap_ostream {
    void* ctx;
    std::int64_t (*write)(const clap_ostream* stream, const void* buffer, std::uint64_t size);
};

// channel_count is clamped by the host to 1 through kMaxPluginChannels before any buffer is built
// for the port.
struct clap_audio_port_info {
    clap_id id;
    char name[kNameSize];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};

// min_value and max_value bound the plain values; the host maps them to 0..1 with clap_values and
// back.
struct clap_param_info {
    clap_id id;
    std::uint32_t flags;
    void* cookie;
    char name[kNameSize];
    char module[kPathSize];
    double min_value;
    double max_value;
    double default_value;
};

// The union holds the platform's window handle, a pointer on Win32 and Cocoa or an unsigned long
// id on X11. The host writes uptr, the pointer-sized member, from its parent handle.
struct clap_window {
    const char* api;
    union {
        void* win32;
        void* cocoa;
        void* ptr;
        unsigned long x11;
        std::uintptr_t uptr;
    };
};

struct clap_gui_resize_hints;  // never asked for by this host

// Plug-in extensions.
struct clap_plugin_audio_ports {
    // is_input chooses the direction; get fills info and returns false for an index it cannot
    // describe, and the host then skips that port.
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input, clap_audio_port_info* info);
};

// value_to_text writes at most size bytes into display; flush exchanges parameter events outside a
// process call.
struct clap_plugin_params {
    std::uint32_t (*count)(const clap_plugin* plugin);
    bool (*get_info)(const clap_plugin* plugin, std::uint32_t index, clap_param_info* info);
    bool (*get_value)(const clap_plugin* plugin, clap_id id, double* value);
    bool (*value_to_text)(const clap_plugin* plugin, clap_id id, double value, char* display, std::uint32_t size);
    bool (*text_to_value)(const clap_plugin* plugin, clap_id id, const char* display, double* value);
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};

// save writes the whole state through the stream and load reads it back; each returns false on
// failure.
struct clap_plugin_state {
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);
};

// Frames of delay the plug-in adds; the host asks only while the plug-in is active or processing.
struct clap_plugin_latency {
    std::uint32_t (*get)(const clap_plugin* plugin);
};

// To embed, the host calls create, set_parent, get_size and show in that order; to close, hide
// then destroy. can_resize and adjust_size gate and shape a size the host passes on.
struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin* plugin);
    bool (*set_scale)(const clap_plugin* plugin, double scale);
    bool (*get_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const clap_plugin* plugin);
    bool (*get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
    bool (*adjust_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size)(const clap_plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent)(const clap_plugin* plugin, const clap_window* window);
    bool (*set_transient)(const clap_plugin* plugin, const clap_window* window);
    void (*suggest_title)(const clap_plugin* plugin, const char* title);
    bool (*show)(const clap_plugin* plugin);
    bool (*hide)(const clap_plugin* plugin);
};

// Host extensions.
struct clap_host_gui {
    // Calls a plug-in makes into the host: request_resize asks for a new editor size, closed
    // reports a window that went away.
    void (*resize_hints_changed)(const clap_host* host);
    bool (*request_resize)(const clap_host* host, std::uint32_t width, std::uint32_t height);
    bool (*request_show)(const clap_host* host);
    bool (*request_hide)(const clap_host* host);
    void (*closed)(const clap_host* host, bool was_destroyed);
};

// Log severities.
enum : std::int32_t {
    // Ordered from least to most serious.
    kLogDebug = 0,
    kLogInfo = 1,
    kLogWarning = 2,
    kLogError = 3,
    kLogFatal = 4,
    kLogHostMisbehaving = 5,    // the host broke a rule of the interface
    kLogPluginMisbehaving = 6,  // the plug-in broke one itself
};

// message is a zero-terminated string at the given severity.
struct clap_host_log {
    void (*log)(const clap_host* host, std::int32_t severity, const char* message);
};

// rescan and clear take bits saying what changed; request_flush asks the host for a flush of
// parameter events.
struct clap_host_params {
    void (*rescan)(const clap_host* host, std::uint32_t flags);
    void (*clear)(const clap_host* host, clap_id id, std::uint32_t flags);
    void (*request_flush)(const clap_host* host);
};

// Says the plug-in's saved state is out of date; the host turns it into a StateDirty notice in
// poll.
struct clap_host_state {
    void (*mark_dirty)(const clap_host* host);
};

// The host answers with a restart request and a LatencyChanged notice in poll.
struct clap_host_latency {
    void (*changed)(const clap_host* host);
};

// Lets a plug-in ask which of the host's threads is calling it.
struct clap_host_thread_check {
    bool (*is_main_thread)(const clap_host* host);
    bool (*is_audio_thread)(const clap_host* host);
};

// Timers and descriptor watches of a gui that has no loop of its own (Linux): the host's
// side registers them, the plug-in's side receives the callbacks on the main thread.
struct clap_host_timer_support {
    // register_timer writes the new timer's id into timer_id and returns false when it cannot
    // register one.
    bool (*register_timer)(const clap_host* host, std::uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host* host, clap_id timer_id);
};
struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin* plugin, clap_id timer_id);
};

// Bits combined in the flags of register_fd, modify_fd and on_fd.
inline constexpr std::uint32_t kPosixFdRead = 1u << 0;
inline constexpr std::uint32_t kPosixFdWrite = 1u << 1;
inline constexpr std::uint32_t kPosixFdError = 1u << 2;
struct clap_host_posix_fd_support {
    bool (*register_fd)(const clap_host* host, int fd, std::uint32_t flags);
    bool (*modify_fd)(const clap_host* host, int fd, std::uint32_t flags);
    bool (*unregister_fd)(const clap_host* host, int fd);
};
struct clap_plugin_posix_fd_support {
    void (*on_fd)(const clap_plugin* plugin, int fd, std::uint32_t flags);
};

// Every function the host hands to a plug-in is called from C code, which no exception may
// cross: the tables are built from `nothrow<&function>`, which accepts only noexcept ones.
template <class F>
inline constexpr bool kIsNothrowFunction = false;
// This partial specialisation matches only pointers to functions declared noexcept, so nothrow<&f>
// fails to compile for any function that may throw, through the requires clause below.
template <class R, class... A>
inline constexpr bool kIsNothrowFunction<R (*)(A...) noexcept> = true;
template <auto F>
    requires kIsNothrowFunction<decltype(F)>
inline constexpr auto nothrow = F;

// The layout the interface fixes for the event records.
static_assert(sizeof(clap_event_header) == 16);
// Worked out where pointers take 8 bytes: the header fills 0 to 16, param_id 16 to 20, cookie
// aligns up to 24, note_id sits at 32, the three int16 fields at 36, 38 and 40, value aligns up to
// 48, and its 8 bytes end the record at 56.
static_assert(sizeof(clap_event_param_value) == 56);
static_assert(offsetof(clap_event_param_value, param_id) == 16);
static_assert(offsetof(clap_event_param_value, cookie) == 24);
static_assert(offsetof(clap_event_param_value, note_id) == 32);
static_assert(offsetof(clap_event_param_value, port_index) == 36);
static_assert(offsetof(clap_event_param_value, channel) == 38);
static_assert(offsetof(clap_event_param_value, key) == 40);
static_assert(offsetof(clap_event_param_value, value) == 48);

}  // namespace clapabi
