/*
 * Hosts CLAP plug-ins: loads a plug-in file and initialises its entry once, lists the plug-ins its
 * factory offers, and creates an instance split into a main-thread ClapInstance and an
 * audio-thread ClapProcessor. Both halves hold one ClapShared, which carries the host record
 * handed to the plug-in, the lifecycle state that decides which calls are allowed, two parameter
 * rings and the sorted parameter cookies. create_clap_plugin builds that shared record first,
 * creates and initialises the plug-in, reads its ports and extensions, and activates it at 48 kHz
 * before handing out both halves. The processor moves the lifecycle between active and processing;
 * the instance reactivates, reads parameters and state, drives the editor and turns the host's
 * flags into notices in poll.
 */
#include "clap/clap.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "clap/events.h"
#include "clap/extensions.h"
#include "clap/host.h"
#include "clap/values.h"
#include "ov/numfmt.h"
#include "ov/text.h"
#include "plugin_log.h"
#include "platform/dynamic_library.h"
#include "platform/file_kind.h"
#include "platform/plugin_window.h"

namespace ovhost {

namespace {

using namespace clapabi;

// The only rate activate() offers; a plug-in that refuses it fails creation with kActivateFailed.
constexpr double kClapSampleRate = 48000.0;
// Channels given to the single port of each direction when the plug-in has no audio-ports
// extension.
constexpr std::uint32_t kStereoChannels = 2;
// Bytes handed to value_to_text, the terminating zero included.
constexpr std::uint32_t kTextBufferSize = 64;
// Editor size kept when the plug-in's get_size writes nothing; the minimums below then raise
// anything smaller.
constexpr std::uint32_t kDefaultEditorWidth = 640;
constexpr std::uint32_t kDefaultEditorHeight = 400;
constexpr std::uint32_t kMinimumEditorWidth = 100;
constexpr std::uint32_t kMinimumEditorHeight = 60;

constexpr const char* kActivateFailed = "the plugin would not activate at 48 kHz";
constexpr const char* kStillProcessing = "the plugin is still processing";

// Null gives an empty string; other text is decoded as UTF-8 without failing.
std::string text_of(const char* text) { return text != nullptr ? ov::text::decode_utf8_lossy(text) : std::string(); }

// A fixed-size byte array read up to its first zero.
std::string text_of_buffer(const char* buffer, std::size_t size) {
    // A buffer with no zero byte is read to its full size, so a 256-byte name filled completely
    // yields all 256 bytes.
    const auto* end = static_cast<const char*>(std::memchr(buffer, 0, size));
    return ov::text::decode_utf8_lossy(std::string_view(buffer, end != nullptr ? end - buffer : size));
}

// Files whose entry was initialised: init runs once per loaded file, and the file is never
// unloaded (deinit is never called).
struct InitialisedFiles {
    // Held across the check and the init, so two loads of the same file cannot both call init.
    std::mutex mutex;
    std::vector<ovplat::LibraryHandle> handles;
};

InitialisedFiles& initialised_files() {
    // A function-local static, built on first use.
    static InitialisedFiles files;
    return files;
}

// The cookie the plug-in gave for a parameter, which every event for it carries.
struct ParamCookie {
    clap_id id;
    void* cookie;
};

// Everything the instance and its processor share; released by whichever goes last.
struct ClapShared {
    ClapHost host;  // its address is the plug-in's host_data, so the record never moves
    InstanceLifecycle life;
    // Parameter changes set on the main thread, drained by the processor at the start of each
    // block.
    ParamRing to_audio;
    // Parameter values the plug-in reported from process, drained by poll on the main thread.
    ParamRing from_audio;
    // Sorted by id. Written by the main thread only while the plug-in is not active (the
    // processor reads it only while processing).
    std::vector<ParamCookie> cookies;
    // Keeps the ClapModule record alive for as long as either half exists.
    std::shared_ptr<const ClapModule> module;

    void* cookie_of(clap_id id) const {
        // Binary search over the sorted list. Duplicate ids resolve to the first entry, which
        // after the stable sort is the lowest-index parameter; ids with a null cookie are not
        // stored, so they and unknown ids both give null.
        const auto found = std::lower_bound(cookies.begin(), cookies.end(), id,
                                            [](const ParamCookie& entry, clap_id wanted) { return entry.id < wanted; });
        return found != cookies.end() && found->id == id ? found->cookie : nullptr;
    }
};

// Channel counts of one direction's ports and the index of the main port.
struct PortList {
    // One entry per port the plug-in described, in its order, each clamped to 1 through
    // kMaxPluginChannels.
    std::vector<std::uint32_t> channels;
    // An index into channels, not the plug-in's port index: ports whose get failed are left out,
    // so later ones shift down.
    std::uint32_t main = 0;
    std::uint32_t too_many = 0;  // the port count, when it is more than the host takes
};

PortList read_ports(const clap_plugin* plugin, const clap_plugin_audio_ports* ports, bool is_input) {
    PortList list;
    // Without the extension the plug-in gets one stereo port in each direction.
    if (ports == nullptr) {
        list.channels.push_back(kStereoChannels);
        return list;
    }
    const std::uint32_t count = ports->count(plugin, is_input);
    // Refused as a whole rather than cut short; create_clap_plugin then destroys the plug-in.
    if (count > kMaxPluginBuses) {
        list.too_many = count;
        return list;
    }
    bool main_found = false;
    for (std::uint32_t index = 0; index < count; ++index) {
        clap_audio_port_info info;
        // Zeroed so fields the plug-in leaves unwritten read as 0; a port left at channel_count 0
        // becomes 1 channel.
        std::memset(&info, 0, sizeof info);
        if (!ports->get(plugin, index, is_input, &info)) continue;
        const std::uint32_t channels = std::clamp<std::uint32_t>(info.channel_count, 1, kMaxPluginChannels);
        // Only the first port flagged main counts; with none flagged, port 0 is main. A count of 0
        // leaves channels empty, which creation rejects.
        if (!main_found && (info.flags & kAudioPortIsMain) != 0) {
            list.main = static_cast<std::uint32_t>(list.channels.size());
            main_found = true;
        }
        list.channels.push_back(channels);
    }
    return list;
}

// The audio thread's side of one plug-in. Every buffer and list is made here, so process()
// neither allocates nor locks.
class ClapProcessor final : public PluginProcessor {
public:
    // Builds every port's pointer tables and buffers here, from the port lists read at creation.
    ClapProcessor(std::shared_ptr<ClapShared> shared, const clap_plugin* plugin, const PortList& inputs,
                  const PortList& outputs)
        : shared_(std::move(shared)), plugin_(plugin) {
        build_ports(inputs, in_ports_, in_buffers_, in_beyond_);
        build_ports(outputs, out_ports_, out_buffers_, out_beyond_);
        main_in_ = inputs.main;
        main_out_ = outputs.main;
    }

    // A plug-in that is not active, or refuses to start, is not processed until the next start.
    bool start() override {
        InstanceLifecycle& life = shared_->life;
        // Fails when the lifecycle will not enter processing from its present state, such as after
        // a failed activation.
        if (!life.move_to(InstanceState::processing)) return false;
        if (plugin_->start_processing != nullptr && !plugin_->start_processing(plugin_)) {
            // Back to active, so a later start can try again and stop finds nothing to undo.
            life.move_to(InstanceState::active);
            return false;
        }
        return true;
    }

    void stop() override {
        InstanceLifecycle& life = shared_->life;
        // A second stop, or one for a processor that never started, does nothing.
        if (!life.is(InstanceState::processing)) return;
        if (plugin_->stop_processing != nullptr) plugin_->stop_processing(plugin_);
        life.move_to(InstanceState::active);
    }

    void process(const float* const* inputs, std::uint32_t input_count, float* const* outputs,
                 std::uint32_t output_count, std::uint32_t frames) override {
        // Outside processing it returns without touching the buffers.
        if (!shared_->life.is(InstanceState::processing)) return;
        frames = std::min(frames, kBlockFrames);  // the scratch buffers hold one block
        in_events_.clear();
        // At most kClapEventsPerBlock changes go in per block; the rest stay in the ring, in
        // order, for later blocks.
        while (in_events_.size() < kClapEventsPerBlock) {
            const auto entry = shared_->to_audio.pop();
            if (!entry) break;
            in_events_.add(entry->id, entry->value, shared_->cookie_of(entry->id));
        }
        // clap_audio_buffer holds only mutable channel pointers, so the input pointers are passed
        // through without const.
        point_ports(in_ports_, main_in_, const_cast<float* const*>(inputs), input_count);
        point_ports(out_ports_, main_out_, outputs, output_count);
        // Cleared every block, so what a plug-in wrote into the spare channels never reaches the
        // next block.
        for (auto* beyond : {&in_beyond_, &out_beyond_})
            for (auto& channel : *beyond) std::fill(channel.begin(), channel.end(), 0.0f);
        out_events_.clear();

        clap_process process{};
        // The frames of all earlier blocks: 0 for the first, then 480 and 960 after two full
        // blocks.
        process.steady_time = steady_time_;
        process.frames_count = frames;
        process.transport = nullptr;
        process.audio_inputs = in_buffers_.data();
        process.audio_outputs = out_buffers_.data();
        process.audio_inputs_count = static_cast<std::uint32_t>(in_buffers_.size());
        process.audio_outputs_count = static_cast<std::uint32_t>(out_buffers_.size());
        process.in_events = in_events_.list();
        process.out_events = out_events_.list();
        steady_time_ += frames;
        if (plugin_->process != nullptr) plugin_->process(plugin_, &process);

        // Values the plug-in reported go to poll in the order the collector gathered them.
        for (std::uint32_t i = 0; i < out_events_.size(); ++i)
            shared_->from_audio.push(out_events_.at(i).param_id, out_events_.at(i).value);
    }

private:
    // Every port gets pointers for kMaxPluginChannels channels: those past the port's own
    // channels lead to spare buffers (one set per direction), zeroed before each block, so
    // that a plug-in that reads or writes more channels than its port has (a common bug)
    // touches only those.
    struct Port {
        std::uint32_t channels = 0;
        std::vector<float*> pointers;             // kMaxPluginChannels
        std::vector<std::vector<float>> scratch;  // one block per channel, never cleared by the host
    };

    // Sizes everything for kMaxPluginChannels so that process only swaps pointers. For a 2-channel
    // port, pointers 0 and 1 start at its scratch and the rest at beyond[2] onward;
    // buffers[p].data32 points at that table, so later pointer changes need no buffer update.
    static void build_ports(const PortList& list, std::vector<Port>& ports, std::vector<clap_audio_buffer>& buffers,
                            std::vector<std::vector<float>>& beyond) {
        beyond.assign(kMaxPluginChannels, std::vector<float>(kBlockFrames, 0.0f));
        ports.resize(list.channels.size());
        buffers.resize(list.channels.size());
        for (std::size_t p = 0; p < list.channels.size(); ++p) {
            const std::uint32_t channels = list.channels[p];
            ports[p].channels = channels;
            ports[p].pointers.assign(kMaxPluginChannels, nullptr);
            ports[p].scratch.assign(channels, std::vector<float>(kBlockFrames, 0.0f));
            for (std::uint32_t c = 0; c < kMaxPluginChannels; ++c)
                ports[p].pointers[c] = c < channels ? ports[p].scratch[c].data() : beyond[c].data();
            buffers[p] = clap_audio_buffer{ports[p].pointers.data(), nullptr, channels, 0, 0};
        }
    }

    // The main port reads or writes the host's channels (the last one repeated when the
    // port has more); every other port keeps its own scratch buffers.
    static void point_ports(std::vector<Port>& ports, std::uint32_t main, float* const* host, std::uint32_t count) {
        // For a 2-channel main port and a host count of 1, both channels point at host[0]; with a
        // count of 2, at host[0] and host[1]. With a count of 0 the main port keeps its scratch
        // buffers.
        for (std::uint32_t p = 0; p < ports.size(); ++p) {
            Port& port = ports[p];
            for (std::size_t c = 0; c < port.channels; ++c) {
                if (p == main && count > 0)
                    port.pointers[c] = host[std::min<std::size_t>(c, count - 1)];
                else
                    port.pointers[c] = port.scratch[c].data();
            }
        }
    }

    std::shared_ptr<ClapShared> shared_;
    const clap_plugin* plugin_;
    std::vector<Port> in_ports_;
    std::vector<Port> out_ports_;
    std::vector<clap_audio_buffer> in_buffers_;
    std::vector<clap_audio_buffer> out_buffers_;
    // Spare channels past each port's own, shared by all ports of one direction.
    std::vector<std::vector<float>> in_beyond_;
    std::vector<std::vector<float>> out_beyond_;
    std::uint32_t main_in_ = 0;
    std::uint32_t main_out_ = 0;
    ClapInputEvents in_events_;
    ClapOutputCollector out_events_;
    // Frames handed to process so far.
    std::int64_t steady_time_ = 0;
};

// The saving and loading streams handed to the plug-in's state extension.
struct SavingStream {
    // ctx is this object's own address, so the stream must stay where it was built; it lives as a
    // local for one save call.
    clap_ostream stream{this, nothrow<&SavingStream::write>};
    std::vector<std::uint8_t> bytes;

    static std::int64_t write(const clap_ostream* stream, const void* buffer, std::uint64_t size) noexcept {
        auto* self = static_cast<SavingStream*>(stream->ctx);
        const auto* data = static_cast<const std::uint8_t*>(buffer);
        try {
            if (size > 0 && data != nullptr) self->bytes.insert(self->bytes.end(), data, data + size);
        } catch (...) {
            return -1;  // no memory for that much: the plug-in sees a failed write
        }
        return static_cast<std::int64_t>(size);
    }
};

struct LoadingStream {
    clap_istream stream{this, nothrow<&LoadingStream::read>};
    // Points at the caller's bytes, which outlive the load call.
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::size_t position = 0;

    static std::int64_t read(const clap_istream* stream, void* buffer, std::uint64_t size) noexcept {
        auto* self = static_cast<LoadingStream*>(stream->ctx);
        // A null buffer reads nothing and leaves the position where it was.
        if (buffer == nullptr) return 0;
        // The bytes left after position: with 10 bytes, position 8 and a request of 4, it copies 2
        // and returns 2, and the next call returns 0, marking the end.
        const std::size_t left = self->bytes->size() - self->position;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
        if (count > 0) std::memcpy(buffer, self->bytes->data() + self->position, count);
        self->position += count;
        return static_cast<std::int64_t>(count);
    }
};

// The plug-in's extensions, each a whole table or null (taken by clap_extensions::take).
struct Extensions {
    const clap_plugin_params* params = nullptr;
    const clap_plugin_state* state = nullptr;
    const clap_plugin_latency* latency = nullptr;
    const clap_plugin_gui* gui = nullptr;
};

// The main thread's side of one plug-in; owns the plug-in and tears it down.
class ClapInstance final : public PluginInstance {
public:
    ClapInstance(std::shared_ptr<ClapShared> shared, const clap_plugin* plugin, Extensions extensions)
        : shared_(std::move(shared)), plugin_(plugin), ext_(extensions) {}

    ~ClapInstance() override {
        // The editor goes first, while the plug-in still exists to hide and destroy it.
        close_window();
        InstanceState left = InstanceState::created;
        // Still processing (an audio thread that never gave the processor back): the plug-in
        // may be inside process, so it is left alone.
        if (!shared_->life.move_to(InstanceState::torn_down, &left)) return;
        // move_to puts the state it left into left; only a plug-in that was active is deactivated
        // before destroy.
        if (left == InstanceState::active && plugin_->deactivate != nullptr) plugin_->deactivate(plugin_);
        if (plugin_->destroy != nullptr) plugin_->destroy(plugin_);
        // After destroy, so timers and watches the plug-in left registered are dropped once it can
        // no longer receive them.
        shared_->host.drop_registrations();
        write_plugin_log();  // what it logged on its way out
    }

    // The activation at creation; a failure leaves the instance to be torn down.
    Status activate_first() {
        // Cookies are read before the first activation, while the processor cannot be reading
        // them.
        read_cookies();
        if (!activate()) return Status::failure(kActivateFailed);
        return ok_status();
    }

    std::vector<ParamInfo> params() override {
        std::vector<ParamInfo> list;
        if (ext_.params == nullptr) return list;
        // At most kMaxPluginParams are asked for; parameters whose get_info fails, and hidden
        // ones, are left out.
        const std::uint32_t count = std::min(ext_.params->count(plugin_), kMaxPluginParams);
        for (std::uint32_t index = 0; index < count; ++index) {
            const auto info = param_info_at(index);
            if (!info || (info->flags & kParamIsHidden) != 0) continue;
            list.push_back(describe(*info));
        }
        return list;
    }

    Outcome<ParamInfo> set_param(std::uint32_t id, double normalized) override {
        // Hidden parameters can still be set, since find_param includes them.
        const auto info = find_param(id);
        if (!info) return Outcome<ParamInfo>::failure("no parameter " + std::to_string(id));
        ParamInfo described = describe(*info);
        if ((info->flags & kParamIsReadOnly) != 0) return Outcome<ParamInfo>::failure(described.name + " is read-only");
        // Maps 0..1 onto min..max, telling clap_values whether the parameter is stepped.
        const double plain = clap_values::plain_from_normalized(normalized, info->min_value, info->max_value,
                                                                (info->flags & kParamIsStepped) != 0);
        // Queued for the audio thread; the processor attaches the parameter's cookie when it turns
        // this into an event.
        shared_->to_audio.push_locked(id, plain);
        // The text still belongs to the value before the change: the plug-in sees the new
        // value only in its next block.
        described.value = clap_values::normalized_from_plain(plain, info->min_value, info->max_value);
        return described;
    }

    Outcome<std::vector<std::uint8_t>> save_state() override {
        using Result = Outcome<std::vector<std::uint8_t>>;
        if (ext_.state == nullptr) return Result::failure("this plugin saves no state");
        SavingStream stream;
        // On failure the bytes written so far are dropped with the stream.
        if (!ext_.state->save(plugin_, &stream.stream))
            return Result::failure("the plugin would not save its state");
        return std::move(stream.bytes);
    }

    Status load_state(const std::vector<std::uint8_t>& bytes) override {
        if (ext_.state == nullptr) return Status::failure("this plugin saves no state");
        LoadingStream stream;
        // Each load reads from the start of the given bytes.
        stream.bytes = &bytes;
        if (!ext_.state->load(plugin_, &stream.stream))
            return Status::failure("the plugin refused its saved state");
        return ok_status();
    }

    // Asked only while the plug-in is active; otherwise the latency it had then.
    std::uint32_t latency() override {
        // last_latency_ keeps the value from the last time the plug-in was asked; it starts at 0.
        const InstanceState state = shared_->life.state();
        if (state != InstanceState::active && state != InstanceState::processing) return last_latency_;
        if (ext_.latency == nullptr) return 0;
        last_latency_ = ext_.latency->get(plugin_);
        return last_latency_;
    }

    bool has_editor() override {
        // Only embedded windows of the platform's API count; floating windows are not offered.
        return ext_.gui != nullptr && ext_.gui->is_api_supported(plugin_, ovplat::kClapWindowApi, false);
    }

    Outcome<EditorSize> open_editor(WindowHandle parent) override {
        using Result = Outcome<EditorSize>;
        // Opening again first closes any open window, so a second open replaces the first.
        close_window();
        const clap_plugin_gui* gui = ext_.gui;
        if (gui == nullptr) return Result::failure("this plugin has no window of its own");
        if (!gui->is_api_supported(plugin_, ovplat::kClapWindowApi, false))
            return Result::failure("the plugin's window does not support Windows");
        // begin_gui comes before create so that timers and watches registered during creation are
        // tracked; end_gui undoes it when create fails.
        shared_->host.begin_gui();
        if (!gui->create(plugin_, ovplat::kClapWindowApi, false)) {
            shared_->host.end_gui();
            return Result::failure("the plugin could not create its window");
        }
        // Set before set_parent so that close_window, on its failure below, hides and destroys the
        // half-made window.
        window_created_ = true;
        clap_window window{};
        window.api = ovplat::kClapWindowApi;
        // The parent handle fills the pointer-sized member of the union.
        window.uptr = reinterpret_cast<std::uintptr_t>(parent);
        if (!gui->set_parent(plugin_, &window)) {
            close_window();
            return Result::failure("the plugin could not open its window");
        }
        std::uint32_t width = kDefaultEditorWidth;
        std::uint32_t height = kDefaultEditorHeight;
        // Its result is ignored; when the plug-in writes nothing, 640 by 400 stays.
        gui->get_size(plugin_, &width, &height);
        gui->show(plugin_);
        // A reported 50 by 30 becomes 100 by 60; 800 by 600 stays as it is.
        return EditorSize{std::max(width, kMinimumEditorWidth), std::max(height, kMinimumEditorHeight)};
    }

    void close_editor() override { close_window(); }

    void editor_resized(std::uint32_t width, std::uint32_t height) override {
        const clap_plugin_gui* gui = ext_.gui;
        // Ignored while no window exists or when the plug-in's window cannot resize.
        if (!window_created_ || !gui->can_resize(plugin_)) return;
        // adjust_size may replace the requested size with one the plug-in accepts, which set_size
        // then applies.
        gui->adjust_size(plugin_, &width, &height);
        gui->set_size(plugin_, width, height);
    }

    void poll(std::vector<Notice>& out) override {
        write_plugin_log();  // what the plug-in logged from other threads since the last poll
        ClapHost& host = shared_->host;
        // First, so that whatever the plug-in requests from its callback is reported now.
        if (host.take_callback_requested() && plugin_->on_main_thread != nullptr) plugin_->on_main_thread(plugin_);
        // The ring is drained even without a params extension, so values do not pile up; values
        // for ids not found are dropped.
        while (const auto entry = shared_->from_audio.pop()) {
            if (ext_.params == nullptr) continue;
            const auto info = find_param(entry->id);
            if (!info) continue;
            // The plug-in reports plain values; the notice carries them mapped to 0..1.
            out.push_back(notice::ParamChanged{
                entry->id, clap_values::normalized_from_plain(entry->value, info->min_value, info->max_value)});
        }
        if (host.take_restart_requested()) out.push_back(notice::RestartRequested{});
        if (host.take_latency_changed()) {
            // A new latency needs the plug-in reactivated before it takes effect.
            out.push_back(notice::RestartRequested{});
            out.push_back(notice::LatencyChanged{});
        }
        if (host.take_state_dirty()) out.push_back(notice::StateDirty{});
        if (host.take_window_closed()) out.push_back(notice::EditorClosed{});
        // A zero width or height means no resize was requested.
        const auto size = host.take_requested_size();
        if (size.width != 0 && size.height != 0) {
            // The gui is sized only while it exists; the host window follows the notice.
            if (window_created_) ext_.gui->set_size(plugin_, size.width, size.height);
            out.push_back(notice::EditorResize{size.width, size.height});
        }
    }

    Status reactivate() override {
        InstanceLifecycle& life = shared_->life;
        // When the lifecycle accepts the move to created, the plug-in is deactivated before
        // activating again; when it refuses, only an instance left inactive by a failed activation
        // may go on.
        if (life.move_to(InstanceState::created)) {
            if (plugin_->deactivate != nullptr) plugin_->deactivate(plugin_);
        } else if (!life.is(InstanceState::inactive)) {
            return Status::failure(kStillProcessing);  // the audio thread still has it
        }
        read_cookies();  // a plug-in that rescanned its parameters may have new ones
        if (!activate()) {
            // Marked inactive, so a later reactivate can try again without deactivating.
            life.move_to(InstanceState::inactive);
            return Status::failure(kActivateFailed);
        }
        return ok_status();
    }

private:
    // Activates at 48 kHz with blocks of 1 to 480 frames. A restart or latency notice the
    // plug-in raises meanwhile is answered by this very activation (the rack reads the
    // latency after it), so it asks for no further restart.
    bool activate() {
        InstanceLifecycle& life = shared_->life;
        // Only from created or inactive; the callers have already left the active state.
        if (!life.is(InstanceState::created) && !life.is(InstanceState::inactive)) return false;
        const bool activated =
            plugin_->activate != nullptr && plugin_->activate(plugin_, kClapSampleRate, 1, kBlockFrames);
        // Both flags are cleared whether or not activation worked.
        shared_->host.take_restart_requested();
        shared_->host.take_latency_changed();
        // Both the plug-in and the lifecycle must accept for the instance to count as active.
        return activated && life.move_to(InstanceState::active);
    }

    // While the plug-in is inactive, so that the processor is not reading them.
    void read_cookies() {
        std::vector<ParamCookie>& cookies = shared_->cookies;
        // Cleared first, so a plug-in without the params extension ends with no cookies.
        cookies.clear();
        if (ext_.params == nullptr) return;
        const std::uint32_t count = std::min(ext_.params->count(plugin_), kMaxPluginParams);
        for (std::uint32_t index = 0; index < count; ++index)
            if (const auto info = param_info_at(index); info && info->cookie != nullptr)
                cookies.push_back(ParamCookie{info->id, info->cookie});
        // Stable, so duplicate ids keep the plug-in's index order and cookie_of finds the
        // lowest-index one.
        std::stable_sort(cookies.begin(), cookies.end(),
                         [](const ParamCookie& a, const ParamCookie& b) { return a.id < b.id; });
    }

    std::optional<clap_param_info> param_info_at(std::uint32_t index) {
        clap_param_info info;
        // Zeroed so the name buffers read as empty when the plug-in writes nothing into them.
        std::memset(&info, 0, sizeof info);
        if (!ext_.params->get_info(plugin_, index, &info)) return std::nullopt;
        return info;
    }

    // The first parameter with the id, hidden ones included.
    std::optional<clap_param_info> find_param(std::uint32_t id) {
        // A linear scan asking get_info for each index until the id matches, up to
        // kMaxPluginParams calls per lookup.
        if (ext_.params == nullptr) return std::nullopt;
        const std::uint32_t count = std::min(ext_.params->count(plugin_), kMaxPluginParams);
        for (std::uint32_t index = 0; index < count; ++index) {
            const auto info = param_info_at(index);
            if (info && info->id == id) return info;
        }
        return std::nullopt;
    }

    ParamInfo describe(const clap_param_info& info) {
        // Starts from the default, so a get_value that writes nothing leaves the default in place.
        double plain = info.default_value;
        ext_.params->get_value(plugin_, info.id, &plain);
        ParamInfo out;
        out.id = info.id;
        out.name = text_of_buffer(info.name, sizeof info.name);
        out.value = clap_values::normalized_from_plain(plain, info.min_value, info.max_value);
        out.text = value_text(info.id, plain);
        // Steps are counted only for stepped parameters; any other gets 0.
        out.steps = (info.flags & kParamIsStepped) != 0 ? clap_values::step_count(info.min_value, info.max_value) : 0;
        out.default_value = clap_values::normalized_from_plain(info.default_value, info.min_value, info.max_value);
        out.automatable = (info.flags & kParamIsAutomatable) != 0;
        out.read_only = (info.flags & kParamIsReadOnly) != 0;
        return out;
    }

    std::string value_text(std::uint32_t id, double plain) {
        // Zero-filled before the call; text_of_buffer stops at the first zero or at 64 bytes.
        char buffer[kTextBufferSize] = {};
        if (ext_.params->value_to_text(plugin_, id, plain, buffer, kTextBufferSize))
            return text_of_buffer(buffer, sizeof buffer);
        // When the plug-in gives no text for the value, the plain value is shown with three
        // decimals.
        return ov::num::fixed(plain, 3);
    }

    void close_window() {
        if (!window_created_) return;
        // Hidden, then destroyed, then the host's gui bookkeeping ends, in that order.
        ext_.gui->hide(plugin_);
        ext_.gui->destroy(plugin_);
        shared_->host.end_gui();  // removes the timers and watches the gui forgot
        window_created_ = false;
    }

    std::shared_ptr<ClapShared> shared_;
    const clap_plugin* plugin_;
    Extensions ext_;
    bool window_created_ = false;
    std::uint32_t last_latency_ = 0;
};

}  // namespace

Outcome<std::shared_ptr<const ClapModule>> load_clap_module(const std::string& path) {
    using Result = Outcome<std::shared_ptr<const ClapModule>>;
    // Anything that is not a regular file, such as a directory, is refused before loading.
    if (ovplat::file_kind(path, false) != ovplat::FileKind::regular_file) return Result::failure(path + " is not a CLAP file");
    std::string system_error;
    const ovplat::LibraryHandle library = ovplat::load_library(path, system_error);
    if (library == nullptr) return Result::failure("could not load " + path + " (" + system_error + ")");
    // The plug-in's exported table; without it the file is not a CLAP plug-in.
    const auto* entry = static_cast<const clap_plugin_entry*>(ovplat::library_symbol(library, "clap_entry"));
    if (entry == nullptr) return Result::failure("not a CLAP plugin (no clap_entry)");
    if (entry->clap_version.major == 0) return Result::failure("the plugin was built for a pre-1.0 CLAP");
    // init receives path.c_str(), so a path with a zero byte inside would reach the plug-in cut
    // short.
    if (path.find('\0') != std::string::npos) return Result::failure("bad path");

    auto& files = initialised_files();
    {
        // The check and init happen under one lock, so init runs at most once per handle even when
        // two threads load the same file.
        std::lock_guard<std::mutex> lock(files.mutex);
        const bool initialised = std::find(files.handles.begin(), files.handles.end(), library) != files.handles.end();
        if (!initialised) {
            if (entry->init == nullptr || !entry->init(path.c_str()))
                return Result::failure("the plugin's clap_entry.init failed");
            // Recorded only after init succeeds, so a file whose init failed is tried again on the
            // next load.
            files.handles.push_back(library);
        }
    }
    // A missing get_factory is treated like a null factory: the file is refused.
    const void* factory = entry->get_factory != nullptr ? entry->get_factory(kPluginFactoryId) : nullptr;
    if (factory == nullptr) return Result::failure("the plugin has no plugin factory");
    // The record holds raw pointers into the loaded file's entry and factory.
    auto module = std::make_shared<ClapModule>();
    module->entry = entry;
    module->factory = static_cast<const clap_plugin_factory*>(factory);
    return std::shared_ptr<const ClapModule>(std::move(module));
}

std::vector<ClapDescriptorRecord> clap_descriptors(const ClapModule& module) {
    std::vector<ClapDescriptorRecord> records;
    const clap_plugin_factory* factory = module.factory;
    if (factory->get_plugin_count == nullptr) return records;
    // At most kMaxPluginClasses are listed; indices whose descriptor is null are skipped.
    const std::uint32_t count = std::min(factory->get_plugin_count(factory), kMaxPluginClasses);
    for (std::uint32_t index = 0; index < count; ++index) {
        const clap_plugin_descriptor* descriptor =
            factory->get_plugin_descriptor != nullptr ? factory->get_plugin_descriptor(factory, index) : nullptr;
        if (descriptor == nullptr) continue;
        ClapDescriptorRecord record;
        record.id = text_of(descriptor->id);
        record.name = text_of(descriptor->name);
        record.vendor = text_of(descriptor->vendor);
        record.version = text_of(descriptor->version);
        // Features are joined with a bar, so audio-effect and stereo give audio-effect|stereo; an
        // empty list gives an empty category.
        if (descriptor->features != nullptr) {
            for (const char* const* feature = descriptor->features; *feature != nullptr; ++feature) {
                if (feature != descriptor->features) record.category += '|';
                record.category += text_of(*feature);
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

Outcome<LoadedPlugin> create_clap_plugin(std::shared_ptr<const ClapModule> module,
                                         const ClapDescriptorRecord& descriptor) {
    using Result = Outcome<LoadedPlugin>;
    // Made first: the host record inside it is handed to create_plugin and must stay at this
    // address for the plug-in's life.
    auto shared = std::make_shared<ClapShared>();  // the calling thread is the main thread
    shared->module = module;
    shared->host.set_name(descriptor.name);
    // The id reaches the factory as a C string, so an embedded zero would name a different
    // plug-in.
    if (descriptor.id.find('\0') != std::string::npos) return Result::failure("bad plugin id");
    const clap_plugin_factory* factory = module->factory;
    const clap_plugin* plugin = factory->create_plugin != nullptr
                                    ? factory->create_plugin(factory, shared->host.host(), descriptor.id.c_str())
                                    : nullptr;
    if (plugin == nullptr) return Result::failure("the plugin would not create an instance");
    // Tells the host record which plug-in its callbacks belong to.
    shared->host.set_plugin(plugin);
    // Tears down a plug-in that no ClapInstance owns yet; it never deactivates, since activation
    // comes later.
    const auto destroy = [plugin, &shared] {
        if (plugin->destroy != nullptr) plugin->destroy(plugin);
        shared->host.drop_registrations();
        write_plugin_log();
    };
    if (plugin->init == nullptr || !plugin->init(plugin)) {
        destroy();
        return Result::failure("the plugin would not initialise");
    }

    // Port layouts are read once here and fixed into the processor's buffers.
    const auto* audio_ports = clap_extensions::take<clap_plugin_audio_ports>(plugin, kExtAudioPorts);
    const PortList inputs = read_ports(plugin, audio_ports, true);
    const PortList outputs = read_ports(plugin, audio_ports, false);
    if (inputs.too_many != 0 || outputs.too_many != 0) {
        destroy();
        return Result::failure(too_many_buses_message(std::max(inputs.too_many, outputs.too_many)));
    }
    // A list is empty only when the extension reported no usable port in that direction, such as
    // an instrument with no inputs.
    if (inputs.channels.empty() || outputs.channels.empty()) {
        destroy();
        return Result::failure("not an audio effect: it has no audio input (an instrument?) or no output");
    }

    Extensions extensions;
    extensions.params = clap_extensions::take<clap_plugin_params>(plugin, kExtParams);
    extensions.state = clap_extensions::take<clap_plugin_state>(plugin, kExtState);
    extensions.latency = clap_extensions::take<clap_plugin_latency>(plugin, kExtLatency);
    extensions.gui = clap_extensions::take<clap_plugin_gui>(plugin, kExtGui);

    // From here on the instance owns the plug-in and tears it down on every path.
    auto instance = std::make_unique<ClapInstance>(shared, plugin, extensions);
    // On failure the instance goes out of scope and its destructor tears the plug-in down.
    if (auto activated = instance->activate_first(); !activated) return Result::failure(activated.error());

    LoadedPlugin loaded;
    loaded.name = descriptor.name;
    loaded.vendor = descriptor.vendor;
    // The rack sees only the main ports' channel counts; other ports run on the processor's own
    // scratch buffers.
    loaded.inputs = inputs.channels[inputs.main];
    loaded.outputs = outputs.channels[outputs.main];
    // Built last, so both halves hold the same ClapShared.
    loaded.processor = std::make_unique<ClapProcessor>(shared, plugin, inputs, outputs);
    loaded.instance = std::move(instance);
    return loaded;
}

std::vector<ScanCandidate> clap_module_candidates(const std::shared_ptr<const ClapModule>& module) {
    std::vector<ScanCandidate> candidates;
    for (auto& record : clap_descriptors(*module)) {
        ScanCandidate candidate;
        candidate.name = record.name;
        candidate.uid = record.id;
        candidate.version = record.version;
        candidate.category = record.category;
        // Each candidate's create function holds the module, keeping it alive; its uint32_t
        // argument is not used.
        candidate.create = [module, record](std::uint32_t) { return create_clap_plugin(module, record); };
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

Outcome<std::vector<ScanCandidate>> clap_scan_candidates(const std::string& path) {
    auto module = load_clap_module(path);
    if (!module) return Outcome<std::vector<ScanCandidate>>::failure(module.error());
    return clap_module_candidates(module.value());
}

Outcome<LoadedPlugin> clap_module_slot_plugin(const std::shared_ptr<const ClapModule>& module, const std::string& uid) {
    // Lists the descriptors again and creates the first whose id matches uid.
    for (const auto& record : clap_descriptors(*module))
        if (record.id == uid) return create_clap_plugin(module, record);
    return Outcome<LoadedPlugin>::failure("the file no longer has that plugin");
}

// Loads the file, whose init runs only the first time, then creates the plug-in with that id.
Outcome<LoadedPlugin> load_clap_slot_plugin(const std::string& path, const std::string& uid) {
    auto module = load_clap_module(path);
    if (!module) return Outcome<LoadedPlugin>::failure(module.error());
    return clap_module_slot_plugin(module.value(), uid);
}

}  // namespace ovhost
