// A VST3 class brought to the host's fixed setup (48 kHz, 32-bit float, 480-frame blocks):
// creation, the main-thread instance (parameters, state, notices, editor), the audio-thread
// processor, and the teardown.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/clock.h"
#include "platform/plugin_window.h"
#include "vst3/vst3.h"
#include "vst3/abi.h"
#include "vst3/objects.h"
#include "vst3/state.h"

namespace ovhost {

using namespace vst3;

namespace {

// The component, its audio processor and the instance's lifecycle, held by both the instance
// and the processor; whichever goes last releases the two interfaces, the audio processor
// first: plug-ins that count references per interface delete themselves only when the
// component goes last.
struct Core {
    Ref<IComponent> component;
    Ref<IAudioProcessor> processor;
    InstanceLifecycle life;
    ~Core() {
        processor.reset();
        component.reset();
    }
};

// Returned by reactivate and setup_and_activate whenever the lifecycle is in a state they may not
// act from, which in practice means the audio thread still holds the processor.
constexpr const char* kStillProcessing = "the plugin is still processing";

// Each set bit of a speaker arrangement is one speaker, so the channel count is the number of set
// bits, capped at kMaxPluginChannels; a two-speaker arrangement gives 2.
std::uint32_t channels_of(SpeakerArrangement arrangement) {
    // An empty arrangement still counts as one channel, so no bus is ever reported as having zero
    // channels.
    if (arrangement == 0) return 1;
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(std::popcount(arrangement)), kMaxPluginChannels);
}

// Everything the instance and the processor are made from.
struct Parts {
    std::shared_ptr<Vst3Module> module;
    Ref<HostApplication> host;
    std::shared_ptr<Core> core;
    Ref<IEditController> controller;
    // True only when the controller was made from its own class id; it decides whether the
    // controller's state is saved and loaded separately and whether the controller is terminated
    // on its own at teardown.
    bool separate_controller = false;
    // The plug-in's two connection points and the host's proxies between them: the component
    // is connected to `to_controller`, the controller to `to_component`.
    Ref<IConnectionPoint> component_point;
    Ref<IConnectionPoint> controller_point;
    Ref<ConnectionProxy> to_controller;
    Ref<ConnectionProxy> to_component;
    // Shared with the processor and the component handler: to_audio carries host edits to the
    // audio thread, from_audio carries the plug-in's output changes back to poll.
    std::shared_ptr<ParamRings> rings;
    // Collects what the controller reports from its side (edits, restart flags, a dirty flag);
    // poll drains each of them once per call.
    Ref<ComponentHandler> handler;
    std::vector<std::uint32_t> input_channels;
    std::vector<std::uint32_t> output_channels;
    // The latency the plug-in gave last, asked right after each activation.
    std::uint32_t latency = 0;
};

// The main-thread side: it owns Parts, runs the editor and state calls, and its destructor runs
// tear_down, which is also how creation cleans up after a failure.
class Vst3Instance final : public PluginInstance {
public:
    explicit Vst3Instance(Parts parts) : p_(std::move(parts)) {}
    ~Vst3Instance() override { tear_down(); }

    // Lists the parameters in the controller's index order, skipping indices whose info cannot be
    // read and those flagged hidden.
    std::vector<ParamInfo> params() override {
        std::vector<ParamInfo> list;
        if (!p_.controller) return list;
        const std::int32_t count = parameter_count();
        for (std::int32_t index = 0; index < count; ++index) {
            ParameterInfo info{};
            if (p_.controller->getParameterInfo(index, info) != kResultOk) continue;
            if ((info.flags & kIsHidden) != 0) continue;
            list.push_back(describe(info));
        }
        return list;
    }

    // The value is clamped, given to the controller and queued for the audio thread; the
    // description is then read again so its value and text are the ones the controller settled on.
    // For example, 1.4 is sent as 1.0.
    Outcome<ParamInfo> set_param(std::uint32_t id, double normalized) override {
        if (!p_.controller) return Outcome<ParamInfo>::failure("this plugin exposes no parameters");
        // find_param also finds hidden parameters, so an id left out of params() can still be set
        // here.
        auto info = find_param(id);
        if (!info) return Outcome<ParamInfo>::failure("no parameter " + std::to_string(id));
        if ((info->flags & kIsReadOnly) != 0)
            return Outcome<ParamInfo>::failure(utf16_text(info->title, 128) + " is read-only");
        const double value = std::clamp(normalized, 0.0, 1.0);
        p_.controller->setParamNormalized(id, value);
        // The processor takes this in drain_to_audio_ring at its next block and hands it to the
        // plug-in as an input parameter change.
        p_.rings->to_audio.push_locked(id, value);
        info = find_param(id);
        if (!info) return Outcome<ParamInfo>::failure("no parameter " + std::to_string(id));
        return describe(*info);
    }

    // The component's state is required; the controller's own state is added only for a separate
    // controller, and a failure there leaves that part empty instead of failing the save.
    Outcome<std::vector<std::uint8_t>> save_state() override {
        SavedState state;
        Ref<MemoryStream> component_stream(new MemoryStream());
        if (p_.core->component->getState(component_stream.get()) != kResultOk)
            return Outcome<std::vector<std::uint8_t>>::failure("the plugin would not save its state");
        state.component = component_stream->bytes();
        if (p_.controller && p_.separate_controller) {
            Ref<MemoryStream> controller_stream(new MemoryStream());
            if (p_.controller->getState(controller_stream.get()) == kResultOk)
                state.controller = controller_stream->bytes();
        }
        return write_state_container(state);
    }

    // The component takes its state first; only if it accepts does the controller get anything,
    // and the controller's answers are not checked.
    Status load_state(const std::vector<std::uint8_t>& bytes) override {
        auto state = read_state_container(bytes);
        if (!state) return Status::failure("the saved VST3 state is damaged");
        Ref<MemoryStream> component_stream(new MemoryStream(state->component));
        if (p_.core->component->setState(component_stream.get()) != kResultOk)
            return Status::failure("the plugin refused its saved state");
        if (p_.controller) {
            // A fresh stream of the same bytes, because the first one has already been read by the
            // component.
            Ref<MemoryStream> copy(new MemoryStream(state->component));
            p_.controller->setComponentState(copy.get());
            if (!state->controller.empty() && p_.separate_controller) {
                Ref<MemoryStream> controller_stream(new MemoryStream(state->controller));
                p_.controller->setState(controller_stream.get());
            }
        }
        return ok_status();
    }

    // Asked only while the plug-in is active; otherwise the latency it had then.
    std::uint32_t latency() override {
        const InstanceState state = p_.core->life.state();
        if (state != InstanceState::active && state != InstanceState::processing) return p_.latency;
        // Cached so that later calls made while inactive return this value.
        p_.latency = p_.core->processor->getLatencySamples();
        return p_.latency;
    }

    bool has_editor() override {
        if (!p_.controller) return false;
        // A view made only to ask the question; it is released when the Ref goes out of scope.
        Ref<IPlugView> view(p_.controller->createView(kEditorViewType));
        if (!view) return false;
        return view->isPlatformTypeSupported(ovplat::kVst3ViewPlatformType) == kResultOk;
    }

    Outcome<EditorSize> open_editor(WindowHandle parent) override {
        // At most one editor is open at a time: any earlier view is detached first.
        close_editor();
        Ref<IPlugView> view;
        if (p_.controller) view = Ref<IPlugView>(p_.controller->createView(kEditorViewType));
        if (!view) return Outcome<EditorSize>::failure("this plugin has no window of its own");
        // The same words on every system: Orvia shows them to its users on Windows.
        if (view->isPlatformTypeSupported(ovplat::kVst3ViewPlatformType) != kResultOk)
            return Outcome<EditorSize>::failure("the plugin's window does not support Windows");
        Ref<PlugFrame> frame(new PlugFrame());
        view->setFrame(frame.get());
        // When attaching fails the view is detached from the frame and the frame closed, so
        // nothing of this attempt stays alive.
        if (view->attached(parent, ovplat::kVst3ViewPlatformType) != kResultOk) {
            view->setFrame(nullptr);
            frame->close();
            return Outcome<EditorSize>::failure("the plugin could not open its window");
        }
        // Defaults for a plug-in that leaves the rectangle unfilled.
        ViewRect rect{0, 0, 640, 400};
        view->getSize(&rect);
        view_ = std::move(view);
        frame_ = std::move(frame);
        // Computed in 64 bits so that the difference of two extreme 32-bit coordinates cannot
        // overflow.
        const std::int64_t width = std::int64_t{rect.right} - rect.left;
        const std::int64_t height = std::int64_t{rect.bottom} - rect.top;
        // Sizes are kept at no less than 100 by 60: a rectangle from left 10 to right 50 is 40
        // wide and is reported as 100.
        return EditorSize{static_cast<std::uint32_t>(std::clamp<std::int64_t>(width, 100, UINT32_MAX)),
                          static_cast<std::uint32_t>(std::clamp<std::int64_t>(height, 60, UINT32_MAX))};
    }

    void close_editor() override {
        if (!view_) return;
        // The view is told it is removed before its frame is taken away, and the frame is closed
        // only after that.
        view_->removed();
        view_->setFrame(nullptr);
        frame_->close();  // removes the timers and watches the view forgot
        frame_.reset();
        view_.reset();
    }

    void editor_resized(std::uint32_t width, std::uint32_t height) override {
        // A view that says it cannot be resized is left at its size.
        if (!view_ || view_->canResize() != kResultOk) return;
        // ViewRect holds signed 32-bit values, so larger host sizes are capped at INT32_MAX.
        ViewRect rect{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX)),
                      static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX))};
        // The plug-in may adjust the rectangle to sizes it accepts; whatever it leaves there is
        // what onSize gets.
        view_->checkSizeConstraint(&rect);
        view_->onSize(&rect);
    }

    void poll(std::vector<Notice>& out) override {
        // Messages the two sides sent each other from other threads arrive here, on the main
        // thread.
        if (p_.to_controller) p_.to_controller->deliver();
        if (p_.to_component) p_.to_component->deliver();
        // Edits the user made in the plug-in's own window, reported by the controller through the
        // handler.
        for (const auto& [id, value] : p_.handler->take_edits()) out.push_back(notice::ParamChanged{id, value});
        while (auto entry = p_.rings->from_audio.pop()) {
            // Values the plug-in's processor reported from the audio thread are mirrored into the
            // controller so its window shows them too.
            if (p_.controller) p_.controller->setParamNormalized(entry->id, entry->value);
            out.push_back(notice::ParamChanged{entry->id, entry->value});
        }
        const std::uint32_t restart = p_.handler->take_restart_flags();
        // Any of these three flags means the host has to reactivate the plug-in; a latency change
        // is also reported on its own.
        if ((restart & (kReloadComponent | kIoChanged | kLatencyChanged)) != 0) out.push_back(notice::RestartRequested{});
        if ((restart & kLatencyChanged) != 0) out.push_back(notice::LatencyChanged{});
        if (p_.handler->take_state_dirty()) out.push_back(notice::StateDirty{});
        if (view_ && frame_)
            if (auto size = frame_->take_resize()) out.push_back(notice::EditorResize{size->width, size->height});
    }

    // When the lifecycle accepts the move to created, the component is first deactivated; an
    // inactive instance goes straight to setup; any other state is refused. A failed setup leaves
    // the lifecycle inactive, so a later reactivate can try again.
    Status reactivate() override {
        InstanceLifecycle& life = p_.core->life;
        if (life.move_to(InstanceState::created)) {
            p_.core->component->setActive(false);
        } else if (!life.is(InstanceState::inactive)) {
            return Status::failure(kStillProcessing);  // the audio thread still has it
        }
        auto activated = setup_and_activate(p_);
        if (!activated) life.move_to(InstanceState::inactive);
        return activated;
    }

    // Processing setup and activation, at creation and on reactivate. A restart the plug-in
    // asks for meanwhile (a new latency from setupProcessing or setActive, typically) is
    // answered by this very activation: the rack reads the latency after it.
    static Status setup_and_activate(Parts& parts) {
        // Only a plug-in that is neither active nor processing may be set up.
        const InstanceLifecycle& life = parts.core->life;
        if (!life.is(InstanceState::created) && !life.is(InstanceState::inactive))
            return Status::failure(kStillProcessing);
        auto status = [&parts]() -> Status {
            // The host's fixed rate and block size; a plug-in that refuses the block size is
            // offered 512, which is still at least as large as any block process() passes.
            ProcessSetup setup{kRealtime, kSample32, static_cast<std::int32_t>(kBlockFrames), double(kSampleRate)};
            if (parts.core->processor->setupProcessing(setup) != kResultOk) {
                ProcessSetup larger{kRealtime, kSample32, 512, double(kSampleRate)};
                if (parts.core->processor->setupProcessing(larger) != kResultOk)
                    return Status::failure("the plugin refused 48 kHz with 480-frame blocks");
            }
            if (parts.core->component->setActive(true) != kResultOk)
                return Status::failure("the plugin would not activate");
            // Asked before any block reaches the new activation, as the format wants after
            // every setActive(true): whoever asks for the latency next may come after the
            // audio thread has the plug-in again.
            parts.latency = parts.core->processor->getLatencySamples();
            parts.core->life.move_to(InstanceState::active);
            return ok_status();
        }();
        // Restart flags raised during setup are dropped, whether or not the activation succeeded.
        parts.handler->take_restart_flags();
        return status;
    }

private:
    // The parameters looked at: the count the controller reports, at most kMaxPluginParams.
    std::int32_t parameter_count() {
        // A negative count from the controller becomes 0, so the loops over indices do not run at
        // all.
        return std::clamp<std::int32_t>(p_.controller->getParameterCount(), 0, static_cast<std::int32_t>(kMaxPluginParams));
    }

    // A linear scan over every index, hidden parameters included; set_param calls it twice.
    std::optional<ParameterInfo> find_param(std::uint32_t id) {
        const std::int32_t count = parameter_count();
        for (std::int32_t index = 0; index < count; ++index) {
            ParameterInfo info{};
            if (p_.controller->getParameterInfo(index, info) == kResultOk && info.id == id) return info;
        }
        return std::nullopt;
    }

    ParamInfo describe(const ParameterInfo& info) {
        ParamInfo param;
        param.id = info.id;
        param.name = utf16_text(info.title, 128);
        param.units = utf16_text(info.units, 128);
        param.value = p_.controller->getParamNormalized(info.id);
        String128 text{};
        // The text stays empty when the controller cannot format the value.
        if (p_.controller->getParamStringByValue(info.id, param.value, text) == kResultOk) param.text = utf16_text(text, 128);
        param.steps = info.stepCount;
        param.default_value = info.defaultNormalizedValue;
        param.automatable = (info.flags & kCanAutomate) != 0;
        param.read_only = (info.flags & kIsReadOnly) != 0;
        return param;
    }

    // The editor goes first; then the lifecycle records the state it leaves in `left`, so only an
    // active component is deactivated.
    void tear_down() {
        close_editor();
        InstanceState left = InstanceState::created;
        // Still processing (an audio thread that never gave the processor back): the plug-in
        // may be inside process, so it is left alone.
        if (!p_.core->life.move_to(InstanceState::torn_down, &left)) return;
        if (left == InstanceState::active) p_.core->component->setActive(false);
        // Both sides are disconnected from their proxies before the proxies are closed, so neither
        // side is left pointing at a closed proxy.
        if (p_.component_point && p_.controller_point) {
            p_.component_point->disconnect(p_.to_controller.get());
            p_.controller_point->disconnect(p_.to_component.get());
            p_.to_controller->close();
            p_.to_component->close();
        }
        p_.component_point.reset();
        p_.controller_point.reset();
        p_.to_controller.reset();
        p_.to_component.reset();
        if (p_.controller) {
            // The controller stops reporting to the handler before it is terminated and released.
            p_.controller->setComponentHandler(nullptr);
            // A controller that is the component object itself is terminated with the component
            // below.
            if (p_.separate_controller) p_.controller->terminate();
            p_.controller.reset();
        }
        p_.core->component->terminate();
        // If the processor still holds the Core, the interfaces outlive this call and are released
        // when the processor goes.
        p_.core.reset();
        p_.handler.reset();
        p_.host.reset();
        // The module is released last, after every object made from it.
        p_.module.reset();
    }

    Parts p_;
    Ref<IPlugView> view_;
    Ref<PlugFrame> frame_;
};

// The audio-thread side. Everything process() touches is made here, at creation.
class Vst3Processor final : public PluginProcessor {
public:
    // The Side buffers and both change lists are built here, so process() never allocates.
    Vst3Processor(std::shared_ptr<Core> core, std::shared_ptr<ParamRings> rings,
                  const std::vector<std::uint32_t>& input_channels, const std::vector<std::uint32_t>& output_channels)
        : core_(std::move(core)),
          rings_(std::move(rings)),
          input_changes_(new ParameterChanges()),
          output_changes_(new ParameterChanges()),
          inputs_(make_side(input_channels)),
          outputs_(make_side(output_channels)) {}

    // An inactive plug-in is not started: it is neither processed nor stopped.
    bool start() override {
        // Fails unless the lifecycle accepts processing, so an inactive plug-in is never given
        // setProcessing(true).
        if (!core_->life.move_to(InstanceState::processing)) return false;
        core_->processor->setProcessing(true);
        return true;
    }

    void stop() override {
        if (!core_->life.is(InstanceState::processing)) return;
        // setProcessing(false) comes before the lifecycle returns to active, so the main thread
        // cannot deactivate a plug-in that is still processing.
        core_->processor->setProcessing(false);
        core_->life.move_to(InstanceState::active);
    }

    void process(const float* const* inputs, std::uint32_t input_count, float* const* outputs,
                 std::uint32_t output_count, std::uint32_t frames) override {
        // Outputs are left as they were when the plug-in is not processing.
        if (!core_->life.is(InstanceState::processing)) return;
        // The input changes hold only what is drained for this block.
        input_changes_->clear();
        drain_to_audio_ring();
        // Host buffers are never touched through the plug-in's input pointers by us; the
        // binary interface has no const.
        bind_main_bus(inputs_, const_cast<float* const*>(inputs), input_count);
        bind_main_bus(outputs_, outputs, output_count);
        // Spare channels are zeroed each block, so whatever a plug-in wrote there in one block is
        // gone by the next.
        clear_beyond(inputs_);
        clear_beyond(outputs_);
        output_changes_->clear();
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        // Capped at kBlockFrames, the size of every scratch and spare buffer.
        data.numSamples = static_cast<std::int32_t>(std::min(frames, kBlockFrames));
        data.numInputs = static_cast<std::int32_t>(inputs_.buses.size());
        data.numOutputs = static_cast<std::int32_t>(outputs_.buses.size());
        data.inputs = inputs_.buses.data();
        data.outputs = outputs_.buses.data();
        data.inputParameterChanges = input_changes_.get();
        data.outputParameterChanges = output_changes_.get();
        data.processContext = next_context();
        core_->processor->process(data);
        // The stream position moves on by the samples actually processed.
        position_ += data.numSamples;
        const std::int32_t reported = output_changes_->getParameterCount();
        // For each changed parameter, only the value the queue reports goes back to the main
        // thread, where poll passes it on.
        for (std::int32_t index = 0; index < reported; ++index) {
            const auto& queue = output_changes_->queue(index);
            if (auto value = queue.value()) rings_->from_audio.push(queue.id(), *value);
        }
    }

private:
    // Every bus gets pointers for kMaxPluginChannels channels: those past the bus's own
    // channels lead to spare buffers, zeroed before each block, so that a plug-in that reads or
    // writes more channels than the bus it accepted (a common bug) touches only those.
    struct Side {
        std::vector<AudioBusBuffers> buses;
        // The main bus's channel count, capped at kMaxPluginChannels; bind_main_bus rebinds
        // exactly this many pointers.
        std::uint32_t main_channels = 0;
        std::vector<std::vector<float*>> pointers;  // per bus, kMaxPluginChannels each
        std::vector<std::vector<float>> scratch;    // every channel of buses 1 and up, and a spare
        std::vector<std::vector<float>> beyond;     // kMaxPluginChannels spare channels
    };

    // Inner vectors keep their heap buffers when moved, so the pointers stored here stay valid
    // when Side is returned or the scratch list grows.
    static Side make_side(const std::vector<std::uint32_t>& channels) {
        Side side;
        side.buses.resize(channels.size());
        side.pointers.resize(channels.size());
        // The spare channels are shared by every bus on the side: channel c past any bus's own
        // count points to beyond[c].
        side.beyond.assign(kMaxPluginChannels, std::vector<float>(kBlockFrames, 0.0f));
        // An example with channels {2, 1}: bus 0 channels 0 and 1 stay null until bind_main_bus;
        // bus 1 channel 0 gets a scratch buffer; every higher channel of either bus points to
        // beyond.
        side.main_channels = channels.empty() ? 0 : std::min(channels[0], kMaxPluginChannels);
        for (std::size_t bus = 0; bus < channels.size(); ++bus) {
            side.pointers[bus].assign(kMaxPluginChannels, nullptr);
            for (std::uint32_t channel = channels[bus]; channel < kMaxPluginChannels; ++channel)
                side.pointers[bus][channel] = side.beyond[channel].data();
            // The main bus's own channels are bound to host buffers each block, so they get no
            // scratch.
            if (bus == 0) continue;
            for (std::uint32_t channel = 0; channel < channels[bus] && channel < kMaxPluginChannels; ++channel) {
                side.scratch.emplace_back(kBlockFrames, 0.0f);
                side.pointers[bus][channel] = side.scratch.back().data();
            }
        }
        // Stands in for bus 0 should the host pass no buffers at all.
        side.scratch.emplace_back(kBlockFrames, 0.0f);
        for (std::size_t bus = 0; bus < channels.size(); ++bus) {
            // channelBuffers32 points into pointers[bus], which is never resized after this, so
            // the address stays valid.
            side.buses[bus].numChannels = static_cast<std::int32_t>(channels[bus]);
            side.buses[bus].silenceFlags = 0;
            side.buses[bus].channelBuffers32 = side.pointers[bus].data();
        }
        return side;
    }

    static void clear_beyond(Side& side) {
        for (auto& channel : side.beyond) std::fill(channel.begin(), channel.end(), 0.0f);
    }

    // Channels the host does not supply reuse its last buffer: with 2 main channels and 1 host
    // buffer, both point to host[0]. With no host buffers they use the spare scratch buffer, which
    // is the last element of scratch.
    static void bind_main_bus(Side& side, float* const* host, std::uint32_t count) {
        auto& main = side.pointers[0];
        for (std::size_t channel = 0; channel < side.main_channels; ++channel)
            main[channel] = count == 0 ? side.scratch.back().data()
                                       : host[std::min<std::size_t>(channel, count - 1)];
        // Cleared every block because the plug-in may set silence flags on the buffers it wrote.
        for (auto& bus : side.buses) bus.silenceFlags = 0;
    }

    // What the host knows of the block's time: the sample rate, the position of the block in
    // the stream this processor has run (the samples processed before it: the stream never
    // stops or jumps, so the transport counts as playing), and the system time in
    // nanoseconds, kept strictly increasing. No tempo, bar or musical time: Orvia has none.
    ProcessContext* next_context() {
        std::int64_t now = static_cast<std::int64_t>(ovplat::monotonic_ns());
        // Two blocks that read the same clock value still get times 1 ns apart.
        if (now <= last_system_time_) now = last_system_time_ + 1;
        last_system_time_ = now;
        context_ = ProcessContext{};
        // Playing is always set, since the position only ever advances.
        context_.state = kPlaying | kSystemTimeValid | kContTimeValid;
        context_.sampleRate = double(kSampleRate);
        context_.projectTimeSamples = position_;
        context_.continousTimeSamples = position_;
        context_.systemTime = now;
        return &context_;
    }

    // The carried entry is tried first so values reach the plug-in in the order they were queued.
    void drain_to_audio_ring() {
        // An entry that finds every queue taken is kept back, ahead of the rest of the ring,
        // for the next block.
        if (carried_) {
            // Still no free queue: the ring is left untouched for another block.
            if (!input_changes_->set_value(carried_->id, carried_->value)) return;
            carried_.reset();
        }
        while (auto entry = rings_->to_audio.pop()) {
            if (!input_changes_->set_value(entry->id, entry->value)) {
                carried_ = *entry;
                return;
            }
        }
    }

    std::shared_ptr<Core> core_;
    std::shared_ptr<ParamRings> rings_;
    Ref<ParameterChanges> input_changes_;
    Ref<ParameterChanges> output_changes_;
    Side inputs_;
    Side outputs_;
    // One entry refused by the change list, held until a later block has room for it.
    std::optional<ParamRing::Entry> carried_;
    ProcessContext context_{};
    // Samples processed since creation; it becomes the block's project and continuous time.
    std::int64_t position_ = 0;
    // The last system time handed out, so the next can be made strictly larger.
    std::int64_t last_system_time_ = 0;
};

Outcome<LoadedPlugin> fail(std::string message) { return Outcome<LoadedPlugin>::failure(std::move(message)); }

}  // namespace

// The component is created and initialised, joined to its controller, given the bus layout, and
// then set up and activated. Only then are the processor and instance built from the same Parts.
Outcome<LoadedPlugin> create_vst3_plugin(std::shared_ptr<Vst3Module> module, const Vst3ClassRecord& record,
                                         std::uint32_t channels) {
    Parts parts;
    parts.module = std::move(module);
    parts.host = Ref<HostApplication>(new HostApplication());
    IPluginFactory* factory = parts.module->factory;
    const char* cid = reinterpret_cast<const char*>(record.cid.data());

    Ref<IComponent> component;
    if (factory->createInstance(cid, kIComponentIid.bytes, component.out()) != kResultOk || !component)
        return fail("the plugin would not create its component");
    // On failure the component has not been initialised, so it is only released.
    if (component->initialize(parts.host->context()) != kResultOk) return fail("the plugin's component would not initialise");
    auto processor = query<IAudioProcessor>(component.get(), kIAudioProcessorIid);
    if (!processor) {
        // Initialised but unusable, so it is terminated before it is released.
        component->terminate();
        return fail("not an audio effect (no IAudioProcessor)");
    }
    parts.core = std::make_shared<Core>();
    parts.core->component = std::move(component);
    parts.core->processor = std::move(processor);
    IComponent* comp = parts.core->component.get();

    // A component that is also its own controller; separate_controller stays false, so nothing is
    // terminated or saved twice.
    parts.controller = query<IEditController>(comp, kIEditControllerIid);
    if (!parts.controller) {
        char controller_cid[16] = {};
        if (comp->getControllerClassId(controller_cid) == kResultOk) {
            Ref<IEditController> controller;
            if (factory->createInstance(controller_cid, kIEditControllerIid.bytes, controller.out()) == kResultOk &&
                controller) {
                // Its result is not checked; the controller is used either way.
                controller->initialize(parts.host->context());
                parts.controller = std::move(controller);
                parts.separate_controller = true;
                auto component_point = query<IConnectionPoint>(comp, kIConnectionPointIid);
                auto controller_point = query<IConnectionPoint>(parts.controller.get(), kIConnectionPointIid);
                // Each proxy holds the other side's connection point: the component sends through
                // to_controller, which delivers to the controller, and the reverse for
                // to_component.
                if (component_point && controller_point) {
                    parts.to_controller = Ref<ConnectionProxy>(new ConnectionProxy(controller_point));
                    parts.to_component = Ref<ConnectionProxy>(new ConnectionProxy(component_point));
                    component_point->connect(parts.to_controller.get());
                    controller_point->connect(parts.to_component.get());
                    parts.component_point = std::move(component_point);
                    parts.controller_point = std::move(controller_point);
                }
            }
        }
    }

    parts.rings = std::make_shared<ParamRings>();
    parts.handler = Ref<ComponentHandler>(new ComponentHandler(parts.rings));
    if (parts.controller) parts.controller->setComponentHandler(parts.handler.get());
    if (parts.controller && parts.separate_controller) {
        Ref<MemoryStream> stream(new MemoryStream());
        if (comp->getState(stream.get()) == kResultOk) {
            // getState left the stream at its end, so it is rewound before the controller reads
            // it.
            stream->seek(0, kIBSeekSet, nullptr);
            parts.controller->setComponentState(stream.get());
        }
    }

    // From here on a failure tears down everything made so far.
    const std::int32_t input_buses = comp->getBusCount(kAudio, kInput);
    const std::int32_t output_buses = comp->getBusCount(kAudio, kOutput);
    // Building a Vst3Instance from the parts and letting it go out of scope runs tear_down, so
    // each later failure cleans up the same way as a normal destruction.
    auto torn_down = [&parts](std::string message) {
        Vst3Instance discard(std::move(parts));
        return fail(std::move(message));
    };
    // An effect needs at least one audio input bus and one output bus.
    if (input_buses < 1 || output_buses < 1)
        return torn_down("not an audio effect: it has no audio input (an instrument?) or no output");
    if (input_buses > static_cast<std::int32_t>(kMaxPluginBuses) || output_buses > static_cast<std::int32_t>(kMaxPluginBuses))
        return torn_down(too_many_buses_message(std::max(input_buses, output_buses)));

    IAudioProcessor* audio = parts.core->processor.get();
    // The main bus gets the requested arrangement; each other bus keeps its current one, or stereo
    // when it cannot be read.
    auto arrangements = [audio](std::int32_t direction, std::int32_t count, SpeakerArrangement first) {
        std::vector<SpeakerArrangement> list(static_cast<std::size_t>(count), kStereo);
        list[0] = first;
        for (std::int32_t bus = 1; bus < count; ++bus) {
            SpeakerArrangement current = 0;
            if (audio->getBusArrangement(direction, bus, current) == kResultOk) list[static_cast<std::size_t>(bus)] = current;
        }
        return list;
    };
    auto request = [&](SpeakerArrangement main) {
        auto ins = arrangements(kInput, input_buses, main);
        auto outs = arrangements(kOutput, output_buses, main);
        return audio->setBusArrangements(ins.data(), input_buses, outs.data(), output_buses);
    };
    // Mono is asked for first when the host has one channel, and stereo when the plug-in refuses
    // it; the result of the stereo request is not checked, because the layout actually accepted is
    // read back below.
    if (channels == 1) {
        if (request(kSpeakerM) != kResultOk) request(kStereo);
    } else {
        request(kStereo);
    }
    auto read_channels = [audio](std::int32_t direction, std::int32_t count) {
        std::vector<std::uint32_t> list;
        for (std::int32_t bus = 0; bus < count; ++bus) {
            SpeakerArrangement current = 0;
            // A bus whose arrangement cannot be read is taken as stereo.
            list.push_back(audio->getBusArrangement(direction, bus, current) == kResultOk ? channels_of(current) : 2u);
        }
        return list;
    };
    parts.input_channels = read_channels(kInput, input_buses);
    parts.output_channels = read_channels(kOutput, output_buses);
    // Only the main buses are active; the others still have scratch buffers in the processor.
    for (std::int32_t bus = 0; bus < input_buses; ++bus) comp->activateBus(kAudio, kInput, bus, bus == 0);
    for (std::int32_t bus = 0; bus < output_buses; ++bus) comp->activateBus(kAudio, kOutput, bus, bus == 0);
    if (audio->canProcessSampleSize(kSample32) != kResultOk)
        return torn_down("the plugin cannot process 32-bit float audio");
    if (auto activated = Vst3Instance::setup_and_activate(parts); !activated) return torn_down(activated.error());

    LoadedPlugin plugin;
    plugin.name = record.name;
    plugin.vendor = record.vendor;
    // The host's channel counts are those of the two main buses.
    plugin.inputs = parts.input_channels[0];
    plugin.outputs = parts.output_channels[0];
    // The processor is built before parts is moved into the instance; both keep the Core and the
    // rings.
    plugin.processor =
        std::make_unique<Vst3Processor>(parts.core, parts.rings, parts.input_channels, parts.output_channels);
    plugin.instance = std::make_unique<Vst3Instance>(std::move(parts));
    return plugin;
}

}  // namespace ovhost
