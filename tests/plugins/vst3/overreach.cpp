// Test VST3 module OvOverreach.vst3 (single file): one effect, "Overreach", with the bug of
// many real plug-ins that accept a mono layout: it processes as if its main buses had two
// channels, reading channel 1 of its one-channel input bus and writing channel 1 of its
// one-channel output bus in every block. Its channel 0 output is input 0 plus input 1, so a
// host that gives it zeroed spare buffers beyond the bus hears its input unchanged. Asked for
// stereo it is a plain stereo pass-through. No edit controller.
#include <atomic>
#include <cstring>

#include "test_text.h"
#include "vst3/abi.h"

#ifdef _WIN32
// Both branches make the entry points below findable by name: on Windows they are exported from
// the DLL, and elsewhere they get default symbol visibility.
#define OV_OR_EXPORT extern "C" __declspec(dllexport)
#else
#define OV_OR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace ovtestoverreach {
namespace {

using namespace ovhost::vst3;

// The host sees this class id in getClassInfo, and createInstance compares it byte for byte with
// memcmp, so any other id is refused.
constexpr char kClassId[16] = {'O', 'V', 'O', 'R', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

class Effect final : public IComponent, public IAudioProcessor {
public:
    // FUnknown, IPluginBase and IComponent all yield the same IComponent base pointer, so these
    // identity queries compare equal. The static_casts select the right sub-object of the two
    // bases. A successful query adds one reference, which the caller must release.
    tresult queryInterface(const char* iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        if (same_uid(iid, kFUnknownIid) || same_uid(iid, kIPluginBaseIid) || same_uid(iid, kIComponentIid)) {
            *obj = static_cast<IComponent*>(this);
        } else if (same_uid(iid, kIAudioProcessorIid)) {
            *obj = static_cast<IAudioProcessor*>(this);
        } else {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    // refs_ starts at 1 for the creator's reference. Each successful queryInterface adds one more.
    std::uint32_t addRef() override { return ++refs_; }
    std::uint32_t release() override {
        const std::uint32_t left = --refs_;
        // When the last reference is released, the object deletes itself, so nothing may touch it
        // after that release.
        if (left == 0) delete this;
        return left;
    }

    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    tresult getControllerClassId(char*) override { return kResultFalse; }
    tresult setIoMode(std::int32_t) override { return kResultOk; }
    // There is exactly one audio bus in each direction and no event bus.
    std::int32_t getBusCount(std::int32_t type, std::int32_t) override { return type == kAudio ? 1 : 0; }
    tresult getBusInfo(std::int32_t type, std::int32_t direction, std::int32_t index, BusInfo* bus) override {
        if (type != kAudio || index != 0 || bus == nullptr) return kInvalidArgument;
        bus->mediaType = kAudio;
        bus->direction = direction;
        // The channel count follows the last accepted arrangement: 2 until a mono arrangement is
        // accepted, then 1.
        bus->channelCount = channels_;
        ovtestvst3::copy_text(bus->name, 128, "Main");
        bus->busType = kMain;
        bus->flags = 1;
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo*, RoutingInfo*) override { return kNotImplemented; }
    tresult activateBus(std::int32_t, std::int32_t, std::int32_t, TBool) override { return kResultOk; }
    tresult setActive(TBool) override { return kResultOk; }
    tresult setState(IBStream*) override { return kResultOk; }
    tresult getState(IBStream*) override { return kResultOk; }

    tresult setBusArrangements(SpeakerArrangement* inputs, std::int32_t ins, SpeakerArrangement* outputs,
                               std::int32_t outs) override {
        // The effect takes only one input bus and one output bus, and both must have the same
        // arrangement. Mono sets 1 channel and stereo sets 2. Any other arrangement is refused and
        // leaves channels_ as it was.
        if (ins != 1 || outs != 1 || inputs[0] != outputs[0]) return kResultFalse;
        if (inputs[0] == kSpeakerM) channels_ = 1;
        else if (inputs[0] == kStereo) channels_ = 2;
        else return kResultFalse;
        return kResultOk;
    }
    tresult getBusArrangement(std::int32_t, std::int32_t index, SpeakerArrangement& arrangement) override {
        if (index != 0) return kInvalidArgument;
        // The bus arrangement is rebuilt from channels_, so it always reports either mono or
        // stereo.
        arrangement = channels_ == 1 ? kSpeakerM : kStereo;
        return kResultOk;
    }
    // Only 32-bit float processing is offered; the 64-bit path is never used.
    tresult canProcessSampleSize(std::int32_t size) override { return size == kSample32 ? kResultOk : kResultFalse; }
    std::uint32_t getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup&) override { return kResultOk; }
    tresult setProcessing(TBool) override { return kResultOk; }
    tresult process(ProcessData& data) override {
        // A block without buses, such as a parameter-only call, returns before any buffer is
        // touched.
        if (data.numInputs < 1 || data.numOutputs < 1) return kResultOk;
        // Two channels on each main bus, whatever the bus holds.
        float** in = data.inputs[0].channelBuffers32;
        float** out = data.outputs[0].channelBuffers32;
        // Both buses are read and written at channel indices 0 and 1 in every case. The per-sample
        // work is chosen by channels_.
        for (std::int32_t i = 0; i < data.numSamples; ++i) {
            const float left = in[0][i];
            const float right = in[1][i];
            if (channels_ == 1) {
                // Example for mono: input 0 holds 0.25 and the host's spare second buffer holds 0.
                // Channel 0 then gets 0.25 + 0 = 0.25, and channel 1 gets 1.0 for every sample.
                out[0][i] = left + right;
                out[1][i] = 1.0f;
            } else {
                // In stereo each channel is copied across unchanged.
                out[0][i] = left;
                out[1][i] = right;
            }
        }
        return kResultOk;
    }
    std::uint32_t getTailSamples() override { return 0; }

private:
    std::atomic<std::uint32_t> refs_{1};
    // The default is 2, so a host that never calls setBusArrangements gets stereo.
    std::int32_t channels_ = 2;
};

// A single static instance serves every request. Its addRef and release return 1 and never delete
// it.
class Factory final : public IPluginFactory {
public:
    tresult queryInterface(const char* iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        if (same_uid(iid, kFUnknownIid) || same_uid(iid, kIPluginFactoryIid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    tresult getFactoryInfo(PFactoryInfo* info) override {
        // Zeroing the whole struct first leaves every field except vendor empty, including the
        // flags.
        std::memset(info, 0, sizeof *info);
        ovtestvst3::copy_text(info->vendor, sizeof info->vendor, "Orvia Tests");
        return kResultOk;
    }
    std::int32_t countClasses() override { return 1; }
    tresult getClassInfo(std::int32_t index, PClassInfo* info) override {
        if (index != 0 || info == nullptr) return kInvalidArgument;
        std::memcpy(info->cid, kClassId, 16);
        // This is the largest int32 value, so the host may create any number of instances.
        info->cardinality = 0x7FFFFFFF;
        ovtestvst3::copy_text(info->category, sizeof info->category, kAudioEffectCategory);
        ovtestvst3::copy_text(info->name, sizeof info->name, "Overreach");
        return kResultOk;
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        // An unknown or null class id is refused before any allocation happens.
        if (cid == nullptr || std::memcmp(cid, kClassId, 16) != 0) return kInvalidArgument;
        auto* effect = new Effect();
        // Trace for a valid iid: new Effect starts at 1 reference, the query raises it to 2, and
        // the release brings it back to 1, owned by the caller. If the query fails, nothing is
        // added and the release deletes the object.
        const tresult result = effect->queryInterface(iid, obj);
        effect->release();
        return result;
    }
};

// The factory object lives for the whole lifetime of the module, so GetPluginFactory can hand out
// its address.
Factory the_factory;

}  // namespace
}  // namespace ovtestoverreach

// The host calls this to get the factory. No reference counting is involved because the object is
// static.
OV_OR_EXPORT ovhost::vst3::IPluginFactory* GetPluginFactory() { return &ovtestoverreach::the_factory; }
// These platform entry and exit hooks have nothing to set up or tear down; each one just reports
// success.
OV_OR_EXPORT bool InitDll() { return true; }
OV_OR_EXPORT bool ExitDll() { return true; }
OV_OR_EXPORT bool ModuleEntry(void*) { return true; }
OV_OR_EXPORT bool ModuleExit() { return true; }
