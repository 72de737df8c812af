// Test VST3 modules: a factory of small gain effects, each class taking one branch a host
// has to handle (single-component or separate controller, refused bus layouts, side chain,
// fixed block size, failing steps, hidden and read-only parameters, editor views).
//
// OV_FX_VARIANT selects the module: 0 the working classes with IPluginFactory2, 1 the
// failing classes, 2 the working classes without IPluginFactory2, 3 a start-up export that
// fails, 4 no GetPluginFactory export, 5 a GetPluginFactory that returns null, 6 (Linux)
// the classes whose views need the host's run loop, 7 the working classes described in
// UTF-16 through IPluginFactory3 only (their plain and IPluginFactory2 descriptions fail;
// "Bare" the other way round: only its 8-bit descriptions work), names ending in
// kUnicodeSuffix.
//
// Parameters (ids): 0 Gain (output = input x 2 x value, with 2 decimals as text), 1 Mode
// (3 steps), 2 Meter (read-only; the effect reports the gain it received as an output
// change of it), 3 Secret (hidden), 4 Latency (x 1000 samples; setting it asks the host to
// restart), 5 Edit (setting it performs an edit of Gain as the plug-in's window would),
// 6 View Size (the open view asks for 200 + 600 v by 100 + 400 v), 7 Restart (calls
// restartComponent with round(255 v) as flags), 8 Links (read-only: connection messages
// received on the thread that made the controller / 10; the component sends one when it is
// connected, and one more from setProcessing(true), on whatever thread that comes). "Surround" keeps six channels and weighs channel c by c + 1. "Many Params" adds 100..179 and reports, for the n-th block that brought
// parameter changes, their count / 100 as an output change of id 200 + n.
#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "view.h"
#include "test_text.h"
#include "vst3/abi.h"

#ifndef OV_FX_VARIANT
// A build that defines no variant gets variant 0. Every other value is fixed at compile time, so
// this one source builds several modules that differ in which classes, factory interfaces and
// exports they have.
#define OV_FX_VARIANT 0
#endif

#ifdef _WIN32
// extern "C" keeps the exported names unmangled, so the host finds GetPluginFactory, the start-up
// exports and the OvFx test hooks by their plain names. dllexport puts them in the DLL's export
// table.
#define OV_FX_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps these exports visible even when the build hides symbols by default.
#define OV_FX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace ovtestfx {
namespace {

using namespace ovhost::vst3;

// Bit flags OR'd into ClassSpec::behaviour. Each flag switches one branch in TestEffect or
// Factory, and a class may combine several, as "Side Chain" does with kSingle | kSideChain.
enum Behaviour : std::uint32_t {
    kSingle = 1u << 0,  // the component is its own controller
    kSplit = 1u << 1,   // a controller of its own class, connected through connection points
    // setBusArrangements refuses any request in which an input or the output is exactly kSpeakerM.
    kMonoRefused = 1u << 2,
    // getBusCount reports two audio inputs, and getBusInfo names the second one "Side" and gives
    // it kAux.
    kSideChain = 1u << 3,
    // setupProcessing refuses any maxSamplesPerBlock other than 512.
    kOnly512 = 1u << 4,
    // getBusCount reports no audio input bus at all.
    kInstrument = 1u << 5,
    // Factory::createInstance returns kResultFalse before making anything.
    kNoCreate = 1u << 6,
    // initialize returns kResultFalse once it has logged the call.
    kInitFails = 1u << 7,
    // queryInterface withholds IAudioProcessor, while IComponent and the controller stay
    // available.
    kNoProcessor = 1u << 8,
    // canProcessSampleSize refuses every sample size, kSample32 included.
    kNo32Bit = 1u << 9,
    // setupProcessing refuses whatever sample rate it is given, not only rates other than 48000.
    kNo48k = 1u << 10,
    // Only setActive(true) fails. setActive(false) still succeeds.
    kNoActivate = 1u << 11,
    // getState fails, so the host cannot save the component.
    kNoSave = 1u << 12,
    // Adds 80 parameters, with ids 100..179, and the per-block reports with ids from 201 upward.
    kManyParams = 1u << 13,
    // Both main buses have six channels, and setBusArrangements refuses every change to them.
    kSurround = 1u << 14,
    // getClassInfo fails for the class, and so does getClassInfo2, which is built on it.
    kBadInfo = 1u << 15,
};

// Category of the effect classes. getClassInfo copies it raw into the fixed-size category field.
constexpr const char* kEffect = "Audio Module Class";

// The host's calls that change an object's state, in order, for tests of the host's
// creation and teardown sequences (taken with OvFxTakeCallLog). Not called from process().
std::mutex call_log_mutex;
// Appended to by note() and emptied by OvFxTakeCallLog. Both do so under call_log_mutex.
std::string call_log;

// The lock lets the host call into the plug-in from any thread. The newline ends each entry, so a
// taken log splits into one call per line.
void note(const std::string& entry) {
    std::lock_guard<std::mutex> lock(call_log_mutex);
    call_log += entry;
    call_log += '\n';
}
// The time the host gave the last processed block, for tests that run the processor on
// their own thread (OvFxLastProcessContext).
struct {
    // Written by each process() call on whatever thread runs it. When false,
    // OvFxLastProcessContext returns null.
    bool seen = false;
    // Copied whole from the block's context, and overwritten only when a block brings one.
    ProcessContext context{};
} last_context;

// Tag of "Split Controller". getControllerClassId hands out this id, and createInstance builds a
// SplitController, not a TestEffect, when asked for it.
constexpr std::uint8_t kControllerTag = 0xC0;
// Tag of "Gain Split". The controller is built from that class's spec, so its views take that
// class's view kind.
constexpr std::uint8_t kSplitTag = 2;

// One class the factory lists, as a row in one of the tables below.
struct ClassSpec {
    std::uint8_t tag;  // the last byte of the class id
    const char* name;
    const char* category;
    const char* sub_categories;
    const char* vendor;
    const char* version;
    // Behaviour flags OR'd together. 0 means neither a controller nor a connection point.
    std::uint32_t behaviour;
    // The kind of editor view createView makes for the class.
    ViewKind view;
};

// The controller row has no flags, and createInstance never builds a TestEffect from it. "Bare"
// has neither kSingle nor kSplit, so it answers neither IEditController nor IConnectionPoint and
// names no controller class. "Classic" has a category that begins with kEffect's text.
constexpr ClassSpec kWorkingClasses[] = {
    {1, "Gain Single", kEffect, "Fx", "", "1.0.0", kSingle, ViewKind::normal},
    {kSplitTag, "Gain Split", kEffect, "Fx|Dynamics", "Split Works", "2.1", kSplit, ViewKind::small},
    {3, "Stereo Only", kEffect, "Fx", "", "1.0.0", kSingle | kMonoRefused, ViewKind::no_size},
    {4, "Side Chain", kEffect, "Fx|Sidechain", "", "1.0.0", kSingle | kSideChain, ViewKind::foreign},
    {5, "Block 512", kEffect, "Fx", "", "1.0.0", kSingle | kOnly512, ViewKind::attach_fails},
    {kControllerTag, "Split Controller", "Component Controller Class", "", "", "2.1", 0, ViewKind::small},
    {6, "Many Params", kEffect, "Fx", "", "1.0.0", kSingle | kManyParams, ViewKind::none},
    {7, "Bare", kEffect, "Fx", "", "1.0.0", 0, ViewKind::none},
    {8, "Surround", kEffect, "Fx", "", "1.0.0", kSingle | kSurround, ViewKind::none},
    {9, "Classic", "Audio Module Classic", "Fx", "", "1.0.0", kSingle, ViewKind::none},
};

// Each row pairs kSingle with one failing flag, except "Synth", which carries kInstrument. Each
// class can therefore fail or differ at a single step of the host's set-up.
constexpr ClassSpec kFailingClasses[] = {
    {0x11, "No Component", kEffect, "Fx", "", "1", kSingle | kNoCreate, ViewKind::none},
    {0x12, "Init Fails", kEffect, "Fx", "", "1", kSingle | kInitFails, ViewKind::none},
    {0x13, "No Processor", kEffect, "Fx", "", "1", kSingle | kNoProcessor, ViewKind::none},
    {0x14, "Synth", kEffect, "Instrument|Synth", "", "1", kSingle | kInstrument, ViewKind::none},
    {0x15, "No Float", kEffect, "Fx", "", "1", kSingle | kNo32Bit, ViewKind::none},
    {0x16, "No 48k", kEffect, "Fx", "", "1", kSingle | kNo48k, ViewKind::none},
    {0x17, "No Activate", kEffect, "Fx", "", "1", kSingle | kNoActivate, ViewKind::none},
    {0x18, "Bad Info", kEffect, "Fx", "", "1", kSingle | kBadInfo, ViewKind::none},
    {0x19, "No Save", kEffect, "Fx", "", "1", kSingle | kNoSave, ViewKind::none},
};

// Both classes are single-component effects and differ only in their view kind.
constexpr ClassSpec kLoopViewClasses[] = {
    {0x21, "Loop View", kEffect, "Fx", "", "1.0.0", kSingle, ViewKind::run_loop},
    {0x22, "Loop View Forgetful", kEffect, "Fx", "", "1.0.0", kSingle, ViewKind::run_loop_forgetful},
};

#if OV_FX_VARIANT == 1
// kClasses and kClassCount are all that the factory, find_class and find_tag look at. A class id
// from a table the variant does not select is therefore unknown to the module.
constexpr const ClassSpec* kClasses = kFailingClasses;
constexpr std::size_t kClassCount = std::size(kFailingClasses);
#elif OV_FX_VARIANT == 6
constexpr const ClassSpec* kClasses = kLoopViewClasses;
constexpr std::size_t kClassCount = std::size(kLoopViewClasses);
#else
constexpr const ClassSpec* kClasses = kWorkingClasses;
constexpr std::size_t kClassCount = std::size(kWorkingClasses);
#endif
// Without IPluginFactory2 (variant 2), the host must fall back on the plain getClassInfo. Factory
// still derives from IPluginFactory3, but queryInterface answers that interface only in variant 7.
constexpr bool kHasFactory2 = OV_FX_VARIANT != 2;
// In variant 7, getClassInfo works only for "Bare", and getClassInfoUnicode works for every class
// except "Bare".
constexpr bool kUnicodeOnly = OV_FX_VARIANT == 7;
// Must equal "Bare"'s tag in kWorkingClasses, since the variant 7 checks compare tags only.
constexpr std::uint8_t kBareTag = 7;
// "ünï 🎤" after a space: two-unit (surrogate) characters included.
constexpr char16_t kUnicodeSuffix[] = u" \u00FCn\u00EF \U0001F3A4";

// ASCII followed by kUnicodeSuffix into a UTF-16 field of 64 units.
void unicode_name(char16_t (&out)[64], const char* ascii) {
    // Widens each char to one UTF-16 unit, which matches the text only for 7-bit ASCII names such
    // as those in the tables.
    std::u16string text;
    for (const char* c = ascii; *c != 0; ++c) text.push_back(static_cast<char16_t>(*c));
    text += kUnicodeSuffix;
    // Keeps at most 63 units, so the terminator always fits in the 64-unit field. "Gain Single"
    // takes 11 units and the suffix 7 (its emoji is a surrogate pair), giving 18, which is far
    // from the limit.
    text.resize(std::min<std::size_t>(text.size(), 63));
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
}

// The id is "OVFX", eleven zero bytes, then the tag, 16 bytes in all. Classes differ only in the
// last byte, so tags must be unique within a table.
void class_id(std::uint8_t tag, char out[16]) {
    const char bytes[16] = {'O', 'V', 'F', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<char>(tag)};
    std::memcpy(out, bytes, 16);
}

// Null gives null. Otherwise the function compares all 16 bytes against every listed class in
// turn.
const ClassSpec* find_class(const char* cid) {
    if (cid == nullptr) return nullptr;
    for (std::size_t i = 0; i < kClassCount; ++i) {
        char id[16];
        class_id(kClasses[i].tag, id);
        if (std::memcmp(id, cid, 16) == 0) return &kClasses[i];
    }
    return nullptr;
}

// Matches the tag byte alone. Returns null when the variant does not list that tag.
const ClassSpec* find_tag(std::uint8_t tag) {
    for (std::size_t i = 0; i < kClassCount; ++i)
        if (kClasses[i].tag == tag) return &kClasses[i];
    return nullptr;
}

using ovtestvst3::copy_text;

// Fixed notation with the given decimals: a Gain value of 0.5 shows 2 × 0.5 as "1.00". Returns an
// empty string if the conversion fails.
std::string fixed(double value, int decimals) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

// Parameters.
constexpr ParamID kGain = 0, kMode = 1, kMeter = 2, kSecret = 3, kLatency = 4, kEdit = 5, kViewSize = 6,
                  kRestart = 7, kLinks = 8;
// Ids 0..8 map one to one onto indices 0..8 of kBaseDefs and ParamValues.
constexpr std::int32_t kBaseParams = 9;
// The extra ids of "Many Params" run from 100 to 179 and sit at indices 9..88.
constexpr ParamID kFirstMany = 100;
constexpr std::int32_t kManyCount = 80;
// Report ids start one above this, because busy_blocks_ is incremented before use: the first busy
// block reports on id 201.
constexpr ParamID kFirstReport = 200;

// The fixed description of one base parameter, which getParameterInfo copies out.
struct ParamDef {
    const char* title;
    const char* units;
    std::int32_t steps;
    double default_value;
    std::int32_t flags;
};

// Indexed by id. Mode's 3 steps give four values, and its display text rounds value × 3 to "Mode
// 0".."Mode 3". Restart's 255 steps match the flag byte that it sends.
constexpr ParamDef kBaseDefs[kBaseParams] = {
    {"Gain", "x", 0, 0.5, kCanAutomate},
    {"Mode", "", 3, 0.0, kCanAutomate},
    {"Meter", "", 0, 0.0, kIsReadOnly},
    {"Secret", "", 0, 0.25, kIsHidden},
    {"Latency", "samples", 0, 0.0, 0},
    {"Edit", "", 0, 0.0, 0},
    {"View Size", "", 0, 0.0, 0},
    {"Restart", "", 255, 0.0, 0},
    {"Links", "", 0, 0.0, kIsReadOnly},
};

// The values of one side (component or controller); both sides share one set in a
// single-component effect.
class ParamValues {
public:
    // count_ is 9, or 89 with many set. Base values start at their defaults and the extras at 0.
    // The values are atomics, so process() and the host's controller calls can read and write them
    // without a lock.
    explicit ParamValues(bool many) : count_(kBaseParams + (many ? kManyCount : 0)), values_(new std::atomic<double>[count_]) {
        for (std::int32_t i = 0; i < count_; ++i) values_[i].store(i < kBaseParams ? kBaseDefs[i].default_value : 0.0);
    }
    std::int32_t count() const { return count_; }
    // Inverse of index_of: index 9 gives id 100, and index 88 gives id 179.
    ParamID id_at(std::int32_t index) const {
        return index < kBaseParams ? static_cast<ParamID>(index) : kFirstMany + static_cast<ParamID>(index - kBaseParams);
    }
    // -1 for an unknown id.
    std::int32_t index_of(ParamID id) const {
        // Ids below 9 are their own index. With many, id 150 maps to 9 + 50 = 59. Without many,
        // the extra range is empty, so 100..179 give -1, and ids 9..99 always do.
        if (id < static_cast<ParamID>(kBaseParams)) return static_cast<std::int32_t>(id);
        if (id >= kFirstMany && id < kFirstMany + static_cast<ParamID>(count_ - kBaseParams))
            return kBaseParams + static_cast<std::int32_t>(id - kFirstMany);
        return -1;
    }
    // An unknown id reads as 0.0, never as an error.
    double get(ParamID id) const {
        const auto index = index_of(id);
        return index < 0 ? 0.0 : values_[index].load();
    }
    // An unknown id stores nothing and returns false. setParamNormalized relies on this to refuse
    // bad ids before any side effect.
    bool set(ParamID id, double value) {
        const auto index = index_of(id);
        if (index < 0) return false;
        values_[index].store(value);
        return true;
    }

private:
    std::int32_t count_;
    std::unique_ptr<std::atomic<double>[]> values_;
};

// Fails on a null stream, a failed read or a short read, so a truncated state is refused rather
// than half-used.
bool read_exact(IBStream* stream, void* out, std::int32_t bytes) {
    std::int32_t got = 0;
    return stream != nullptr && stream->read(out, bytes, &got) == kResultOk && got == bytes;
}

// Component and controller states begin with different tags, so a state of one kind loaded into
// the other is refused.
constexpr char kComponentMagic[4] = {'F', 'X', 'C', '1'};
constexpr char kControllerMagic[4] = {'F', 'X', 'E', '1'};
// The order of the three doubles in a component state. Both the component's getState and setState
// and the controller's setComponentState use it. Meter, Secret and the other parameters are not
// saved.
constexpr ParamID kSavedParams[] = {kGain, kMode, kLatency};

// The component's saved values: "FXC1", then Gain, Mode and Latency as doubles.
bool read_component_state(IBStream* stream, double (&values)[3]) {
    // On failure, values may already hold some numbers, so callers use them only after a true
    // result. The doubles are read in the byte order the component's getState wrote them.
    char magic[4];
    if (!read_exact(stream, magic, 4) || std::memcmp(magic, kComponentMagic, 4) != 0) return false;
    for (double& value : values)
        if (!read_exact(stream, &value, sizeof value)) return false;
    return true;
}

// The controller half shared by the single-component effect and the separate controller.
class ControllerBase : public IEditController {
public:
    // values belongs to the derived class and is constructed after this base, so this constructor
    // only stores the reference. link_ is shared with every view that createView makes, which is
    // how View Size reaches an open view.
    ControllerBase(const ClassSpec& spec, ParamValues& values)
        : spec_(spec), values_(values), link_(std::make_shared<ViewLink>()) {}

    // Loads the component's saved Gain, Mode and Latency into this side's values. Unlike the
    // component's setState, it leaves latency_ alone.
    tresult setComponentState(IBStream* state) override {
        note("controller.setComponentState");
        double saved[3];
        if (!read_component_state(state, saved)) return kResultFalse;
        for (std::size_t i = 0; i < 3; ++i) values_.set(kSavedParams[i], saved[i]);
        return kResultOk;
    }
    // The separate controller's own state: "FXE1" and the number of links it saw.
    tresult setState(IBStream* state) override {
        // links is the same tenth-per-greeting value that the Links parameter shows.
        note("controller.setState");
        char magic[4];
        double links = 0;
        if (!read_exact(state, magic, 4) || std::memcmp(magic, kControllerMagic, 4) != 0 ||
            !read_exact(state, &links, sizeof links))
            return kResultFalse;
        values_.set(kLinks, links);
        return kResultOk;
    }
    // TestEffect declares setState and getState with the same signatures, and these override this
    // pair as well. A single-component effect therefore answers controller state calls with its
    // component state, and only SplitController uses this pair.
    tresult getState(IBStream* state) override {
        note("controller.getState");
        if (state == nullptr) return kInvalidArgument;
        double links = values_.get(kLinks);
        state->write(const_cast<char*>(kControllerMagic), 4, nullptr);
        state->write(&links, sizeof links, nullptr);
        return kResultOk;
    }
    // 9 parameters, or 89 for "Many Params".
    std::int32_t getParameterCount() override { return values_.count(); }
    // Extra parameters are titled "P" plus their id, such as "P100". They have no short title or
    // units, are continuous (stepCount 0), default to 0 and can be automated.
    tresult getParameterInfo(std::int32_t index, ParameterInfo& info) override {
        if (index < 0 || index >= values_.count()) return kInvalidArgument;
        info = ParameterInfo{};
        info.id = values_.id_at(index);
        if (index < kBaseParams) {
            const ParamDef& def = kBaseDefs[index];
            copy_text(info.title, 128, def.title);
            copy_text(info.shortTitle, 128, def.title);
            copy_text(info.units, 128, def.units);
            info.stepCount = def.steps;
            info.defaultNormalizedValue = def.default_value;
            info.flags = def.flags;
        } else {
            copy_text(info.title, 128, "P" + std::to_string(info.id));
            info.flags = kCanAutomate;
        }
        return kResultOk;
    }
    // Gain shows twice its value ("1.00" at 0.5), Latency its value × 1000 as samples ("250" at
    // 0.25), and every other parameter except Edit its value with 2 decimals. An unknown id gives
    // kInvalidArgument.
    tresult getParamStringByValue(ParamID id, ParamValue value, char16_t* string) override {
        if (string == nullptr || values_.index_of(id) < 0) return kInvalidArgument;
        std::string text;
        switch (id) {
            case kGain: text = fixed(2 * value, 2); break;
            case kMode: text = "Mode " + std::to_string(static_cast<int>(std::lround(value * 3))); break;
            case kLatency: text = std::to_string(std::lround(value * 1000)); break;
            case kEdit: return kResultFalse;  // a parameter without display text
            default: text = fixed(value, 2); break;
        }
        copy_text(string, 128, text);
        return kResultOk;
    }
    // Text is never parsed. Normalized and plain values are the same number, so both conversions
    // return their input.
    tresult getParamValueByString(ParamID, char16_t*, ParamValue&) override { return kNotImplemented; }
    double normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
    ParamValue plainParamToNormalized(ParamID, double value) override { return value; }
    ParamValue getParamNormalized(ParamID id) override { return values_.get(id); }
    // The value is stored before any side effect, and an unknown id is refused before any.
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        if (!values_.set(id, value)) return kInvalidArgument;
        switch (id) {
            // 0.25 becomes 250 samples. TestEffect's on_latency takes it, while the separate
            // controller's base hook ignores it. The restart then asks the host to read the
            // latency again.
            case kLatency:
                on_latency(static_cast<std::uint32_t>(std::lround(value * 1000)));
                if (handler_ != nullptr) handler_->restartComponent(kLatencyChanged);
                break;
            // Copies the value into Gain locally, then reports begin, perform and end to the host,
            // so the host records an edit of Gain.
            case kEdit:
                values_.set(kGain, value);
                if (handler_ != nullptr) {
                    handler_->beginEdit(kGain);
                    handler_->performEdit(kGain, value);
                    handler_->endEdit(kGain);
                }
                break;
            // Only an attached view is resized: 0.5 asks for 200 + 300 = 500 by 100 + 200 = 300.
            case kViewSize:
                if (link_->attached != nullptr)
                    request_view_size(link_->attached, 200 + static_cast<int>(std::lround(value * 600)),
                                      100 + static_cast<int>(std::lround(value * 400)));
                break;
            // 1.0 sends flags 255, and 0 sends none.
            case kRestart:
                if (handler_ != nullptr) handler_->restartComponent(static_cast<std::int32_t>(std::lround(value * 255)));
                break;
            default: break;
        }
        return kResultOk;
    }
    // The new handler is addRef'd before the old one is released, so passing the same handler
    // again never drops its count to zero. Null just clears it.
    tresult setComponentHandler(IComponentHandler* handler) override {
        note(handler != nullptr ? "controller.setComponentHandler" : "controller.setComponentHandler null");
        if (handler != nullptr) handler->addRef();
        if (handler_ != nullptr) handler_->release();
        handler_ = handler;
        return kResultOk;
    }
    // Only the editor view type gets a view. Every call makes a new one tied to the same link_.
    IPlugView* createView(FIDString name) override {
        if (name == nullptr || std::strcmp(name, kEditorViewType) != 0) return nullptr;
        return create_test_view(spec_.view, link_);
    }

protected:
    // A hook for Latency changes. The base ignores them, and TestEffect stores them.
    virtual void on_latency(std::uint32_t) {}
    // handler_ is cleared before release runs. Whichever of terminate or the destructor comes
    // first releases the handler, and the other finds it null.
    void drop_handler() {
        if (handler_ != nullptr) std::exchange(handler_, nullptr)->release();
    }

    // Refers to a constexpr table row, which lives as long as the module.
    const ClassSpec& spec_;
    ParamValues& values_;
    // Shared with the views made so far. It tells View Size which view is attached, if any.
    std::shared_ptr<ViewLink> link_;
    // Holds one reference of its own from setComponentHandler until the handler is dropped.
    IComponentHandler* handler_ = nullptr;
};

// Reference counting and the ids an object answers to.
#define OV_FX_REFCOUNT                                                 \
    std::uint32_t addRef() override { return ++refs_; }               \
    std::uint32_t release() override {                                \
        const std::uint32_t left = --refs_;                           \
        if (left == 0) delete this;                                   \
        return left;                                                  \
    }                                                                 \
    std::atomic<std::uint32_t> refs_{1};

// A separate controller with its own nine parameters and no audio. It learns about the component
// only through the greetings that arrive through its connection point.
class SplitController final : public ControllerBase, public IConnectionPoint {
public:
    // own_values_ is passed to the base before it is constructed. The base only stores the
    // reference, so this order is harmless.
    explicit SplitController(const ClassSpec& spec) : ControllerBase(spec, own_values_), own_values_(false) {}
    // Releases a peer or handler that the host left behind without disconnect or terminate.
    ~SplitController() {
        note("controller.deleted");
        if (peer_ != nullptr) peer_->release();
        drop_handler();
    }

    // Answers FUnknown, IPluginBase and IEditController with one pointer, and IConnectionPoint
    // with another. Each success adds a reference.
    tresult queryInterface(const char* iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        if (same_uid(iid, kFUnknownIid) || same_uid(iid, kIPluginBaseIid) || same_uid(iid, kIEditControllerIid))
            *obj = static_cast<IEditController*>(this);
        else if (same_uid(iid, kIConnectionPointIid))
            *obj = static_cast<IConnectionPoint*>(this);
        else {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    // The count starts at 1 for the creator. createInstance drops that reference after
    // queryInterface has added the caller's, so a failed query deletes the object.
    OV_FX_REFCOUNT

    tresult initialize(FUnknown*) override {
        note("controller.initialize");
        return kResultOk;
    }
    // Drops the handler, and keeps any peer until disconnect or the destructor.
    tresult terminate() override {
        note("controller.terminate");
        drop_handler();
        return kResultOk;
    }

    // Takes a reference to the new peer before releasing the old, so reconnecting the same peer is
    // safe.
    tresult connect(IConnectionPoint* other) override {
        note(role_ + ".connect");
        if (other == nullptr) return kInvalidArgument;
        other->addRef();
        if (peer_ != nullptr) peer_->release();
        peer_ = other;
        return kResultOk;
    }
    // Only the current peer can be disconnected. Anything else is refused, and peer_ stays as it
    // was.
    tresult disconnect(IConnectionPoint* other) override {
        note(role_ + ".disconnect");
        if (other == nullptr || other != peer_) return kInvalidArgument;
        peer_->release();
        peer_ = nullptr;
        return kResultOk;
    }
    // Counts the component's greeting when it arrives whole, on the thread that made the
    // controller.
    tresult notify(IMessage* message) override {
        // A message without an id is refused before any other check.
        if (message == nullptr || message->getMessageID() == nullptr) return kInvalidArgument;
        // Messages that arrive on another thread are refused and not counted. A greeting sent from
        // setProcessing(true) on the processing thread adds to Links only if that thread made the
        // controller.
        if (std::this_thread::get_id() != made_on_) return kResultFalse;
        if (std::strcmp(message->getMessageID(), "OvFxHello") != 0) return kResultFalse;
        IAttributeList* attributes = message->getAttributes();
        std::int64_t channels = 0;
        char16_t who[16] = {};
        // The greeting must carry channels = 2 and a "who" string that starts with 'c'. sizeof who
        // passes the buffer's size in bytes (32).
        if (attributes == nullptr || attributes->getInt("channels", &channels) != kResultOk || channels != 2 ||
            attributes->getString("who", who, sizeof who) != kResultOk || who[0] != u'c')
            return kResultFalse;
        // Each accepted greeting adds 0.1, so Links reads the count / 10. A greeting at connect
        // plus one from setProcessing(true), both on the making thread, gives 0.2.
        values_.set(kLinks, values_.get(kLinks) + 0.1);
        return kResultOk;
    }

private:
    // false: the separate controller never has the extra parameters.
    ParamValues own_values_;
    IConnectionPoint* peer_ = nullptr;
    // Recorded when the object is constructed, that is, on the thread that ran createInstance.
    const std::thread::id made_on_ = std::this_thread::get_id();
    // The prefix of this object's connect and disconnect entries in the call log.
    const std::string role_ = "controller";
};

// Length of each channel's ring buffer. process() clamps latency to 2047, because a Latency loaded
// by setState is not held to on_latency's limit of 1000.
constexpr std::size_t kMaxDelay = 2048;

// Component, processor and, for single classes, controller in one object with one reference count.
// queryInterface hands out each interface only when the class's flags allow it.
class TestEffect final : public IComponent, public IAudioProcessor, public ControllerBase, public IConnectionPoint {
public:
    // values_storage_ is built after ControllerBase, which only keeps a reference to it. It has 89
    // parameters when kManyParams is set.
    explicit TestEffect(const ClassSpec& spec)
        : ControllerBase(spec, values_storage_), values_storage_((spec.behaviour & kManyParams) != 0) {
        // Every bus starts as stereo. For "Surround", the main input and output are 0x3F, six
        // speaker bits, while a second input slot stays stereo.
        std::fill(std::begin(inputs_), std::end(inputs_), kStereo);
        outputs_[0] = (spec.behaviour & kSurround) != 0 ? 0x3F : kStereo;
        if ((spec.behaviour & kSurround) != 0) inputs_[0] = 0x3F;
    }
    // Releases the greeting kept for setProcessing, the peer, the host application and the
    // handler, whichever are still held.
    ~TestEffect() {
        note("component.deleted");
        if (greeting_ != nullptr) greeting_->release();
        if (peer_ != nullptr) peer_->release();
        if (host_ != nullptr) host_->release();
        drop_handler();
    }

    // A class with neither kSingle nor kSplit answers only IComponent and, unless kNoProcessor is
    // set, IAudioProcessor.
    tresult queryInterface(const char* iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        const std::uint32_t b = spec_.behaviour;
        if (same_uid(iid, kFUnknownIid) || same_uid(iid, kIPluginBaseIid) || same_uid(iid, kIComponentIid))
            *obj = static_cast<IComponent*>(this);
        else if (same_uid(iid, kIAudioProcessorIid) && (b & kNoProcessor) == 0)
            *obj = static_cast<IAudioProcessor*>(this);
        else if (same_uid(iid, kIEditControllerIid) && (b & kSingle) != 0)
            *obj = static_cast<IEditController*>(this);
        else if (same_uid(iid, kIConnectionPointIid) && (b & kSplit) != 0)
            *obj = static_cast<IConnectionPoint*>(this);
        else {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    // All interfaces share this one count, which starts at 1 for the creator, as in
    // SplitController.
    OV_FX_REFCOUNT

    // IPluginBase (of both the component and, when single, the controller).
    tresult initialize(FUnknown* context) override {
        // Logs the call even when it then fails. host_ is queried only while unset, so the second
        // initialize that a single-component effect gets for its controller half keeps the first
        // reference.
        note("component.initialize");
        if ((spec_.behaviour & kInitFails) != 0) return kResultFalse;
        if (context != nullptr && host_ == nullptr)
            context->queryInterface(kIHostApplicationIid.bytes, reinterpret_cast<void**>(&host_));
        return kResultOk;
    }
    tresult terminate() override {
        // Keeps host_, which greeting() needs, until destruction.
        note("component.terminate");
        drop_handler();
        return kResultOk;
    }

    // IComponent
    tresult getControllerClassId(char* classId) override {
        // Only split classes name a controller class. Every other class tells the host that it has
        // no separate controller.
        if ((spec_.behaviour & kSplit) == 0 || classId == nullptr) return kResultFalse;
        class_id(kControllerTag, classId);
        return kResultOk;
    }
    // Accepts any I/O mode.
    tresult setIoMode(std::int32_t) override { return kResultOk; }
    // No event buses. One audio output, and no input for instruments, two for side chains, one
    // otherwise.
    std::int32_t getBusCount(std::int32_t type, std::int32_t dir) override {
        if (type != kAudio) return 0;
        if (dir == kOutput) return 1;
        if ((spec_.behaviour & kInstrument) != 0) return 0;
        return (spec_.behaviour & kSideChain) != 0 ? 2 : 1;
    }
    tresult getBusInfo(std::int32_t type, std::int32_t dir, std::int32_t index, BusInfo* bus) override {
        // The channel count is the number of bits in the arrangement: 2 for stereo, 6 for 0x3F.
        // The index check bounds inputs_ and outputs_.
        if (bus == nullptr || index < 0 || index >= getBusCount(type, dir)) return kInvalidArgument;
        *bus = BusInfo{};
        bus->mediaType = type;
        bus->direction = dir;
        bus->channelCount = static_cast<std::int32_t>(std::popcount(dir == kInput ? inputs_[index] : outputs_[index]));
        copy_text(bus->name, 128, index == 0 ? "Main" : "Side");
        bus->busType = index == 0 ? kMain : kAux;
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo*, RoutingInfo*) override { return kNotImplemented; }
    // Only logs the call. Buses are never really switched on or off.
    tresult activateBus(std::int32_t type, std::int32_t dir, std::int32_t index, TBool state) override {
        note("component.activateBus " + std::to_string(type) + " " + std::to_string(dir) + " " + std::to_string(index) +
             " " + std::to_string(state));
        return kResultOk;
    }
    // The refusal comes before anything else. Both activation and deactivation clear the delay
    // lines, so audio from before a restart never comes out again.
    tresult setActive(TBool state) override {
        note("component.setActive " + std::to_string(state));
        if (state && (spec_.behaviour & kNoActivate) != 0) return kResultFalse;
        for (auto& line : delay_) std::fill(std::begin(line), std::end(line), 0.0f);
        return kResultOk;
    }
    // Like setComponentState, but it also sets latency_ from the saved Latency: 0.25 gives 250
    // samples, with no 1000-sample limit.
    tresult setState(IBStream* state) override {
        note("component.setState");
        double saved[3];
        if (!read_component_state(state, saved)) return kResultFalse;
        for (std::size_t i = 0; i < 3; ++i) values_.set(kSavedParams[i], saved[i]);
        latency_.store(static_cast<std::uint32_t>(std::lround(saved[2] * 1000)));
        return kResultOk;
    }
    // Writes the magic and then the three kSavedParams values, in that order.
    tresult getState(IBStream* state) override {
        note("component.getState");
        if ((spec_.behaviour & kNoSave) != 0 || state == nullptr) return kResultFalse;
        state->write(const_cast<char*>(kComponentMagic), 4, nullptr);
        for (ParamID id : kSavedParams) {
            double value = values_.get(id);
            state->write(&value, sizeof value, nullptr);
        }
        return kResultOk;
    }

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, std::int32_t numIns, SpeakerArrangement* outputs,
                               std::int32_t numOuts) override {
        // Logs the channel counts of the first input and the output, before any check.
        note("processor.setBusArrangements " + std::to_string(numIns > 0 && inputs ? std::popcount(inputs[0]) : 0) + " " +
             std::to_string(numOuts > 0 && outputs ? std::popcount(outputs[0]) : 0));
        // Bus counts must match exactly: 0 inputs for an instrument and 2 for a side chain.
        if (numIns != getBusCount(kAudio, kInput) || numOuts != 1 || outputs == nullptr || (numIns > 0 && inputs == nullptr))
            return kInvalidArgument;
        // The refusal comes after the shape checks, so a well-formed request is refused while a
        // malformed one gets kInvalidArgument.
        if ((spec_.behaviour & kSurround) != 0) return kResultFalse;  // keeps its six channels
        // Between 1 and 8 channels, and mono only where kMonoRefused is not set.
        auto acceptable = [this](SpeakerArrangement a) {
            const int channels = std::popcount(a);
            if (channels < 1 || channels > 8) return false;
            return !((spec_.behaviour & kMonoRefused) != 0 && a == kSpeakerM);
        };
        // Every arrangement is checked before any is stored, so a refusal leaves the previous
        // layout whole.
        for (std::int32_t i = 0; i < numIns; ++i)
            if (!acceptable(inputs[i])) return kResultFalse;
        if (!acceptable(outputs[0])) return kResultFalse;
        for (std::int32_t i = 0; i < numIns; ++i) inputs_[i] = inputs[i];
        outputs_[0] = outputs[0];
        return kResultOk;
    }
    // Answers from the stored arrangements, so the host sees its accepted layout or the default
    // one.
    tresult getBusArrangement(std::int32_t dir, std::int32_t index, SpeakerArrangement& arrangement) override {
        if (index < 0 || index >= getBusCount(kAudio, dir)) return kInvalidArgument;
        arrangement = dir == kInput ? inputs_[index] : outputs_[index];
        return kResultOk;
    }
    // Only 32-bit samples are processed.
    tresult canProcessSampleSize(std::int32_t size) override {
        if ((spec_.behaviour & kNo32Bit) != 0) return kResultFalse;
        return size == kSample32 ? kResultOk : kResultFalse;
    }
    // Read from an atomic, which on_latency and setState may change from another thread.
    std::uint32_t getLatencySamples() override {
        note("processor.getLatencySamples");
        return latency_.load();
    }
    // max_block_ changes only on success. Until a setup succeeds it stays 0, so process() writes
    // no audio for any non-empty block.
    tresult setupProcessing(ProcessSetup& setup) override {
        note("processor.setupProcessing " + std::to_string(setup.maxSamplesPerBlock));
        if ((spec_.behaviour & kNo48k) != 0 || setup.sampleRate != 48000.0) return kResultFalse;
        if ((spec_.behaviour & kOnly512) != 0 && setup.maxSamplesPerBlock != 512) return kResultFalse;
        max_block_ = setup.maxSamplesPerBlock;
        return kResultOk;
    }
    // On the thread that calls this, sends the greeting made in connect(). Repeated calls send the
    // same message object each time.
    tresult setProcessing(TBool state) override {
        note("processor.setProcessing " + std::to_string(state));
        // The greeting made at connect() time: sending it allocates nothing here.
        if (state != 0 && peer_ != nullptr && greeting_ != nullptr) peer_->notify(greeting_);
        return kResultOk;
    }
    tresult process(ProcessData& data) override {
        // Recorded for every call, before any audio check, so even skipped blocks update
        // OvFxLastProcessContext.
        last_context.seen = data.processContext != nullptr;
        if (last_context.seen) last_context.context = *data.processContext;
        // Parameter changes are read first, so the last Gain value of a block applies to the whole
        // block.
        read_parameter_changes(data);
        // A skipped block still returns kResultOk and leaves the output buffers unwritten.
        if (data.numOutputs < 1 || data.outputs == nullptr || data.numSamples > max_block_) return kResultOk;
        const AudioBusBuffers& out = data.outputs[0];
        const AudioBusBuffers* in = data.numInputs > 0 && data.inputs != nullptr ? &data.inputs[0] : nullptr;
        // Gain 0.5 gives a factor of 1.0 (unity), and 1.0 gives 2.0.
        const float factor = static_cast<float>(2.0 * values_.get(kGain));
        // Keeps the read position inside the ring: at most 2047 samples behind.
        const std::uint32_t latency = std::min<std::uint32_t>(latency_.load(), kMaxDelay - 1);
        const std::size_t start = position_;
        // At most 8 channels, one per row of delay_.
        for (std::int32_t channel = 0; channel < out.numChannels && channel < 8; ++channel) {
            std::size_t position = start;
            const float* source = nullptr;
            // An output channel beyond the input's channels reuses the last input channel, so a
            // mono input feeds both channels of a stereo output.
            if (in != nullptr && in->numChannels > 0) source = in->channelBuffers32[std::min(channel, in->numChannels - 1)];
            float* target = out.channelBuffers32[channel];
            auto& line = delay_[static_cast<std::size_t>(channel)];
            for (std::int32_t frame = 0; frame < data.numSamples; ++frame) {
                // Writes before it reads, so latency 0 returns the sample just written. With
                // latency 3 at position 1, the read comes from (1 + 2048 − 3) % 2048 = 2046.
                line[position] = source != nullptr ? source[frame] * factor * channel_weight(channel) : 0.0f;
                target[frame] = line[(position + kMaxDelay - latency) % kMaxDelay];
                position = (position + 1) % kMaxDelay;
            }
        }
        // Each channel starts from the same position. The shared position then advances once per
        // block, by 0 for a negative sample count.
        position_ = (start + static_cast<std::size_t>(std::max(data.numSamples, 0))) % kMaxDelay;
        return kResultOk;
    }
    // No tail: output stops right after the input and the delay.
    std::uint32_t getTailSamples() override { return 0; }

    // IConnectionPoint: greets the controller through a message made by the host.
    tresult connect(IConnectionPoint* other) override {
        // Takes a reference to the peer before releasing the old one. Sends a fresh greeting at
        // once, then keeps a second message, made only on the first connect, for setProcessing.
        note(role_ + ".connect");
        if (other == nullptr) return kInvalidArgument;
        other->addRef();
        if (peer_ != nullptr) peer_->release();
        peer_ = other;
        IMessage* message = greeting();
        if (message != nullptr) {
            peer_->notify(message);
            message->release();
        }
        if (greeting_ == nullptr) greeting_ = greeting();
        return kResultOk;
    }
    // Only the current peer can be disconnected. greeting_ is kept for a later connect.
    tresult disconnect(IConnectionPoint* other) override {
        note(role_ + ".disconnect");
        if (other == nullptr || other != peer_) return kInvalidArgument;
        peer_->release();
        peer_ = nullptr;
        return kResultOk;
    }
    // Messages from the controller are accepted and ignored.
    tresult notify(IMessage*) override { return kResultOk; }

private:
    // A new "OvFxHello" message made by the host; null without one.
    IMessage* greeting() {
        // Needs the host application from initialize. The host is asked for an IMessage with the
        // message id as both class and interface id. The caller receives the creator's reference
        // and must release it.
        IMessage* message = nullptr;
        if (host_ == nullptr ||
            host_->createInstance(const_cast<char*>(kIMessageIid.bytes), const_cast<char*>(kIMessageIid.bytes),
                                  reinterpret_cast<void**>(&message)) != kResultOk ||
            message == nullptr)
            return nullptr;
        message->setMessageID("OvFxHello");
        message->getAttributes()->setInt("channels", 2);
        // Starts with 'c', which the controller's notify checks.
        message->getAttributes()->setString("who", u"component");
        return message;
    }

    // Latency from the controller is clamped to 1000 samples: 0.25 gives 250, 1.0 gives 1000.
    void on_latency(std::uint32_t samples) override { latency_.store(std::min<std::uint32_t>(samples, 1000)); }

    // "Surround" weighs channel c by c + 1, so that where each channel ends up shows.
    float channel_weight(std::int32_t channel) const {
        // With this weighting, channel 0 passes through as it is and channel 5 is multiplied by 6.
        return (spec_.behaviour & kSurround) != 0 ? static_cast<float>(channel + 1) : 1.0f;
    }

    // Only the last point of each queue is used, and its sample offset is ignored.
    void read_parameter_changes(ProcessData& data) {
        IParameterChanges* changes = data.inputParameterChanges;
        if (changes == nullptr) return;
        const std::int32_t count = changes->getParameterCount();
        for (std::int32_t i = 0; i < count; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (queue == nullptr || queue->getPointCount() < 1) continue;
            std::int32_t offset = 0;
            double value = 0;
            if (queue->getPoint(queue->getPointCount() - 1, &offset, &value) != kResultOk) continue;
            const ParamID id = queue->getParameterId();
            // Latency, Edit, View Size and Restart act on the controller side only.
            if (id == kLatency || id == kEdit || id == kViewSize || id == kRestart) continue;
            // Ids this side does not know, such as report ids, are ignored because set() returns
            // false.
            values_.set(id, value);
            // Echoes each Gain change into the read-only Meter as an output change at sample 0.
            if (id == kGain) report(data, kMeter, value);
        }
        // busy_blocks_ counts only blocks with changes and is incremented first. A third such
        // block with 5 changes reports 0.05 on id 203.
        if ((spec_.behaviour & kManyParams) != 0 && count > 0)
            report(data, kFirstReport + ++busy_blocks_, static_cast<double>(count) / 100.0);
    }

    // addParameterData puts the queue's index into index, and addPoint then reuses that variable
    // for the point's index.
    static void report(ProcessData& data, ParamID id, double value) {
        if (data.outputParameterChanges == nullptr) return;
        std::int32_t index = 0;
        IParamValueQueue* queue = data.outputParameterChanges->addParameterData(&id, &index);
        if (queue != nullptr) queue->addPoint(0, value, &index);
    }

    ParamValues values_storage_;
    // Room for the main input and a side chain.
    SpeakerArrangement inputs_[2];
    SpeakerArrangement outputs_[1];
    std::atomic<std::uint32_t> latency_{0};
    std::int32_t max_block_ = 0;
    // 8 channels × 2048 floats kept inside the object, zeroed by every setActive.
    float delay_[8][kMaxDelay] = {};
    // Write position shared by all channels between blocks.
    std::size_t position_ = 0;
    // Counts the blocks that brought parameter changes, and so picks each report's id.
    std::uint32_t busy_blocks_ = 0;
    IHostApplication* host_ = nullptr;
    IConnectionPoint* peer_ = nullptr;
    IMessage* greeting_ = nullptr;
    const std::string role_ = "component";
};

// Implements every description call of the three factory interfaces. queryInterface offers only
// the ones that the variant enables.
class Factory final : public IPluginFactory3 {
public:
    tresult queryInterface(const char* iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        if (same_uid(iid, kFUnknownIid) || same_uid(iid, kIPluginFactoryIid) ||
            (kHasFactory2 && same_uid(iid, kIPluginFactory2Iid)) || (kUnicodeOnly && same_uid(iid, kIPluginFactory3Iid))) {
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // A static object: counting is not needed.
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }

    // Module-wide information: a vendor name, an empty url and email, and no flags.
    tresult getFactoryInfo(PFactoryInfo* info) override {
        if (info == nullptr) return kInvalidArgument;
        copy_text(info->vendor, sizeof info->vendor, "Orvia Tests");
        copy_text(info->url, sizeof info->url, "");
        copy_text(info->email, sizeof info->email, "");
        info->flags = 0;
        return kResultOk;
    }
    std::int32_t countClasses() override { return static_cast<std::int32_t>(kClassCount); }
    // Fails for kBadInfo classes, and in variant 7 for every class except "Bare".
    tresult getClassInfo(std::int32_t index, PClassInfo* info) override {
        if (info == nullptr || index < 0 || index >= countClasses()) return kInvalidArgument;
        const ClassSpec& spec = kClasses[index];
        if ((spec.behaviour & kBadInfo) != 0 || (kUnicodeOnly && spec.tag != kBareTag)) return kResultFalse;
        class_id(spec.tag, info->cid);
        // No limit on the number of instances.
        info->cardinality = 0x7FFFFFFF;
        // The category array is filled to its end: "Audio Module Classic" must not match.
        std::memset(info->category, 0, sizeof info->category);
        // The category is copied raw, up to the field's size, into a zeroed field.
        std::memcpy(info->category, spec.category, std::min(sizeof info->category, std::strlen(spec.category)));
        copy_text(info->name, sizeof info->name, spec.name);
        return kResultOk;
    }
    // *obj is cleared before any check, so every failure leaves it null.
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        const ClassSpec* spec = find_class(cid);
        if (spec == nullptr || (spec->behaviour & kNoCreate) != 0) return kResultFalse;
        FUnknown* made = nullptr;
        // The controller is built from the "Gain Split" row. A variant that lacks that row cannot
        // make the controller.
        if (spec->tag == kControllerTag) {
            const ClassSpec* split = find_tag(kSplitTag);
            if (split == nullptr) return kResultFalse;
            made = static_cast<IEditController*>(new SplitController(*split));
        } else {
            made = static_cast<IComponent*>(new TestEffect(*spec));
        }
        // The query adds the caller's reference. Releasing the creator's reference then leaves
        // exactly the caller's, or deletes the object when the query failed.
        const tresult result = made->queryInterface(iid, obj);
        made->release();
        return result;
    }
    // Built on getClassInfo, so it fails wherever that does. In variant 7, only "Bare" succeeds.
    tresult getClassInfo2(std::int32_t index, PClassInfo2* info) override {
        if (info == nullptr || index < 0 || index >= countClasses()) return kInvalidArgument;
        PClassInfo base{};
        if (getClassInfo(index, &base) != kResultOk) return kResultFalse;
        *info = PClassInfo2{};
        std::memcpy(info->cid, base.cid, 16);
        info->cardinality = base.cardinality;
        std::memcpy(info->category, base.category, sizeof info->category);
        std::memcpy(info->name, base.name, sizeof info->name);
        const ClassSpec& spec = kClasses[index];
        copy_text(info->subCategories, sizeof info->subCategories, spec.sub_categories);
        copy_text(info->vendor, sizeof info->vendor, spec.vendor);
        copy_text(info->version, sizeof info->version, spec.version);
        copy_text(info->sdkVersion, sizeof info->sdkVersion, "VST 3.7");
        return kResultOk;
    }
    // The opposite selection to getClassInfo: it fails outside variant 7, and within it only for
    // "Bare".
    tresult getClassInfoUnicode(std::int32_t index, PClassInfoW* info) override {
        if (info == nullptr || index < 0 || index >= countClasses()) return kInvalidArgument;
        const ClassSpec& spec = kClasses[index];
        if (!kUnicodeOnly || spec.tag == kBareTag) return kResultFalse;
        *info = PClassInfoW{};
        class_id(spec.tag, info->cid);
        info->cardinality = 0x7FFFFFFF;
        copy_text(info->category, sizeof info->category, spec.category);
        // The name is the ASCII name plus kUnicodeSuffix.
        unicode_name(info->name, spec.name);
        copy_text(info->subCategories, sizeof info->subCategories, spec.sub_categories);
        // vendor, version and sdkVersion are UTF-16 here, so their size is counted in units with
        // std::size. category and subCategories use byte sizes.
        copy_text(info->vendor, std::size(info->vendor), spec.vendor);
        copy_text(info->version, std::size(info->version), spec.version);
        copy_text(info->sdkVersion, std::size(info->sdkVersion), "VST 3.7");
        return kResultOk;
    }
    // The host context is ignored.
    tresult setHostContext(FUnknown*) override { return kResultOk; }
};

// GetPluginFactory returns the address of this static object, which lives as long as the module.
Factory the_factory;

}  // namespace
}  // namespace ovtestfx

// The calls noted since the last time, one per line.
OV_FX_EXPORT const char* OvFxTakeCallLog() {
    // taken is static, so the returned pointer stays valid until the next call. call_log is
    // cleared after the move because a moved-from string has no guaranteed contents.
    static std::string taken;
    std::lock_guard<std::mutex> lock(ovtestfx::call_log_mutex);
    taken = std::move(ovtestfx::call_log);
    ovtestfx::call_log.clear();
    return taken.c_str();
}

// The process context of the last block; null when it came without one.
OV_FX_EXPORT const ovhost::vst3::ProcessContext* OvFxLastProcessContext() {
    // Points at the global record, which the next processed block overwrites.
    return ovtestfx::last_context.seen ? &ovtestfx::last_context.context : nullptr;
}

#if OV_FX_VARIANT != 4
// Variant 5 exports the function but returns null. Variant 4 leaves it out entirely.
OV_FX_EXPORT ovhost::vst3::IPluginFactory* GetPluginFactory() {
    if (OV_FX_VARIANT == 5) return nullptr;
    return &ovtestfx::the_factory;
}
#endif

#ifdef _WIN32
// Variant 3 fails at start-up. The exit export always succeeds.
OV_FX_EXPORT bool InitDll() { return OV_FX_VARIANT != 3; }
OV_FX_EXPORT bool ExitDll() { return true; }
#else
// The non-Windows start-up and exit pair, which behaves like InitDll and ExitDll.
OV_FX_EXPORT bool ModuleEntry(void*) { return OV_FX_VARIANT != 3; }
OV_FX_EXPORT bool ModuleExit() { return true; }
#endif
