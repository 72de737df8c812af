// Test VST3 module OvSlow.vst3 (single file): one single-component effect, "Slow" (class id
// "OVSL" + 11 zero bytes + 0x31; output = input x 0.5 on every channel), whose loading and
// activation take as long, and whose restart requests come as often, as the environment
// says (../slow_settings.h):
//   OV_TEST_SLOW_LOAD_MS      milliseconds spent in initialize
//   OV_TEST_SLOW_ACTIVATE_MS  milliseconds spent in every setActive(true)
//   OV_TEST_RESTART_EVERY_MS  this long after each activation the processing reports its
//                             Restart requests counter as an output parameter change; the
//                             controller, which the host hands that change on its main
//                             thread, then asks for restartComponent(kReloadComponent), as
//                             the format wants it asked from there.
// The benchmarks use it for rack changes with a plug-in that loads slowly and for a plug-in
// that keeps restarting. Read-only parameters (ids) show what it took and did: 1 Load ms,
// 2 Activate ms, 3 Restart every ms, 4 Activations, 5 Blocks (blocks processed), 6 Restart
// requests; a value is the number / 1000000, its text the whole number.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "../slow_settings.h"
#include "test_text.h"
#include "vst3/abi.h"

#ifdef _WIN32
// This serves the same purpose as the other module's export macro: the factory and entry functions
// stay findable by name on each platform.
#define OV_SLOW_EXPORT extern "C" __declspec(dllexport)
#else
#define OV_SLOW_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace ovtestvst3slow {
namespace {

using namespace ovhost::vst3;
using ovtestvst3::copy_text;

// createInstance compares the requested class id with this one byte for byte, and refuses any
// other id with kResultFalse.
constexpr char kClassId[16] = {'O', 'V', 'S', 'L', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x31};
// Example: 250 activations are reported as 250 / 1e6 = 0.00025. getParamStringByValue multiplies
// by the same scale, so the text shows 250 again.
constexpr double kScale = 1e6;  // a parameter's value is its number / kScale

// The ids run 1 to 6 in the same order as kParamNames. getParameterInfo relies on id = index + 1.
enum : ParamID { kLoadMs = 1, kActivateMs = 2, kRestartEveryMs = 3, kActivations = 4, kBlocks = 5, kRestartRequests = 6 };
constexpr const char* kParamNames[] = {"Load ms", "Activate ms", "Restart every ms",
                                       "Activations", "Blocks", "Restart requests"};
// The parameter count is taken from the names array, so adding a name also needs a matching enum
// id and a case in getParamNormalized.
constexpr std::int32_t kParamCount = static_cast<std::int32_t>(std::size(kParamNames));

class Slow final : public IComponent, public IAudioProcessor, public IEditController {
public:
    // FUnknown
    tresult queryInterface(const char* iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        // The three base identity ids all map to the IComponent pointer. The component, processor
        // and controller are one object, so each cast only chooses which interface sub-object the
        // caller receives.
        if (same_uid(iid, kFUnknownIid) || same_uid(iid, kIPluginBaseIid) || same_uid(iid, kIComponentIid)) {
            *obj = static_cast<IComponent*>(this);
        } else if (same_uid(iid, kIAudioProcessorIid)) {
            *obj = static_cast<IAudioProcessor*>(this);
        } else if (same_uid(iid, kIEditControllerIid)) {
            *obj = static_cast<IEditController*>(this);
        } else {
            *obj = nullptr;
            return kNoInterface;
        }
        // A successful query adds a reference, and the caller must balance it with release.
        addRef();
        return kResultOk;
    }
    std::uint32_t addRef() override { return ++refs_; }
    std::uint32_t release() override {
        const std::uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IPluginBase (the component's and the controller's: one object)
    tresult initialize(FUnknown*) override {
        // This blocks the calling thread for the configured load time, which is what makes loading
        // the plug-in slow.
        ovtestslow::pause_ms(settings_.load_ms);
        return kResultOk;
    }
    tresult terminate() override {
        // Dropping the handler here means no restart request can reach a host that has already
        // terminated the plug-in.
        set_handler(nullptr);
        return kResultOk;
    }

    // IComponent
    tresult getControllerClassId(char*) override { return kResultFalse; }
    tresult setIoMode(std::int32_t) override { return kResultOk; }
    std::int32_t getBusCount(std::int32_t type, std::int32_t) override { return type == kAudio ? 1 : 0; }
    tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, BusInfo* bus) override {
        if (bus == nullptr || type != kAudio || index != 0) return kInvalidArgument;
        *bus = BusInfo{};
        bus->mediaType = type;
        bus->direction = dir;
        // channels_ is 2 until setBusArrangements accepts a mono arrangement.
        bus->channelCount = static_cast<std::int32_t>(channels_);
        copy_text(bus->name, 128, "Main");
        bus->busType = kMain;
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo*, RoutingInfo*) override { return kNotImplemented; }
    tresult activateBus(std::int32_t, std::int32_t, std::int32_t, TBool) override { return kResultOk; }
    // Only activation waits and counts; deactivation returns immediately.
    tresult setActive(TBool state) override {
        if (state) {
            ovtestslow::pause_ms(settings_.activate_ms);
            ++activations_;
            // Each activation re-arms the restart timer, so the restart period is measured again
            // from this activation.
            restart_.arm();
        }
        return kResultOk;
    }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, std::int32_t numIns, SpeakerArrangement* outputs,
                               std::int32_t numOuts) override {
        // The effect takes one input bus and one output bus with identical arrangements, and null
        // arrays are refused.
        if (numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr || inputs[0] != outputs[0])
            return kResultFalse;
        // Each set bit is counted as one channel. Arrangements with one or two bits are accepted;
        // zero bits or more than two are refused, and channels_ stays as it was.
        const int count = std::popcount(inputs[0]);
        if (count < 1 || count > 2) return kResultFalse;
        channels_ = static_cast<std::uint32_t>(count);
        return kResultOk;
    }
    tresult getBusArrangement(std::int32_t, std::int32_t index, SpeakerArrangement& arrangement) override {
        if (index != 0) return kInvalidArgument;
        // Any accepted two-bit arrangement is reported back as kStereo, and a one-bit arrangement
        // as kSpeakerM.
        arrangement = channels_ == 1 ? kSpeakerM : kStereo;
        return kResultOk;
    }
    tresult canProcessSampleSize(std::int32_t size) override { return size == kSample32 ? kResultOk : kResultFalse; }
    std::uint32_t getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup& setup) override {
        // Only a 48000 Hz sample rate is accepted; any other rate makes setup fail.
        return setup.sampleRate == 48000.0 ? kResultOk : kResultFalse;
    }
    tresult setProcessing(TBool) override { return kResultOk; }
    tresult process(ProcessData& data) override {
        // The blocks counter rises on every call, including blocks that have no audio buses.
        ++blocks_;
        // When the timer fires in a block whose host gives no output-change list, that request is
        // not reported.
        if (restart_.fire() && data.outputParameterChanges != nullptr) {
            const ParamID id = kRestartRequests;
            std::int32_t index = 0;
            IParamValueQueue* queue = data.outputParameterChanges->addParameterData(&id, &index);
            // The value reported is one more than the controller's current count. Example: after 2
            // requests it sends 3 / 1e6 at sample offset 0. The counter itself is raised only when
            // the controller receives this value.
            if (queue != nullptr) queue->addPoint(0, (restart_requests_ + 1) / kScale, &index);
        }
        if (data.numInputs < 1 || data.numOutputs < 1 || data.inputs == nullptr || data.outputs == nullptr)
            return kResultOk;
        const AudioBusBuffers& in = data.inputs[0];
        const AudioBusBuffers& out = data.outputs[0];
        // With no input channels there is nothing to copy, so the output buffers are left
        // untouched.
        if (in.numChannels < 1) return kResultOk;
        for (std::int32_t c = 0; c < out.numChannels; ++c) {
            // Output channels beyond the input's count reuse the last input channel. Example: with
            // a mono input and stereo output, channels 0 and 1 both scale input channel 0 by
            // kGain.
            const float* source = in.channelBuffers32[std::min(c, in.numChannels - 1)];
            for (std::int32_t i = 0; i < data.numSamples; ++i)
                out.channelBuffers32[c][i] = ovtestslow::kGain * source[i];
        }
        return kResultOk;
    }
    std::uint32_t getTailSamples() override { return 0; }

    // IEditController
    tresult setComponentState(IBStream*) override { return kResultOk; }
    std::int32_t getParameterCount() override { return kParamCount; }
    tresult getParameterInfo(std::int32_t index, ParameterInfo& info) override {
        if (index < 0 || index >= kParamCount) return kInvalidArgument;
        info = ParameterInfo{};
        // Index 0 becomes id 1 (Load ms), and so on up to index 5, which becomes id 6 (Restart
        // requests).
        info.id = static_cast<ParamID>(index + 1);
        copy_text(info.title, 128, kParamNames[index]);
        copy_text(info.shortTitle, 128, kParamNames[index]);
        // Every parameter is marked read-only because they only report counters and settings.
        info.flags = kIsReadOnly;
        return kResultOk;
    }
    tresult getParamStringByValue(ParamID id, ParamValue value, char16_t* string) override {
        if (string == nullptr || id < 1 || id > static_cast<ParamID>(kParamCount)) return kInvalidArgument;
        // Example: a value of 0.000003 is scaled to 3 and rounded by llround, giving the text "3".
        copy_text(string, 128, std::to_string(std::llround(value * kScale)));
        return kResultOk;
    }
    tresult getParamValueByString(ParamID, char16_t*, ParamValue&) override { return kNotImplemented; }
    // These conversions use the same scale as the reported values, so plain values are the whole
    // counts.
    double normalizedParamToPlain(ParamID, ParamValue value) override { return value * kScale; }
    ParamValue plainParamToNormalized(ParamID, double value) override { return value / kScale; }
    // Each value is read live from the settings or the atomic counters and divided by kScale.
    // Unknown ids read as 0.
    ParamValue getParamNormalized(ParamID id) override {
        switch (id) {
            case kLoadMs: return settings_.load_ms / kScale;
            case kActivateMs: return settings_.activate_ms / kScale;
            case kRestartEveryMs: return settings_.restart_every_ms / kScale;
            case kActivations: return activations_ / kScale;
            case kBlocks: return blocks_ / kScale;
            case kRestartRequests: return restart_requests_ / kScale;
            default: return 0.0;
        }
    }
    // The host hands the processing's output changes to the controller on its main thread:
    // a new count of restart requests is one more request.
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        // Changes to every parameter except Restart requests are ignored and still report success.
        if (id != kRestartRequests) return kResultOk;
        const int count = static_cast<int>(std::lround(value * kScale));
        // The swap keeps restart_requests_ equal to the newest count. A restart is asked for only
        // when that count grew. Example: the stored count is 2 and 3 arrives, so one
        // kReloadComponent request is made. If 3 is delivered again, exchange returns 3, so no
        // second request is made.
        if (count > restart_requests_.exchange(count) && handler_ != nullptr) handler_->restartComponent(kReloadComponent);
        return kResultOk;
    }
    tresult setComponentHandler(IComponentHandler* handler) override {
        set_handler(handler);
        return kResultOk;
    }
    IPlugView* createView(FIDString) override { return nullptr; }

private:
    // The destructor is private, so the object can only be destroyed through release. It lets go
    // of any handler reference it still holds.
    ~Slow() { set_handler(nullptr); }
    void set_handler(IComponentHandler* handler) {
        // The new handler is referenced before the old one is released. Passing the same handler
        // again therefore never drops its count to zero in between.
        if (handler != nullptr) handler->addRef();
        if (handler_ != nullptr) handler_->release();
        handler_ = handler;
    }

    std::atomic<std::uint32_t> refs_{1};
    // The settings are read once per instance and stay fixed for its lifetime. They are declared
    // before restart_ so the timer can be built from restart_every_ms.
    const ovtestslow::Settings settings_;
    ovtestslow::RestartTimer restart_{settings_.restart_every_ms};
    IComponentHandler* handler_ = nullptr;
    // These counters are atomic because process and the controller calls may run on different
    // threads.
    std::atomic<int> activations_{0};
    std::atomic<int> blocks_{0};
    std::atomic<int> restart_requests_{0};
    // This member is written by setBusArrangements and read by the bus queries and
    // getBusArrangement, which is why it defaults to stereo.
    std::uint32_t channels_ = 2;
};

class Factory final : public IPluginFactory2 {
public:
    tresult queryInterface(const char* iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        // Every factory interface id returns the same IPluginFactory2 pointer, because that one
        // base also provides the older interface.
        if (same_uid(iid, kFUnknownIid) || same_uid(iid, kIPluginFactoryIid) || same_uid(iid, kIPluginFactory2Iid)) {
            *obj = static_cast<IPluginFactory2*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The factory is never deleted, so both reference counts stay constant at 1.
    std::uint32_t addRef() override { return 1; }  // a static object
    std::uint32_t release() override { return 1; }

    tresult getFactoryInfo(PFactoryInfo* info) override {
        if (info == nullptr) return kInvalidArgument;
        copy_text(info->vendor, sizeof info->vendor, "Orvia Tests");
        copy_text(info->url, sizeof info->url, "");
        copy_text(info->email, sizeof info->email, "");
        info->flags = 0;
        return kResultOk;
    }
    std::int32_t countClasses() override { return 1; }
    tresult getClassInfo(std::int32_t index, PClassInfo* info) override {
        if (info == nullptr || index != 0) return kInvalidArgument;
        *info = PClassInfo{};
        std::memcpy(info->cid, kClassId, 16);
        info->cardinality = 0x7FFFFFFF;
        copy_text(info->category, sizeof info->category, kAudioEffectCategory);
        copy_text(info->name, sizeof info->name, "Slow");
        return kResultOk;
    }
    tresult getClassInfo2(std::int32_t index, PClassInfo2* info) override {
        PClassInfo base{};
        // getClassInfo supplies the shared fields, so the two class descriptions cannot differ.
        // Any index other than 0 fails through it.
        if (info == nullptr || getClassInfo(index, &base) != kResultOk) return kInvalidArgument;
        *info = PClassInfo2{};
        std::memcpy(info->cid, base.cid, 16);
        info->cardinality = base.cardinality;
        std::memcpy(info->category, base.category, sizeof info->category);
        std::memcpy(info->name, base.name, sizeof info->name);
        copy_text(info->subCategories, sizeof info->subCategories, "Fx");
        copy_text(info->vendor, sizeof info->vendor, "Orvia Tests");
        copy_text(info->version, sizeof info->version, "1.0.0");
        copy_text(info->sdkVersion, sizeof info->sdkVersion, "VST 3.7");
        return kResultOk;
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (cid == nullptr || std::memcmp(cid, kClassId, 16) != 0) return kResultFalse;
        auto* slow = new Slow();
        // The same reference trace as in any createInstance applies here: the object starts at 1,
        // a successful query raises it to 2, and the release leaves the caller's single reference.
        // A failed query ends with release deleting the object.
        const tresult result = static_cast<IComponent*>(slow)->queryInterface(iid, obj);
        slow->release();
        return result;
    }
};

// This static factory is the object GetPluginFactory returns for as long as the module stays
// loaded.
Factory the_factory;

}  // namespace
}  // namespace ovtestvst3slow

// The host calls this exported function to reach the factory; it needs no release.
OV_SLOW_EXPORT ovhost::vst3::IPluginFactory* GetPluginFactory() { return &ovtestvst3slow::the_factory; }

#ifdef _WIN32
// The Windows DLL hooks have nothing to initialise or clean up, so they just report success.
OV_SLOW_EXPORT bool InitDll() { return true; }
OV_SLOW_EXPORT bool ExitDll() { return true; }
#else
// The entry and exit hooks for other platforms likewise do no work and report success.
OV_SLOW_EXPORT bool ModuleEntry(void*) { return true; }
OV_SLOW_EXPORT bool ModuleExit() { return true; }
#endif
