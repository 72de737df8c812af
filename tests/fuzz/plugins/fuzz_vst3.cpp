// A VST3 plug-in whose every answer comes from the fuzz input (answers.h): its factory, class
// infos, buses, arrangements, parameters, texts, latency, states, processing output and view.
// It keeps the rules a plug-in cannot break without harming itself (it writes only into memory
// it was given, counts references honestly), and on top of its answers it calls back into the
// host from inside the host's calls: edits, restarts, messages, frame resizes and run-loop
// registrations. Compiled into the fuzz target, which takes its factory as the host's loader
// takes a module's.
#include "plugins/fuzz_plugins.h"

#include <atomic>
#include <cstring>

#include "plugins/answers.h"
#include "vst3/abi.h"

namespace ovfuzz {

namespace {

using namespace ovhost::vst3;

// The three class IDs the factory offers and accepts: a component that is also its own controller,
// a component with a separate controller, and that controller; they differ only in their first
// word.
constexpr Uid kSingleCid = make_uid(0x0F0F0001, 0x11112222, 0x33334444, 0x55556666);
constexpr Uid kSplitCid = make_uid(0x0F0F0002, 0x11112222, 0x33334444, 0x55556666);
constexpr Uid kControllerCid = make_uid(0x0F0F0003, 0x11112222, 0x33334444, 0x55556666);
// Category given to the controller class in its class infos, in place of the audio effect
// category.
constexpr const char* kControllerCategory = "Component Controller Class";

// Replaces a result code with one picked by the next input byte: residues 1 to 4 give fixed
// failure codes, 5 gives any integer from the input, and 0, 6, 7 and 8 keep plain. For example,
// byte 14 gives 14 % 9 = 5 and so an arbitrary code, while byte 9 gives 0 and returns plain
// unchanged.
tresult answer_result(Answers& a, tresult plain) {
    switch (a.byte() % 9) {
        case 1: return kResultFalse;
        case 2: return kInvalidArgument;
        case 3: return kNotImplemented;
        case 4: return kInternalError;
        case 5: return a.i32(plain);
        default: return plain;
    }
}

// Replaces a speaker arrangement the same way: residues 1 to 6 give mono, stereo, no bits, every
// bit, the eight low bits or only the top bit; 0 and 7 keep plain.
SpeakerArrangement answer_arrangement(Answers& a, SpeakerArrangement plain) {
    switch (a.byte() % 8) {
        case 1: return kSpeakerM;
        case 2: return kStereo;
        case 3: return 0;
        case 4: return ~SpeakerArrangement{0};
        case 5: return 0xFF;
        case 6: return SpeakerArrangement{1} << 63;
        default: return plain;
    }
}

// The reference count every object of the plug-in shares.
class Counted {
public:
    // Virtual so that drop, which deletes through a Counted pointer, runs the destructor of the
    // most derived object.
    virtual ~Counted() = default;
    // fetch_add and fetch_sub return the value before the change, so each adds or subtracts one
    // again to return the count after it.
    std::uint32_t add() { return refs_.fetch_add(1) + 1; }
    std::uint32_t drop() {
        const std::uint32_t left = refs_.fetch_sub(1) - 1;
        // The object deletes itself when the last reference goes. For example, a new component
        // starts at 1, its queryInterface raises it to 2, the factory's drop lowers it to 1, and
        // the host's release brings it to 0 and deletes it.
        if (left == 0) delete this;
        return left;
    }

private:
    // Starts at 1: the reference held by whoever called new.
    std::atomic<std::uint32_t> refs_{1};
};

// Gives each class an addRef and release that route all its interface bases to the one counter in
// Counted, so a reference taken through any interface is released through any other.
#define OV_FUZZ_UNKNOWN                                                   \
    std::uint32_t addRef() override { return add(); }                    \
    std::uint32_t release() override { return drop(); }

template <class T>
void set_ref(T*& slot, T* value) {
    // Adding the new reference before releasing the old keeps the object alive when value is the
    // object already in slot; the other order could drop its last reference and leave the slot
    // pointing at freed memory.
    if (value != nullptr) value->addRef();
    if (slot != nullptr) slot->release();
    slot = value;
}

// The host objects a plug-in keeps and calls back into, shared by its component, controller
// and view; reached from any call the host makes.
struct HostLinks {
    // application, handler and frame each hold one reference, taken and dropped through set_ref.
    IHostApplication* application = nullptr;
    IComponentHandler* handler = nullptr;
    IPlugFrame* frame = nullptr;
    IPlugView* view = nullptr;  // not counted: the view clears it when it goes

    // Releases the three counted links; view is left alone because it holds no reference.
    void clear() {
        set_ref(application, static_cast<IHostApplication*>(nullptr));
        set_ref(handler, static_cast<IComponentHandler*>(nullptr));
        set_ref(frame, static_cast<IPlugFrame*>(nullptr));
    }

    // A call back into the host, chosen by the input.
    void poke(Answers& a) {
        // Residues 1 to 7 call into the host; 0 and 8 to 11 do nothing, so many bytes leave the
        // host undisturbed. Each call happens only when the link it needs has been set.
        switch (a.byte() % 12) {
            case 1:
                if (handler) handler->performEdit(a.u32(1), a.number(0.5));
                break;
            case 2:
                // Restart flags default to a latency change but may be any integer from the input.
                if (handler) handler->restartComponent(a.i32(kLatencyChanged));
                break;
            case 3:
                if (handler) {
                    // beginEdit and endEdit each draw their own ID, so the pair may name different
                    // parameters.
                    handler->beginEdit(a.u32(1));
                    handler->endEdit(a.u32(1));
                }
                break;
            case 4:
                if (application) {
                    char16_t name[128];
                    application->getName(name);
                }
                break;
            case 5:
                if (application) {
                    IMessage* message = nullptr;
                    char cid[16];
                    // The message interface ID serves as both the class ID and the interface ID
                    // asked of the host application.
                    std::memcpy(cid, kIMessageIid.bytes, 16);
                    char iid[16];
                    std::memcpy(iid, kIMessageIid.bytes, 16);
                    if (application->createInstance(cid, iid, reinterpret_cast<void**>(&message)) == kResultOk &&
                        message != nullptr) {
                        message->setMessageID("fuzz");
                        if (IAttributeList* attributes = message->getAttributes()) {
                            attributes->setInt("n", a.i32(1));
                            attributes->setFloat("f", a.number(0.5));
                            const char16_t text[] = u"text";
                            attributes->setString("s", text);
                            attributes->setBinary("b", text, sizeof text);
                            std::int64_t n = 0;
                            attributes->getInt("n", &n);
                            char16_t back[4];
                            // The size is in bytes, sizeof back, which is 8: room for four
                            // characters, one fewer than "text" and its terminator need, so the
                            // host's read meets a short buffer.
                            attributes->getString("s", back, sizeof back);
                            const void* data = nullptr;
                            std::uint32_t size = 0;
                            attributes->getBinary("b", &data, &size);
                        }
                        // Drops the one reference createInstance handed over.
                        message->release();
                    }
                }
                break;
            case 6:
                if (frame && view) {
                    // Left, top, right and bottom default to a 300 by 200 rectangle at the origin;
                    // any of them may be replaced from the input.
                    ViewRect rect{a.i32(0), a.i32(0), a.i32(300), a.i32(200)};
                    frame->resizeView(view, &rect);
                }
                break;
            case 7:
                // Same as case 1 but with parameter ID 0 and a value of 0.0 as the defaults.
                if (handler) handler->performEdit(a.u32(0), a.number(0.0));
                break;
            default: break;
        }
    }
};

class View final : public Counted, public IPlugView, public ITimerHandler, public IEventHandler {
public:
    // Registers itself as the shared view so that poke can pass it to the frame's resizeView.
    explicit View(HostLinks& links) : links_(links) { links_.view = this; }
    ~View() override {
        // Clears the shared pointer only when it still names this view, since a view created later
        // takes the slot over and must stay reachable.
        if (links_.view == this) links_.view = nullptr;
        set_ref(frame_, static_cast<IPlugFrame*>(nullptr));
        set_ref(run_loop_, static_cast<IRunLoop*>(nullptr));
    }

    tresult queryInterface(const char* iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        // Each interface is reached through a cast to its own base, so the pointer handed out
        // matches the IID asked for; any success adds a reference.
        if (same_uid(iid, kFUnknownIid) || same_uid(iid, kIPlugViewIid)) *obj = static_cast<IPlugView*>(this);
        else if (same_uid(iid, kITimerHandlerIid)) *obj = static_cast<ITimerHandler*>(this);
        else if (same_uid(iid, kIEventHandlerIid)) *obj = static_cast<IEventHandler*>(this);
        else { *obj = nullptr; return kNoInterface; }
        add();
        return kResultOk;
    }
    // addRef and release from the macro, shared by the three interface bases.
    OV_FUZZ_UNKNOWN

    tresult isPlatformTypeSupported(FIDString) override { return answer_result(main_answers(), kResultOk); }
    // Only when a frame has been set and the input chooses does the view ask the frame for a run
    // loop; otherwise it goes straight to the poke.
    tresult attached(void*, FIDString) override {
        Answers& a = main_answers();
        if (frame_ && a.chance(3)) {
            IRunLoop* loop = nullptr;
            if (frame_->queryInterface(kIRunLoopIid.bytes, reinterpret_cast<void**>(&loop)) == kResultOk && loop) {
                // set_ref takes a reference of its own, so the one from queryInterface is released
                // at once; run_loop_ then holds exactly one.
                set_ref(run_loop_, loop);
                loop->release();
                // The timer interval defaults to 20 and is kept below 100000 by the modulo.
                run_loop_->registerTimer(this, a.u32(20) % 100000);
                // Registers for a descriptor of -1 or 0, as the input chooses.
                if (a.chance(2)) run_loop_->registerEventHandler(this, a.chance(2) ? -1 : 0);
            }
        }
        links_.poke(a);
        return answer_result(a, kResultOk);
    }
    tresult removed() override {
        Answers& a = main_answers();
        // Sometimes the view forgets its registrations: the frame must drop them itself.
        if (run_loop_ && !a.chance(4)) {
            // Both unregistrations are made even when only the timer was registered.
            run_loop_->unregisterTimer(this);
            run_loop_->unregisterEventHandler(this);
        }
        links_.poke(a);
        return answer_result(a, kResultOk);
    }
    // The view takes no wheel or key input: each of these answers false.
    tresult onWheel(float) override { return kResultFalse; }
    tresult onKeyDown(char16_t, std::int16_t, std::int16_t) override { return kResultFalse; }
    tresult onKeyUp(char16_t, std::int16_t, std::int16_t) override { return kResultFalse; }
    // The reported size defaults to 400 by 300 at the origin.
    tresult getSize(ViewRect* size) override {
        Answers& a = main_answers();
        if (size != nullptr) *size = ViewRect{a.i32(0), a.i32(0), a.i32(400), a.i32(300)};
        return answer_result(a, kResultOk);
    }
    tresult onSize(ViewRect*) override {
        Answers& a = main_answers();
        links_.poke(a);
        return answer_result(a, kResultOk);
    }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame* frame) override {
        // The frame is kept twice, once by the view and once in the shared links for poke, each
        // with its own reference; a null frame releases both.
        set_ref(frame_, frame);
        set_ref(links_.frame, frame);
        return answer_result(main_answers(), kResultOk);
    }
    tresult canResize() override { return answer_result(main_answers(), kResultOk); }
    tresult checkSizeConstraint(ViewRect* rect) override {
        Answers& a = main_answers();
        // When the input chooses, the proposed rectangle is overwritten, each edge defaulting to
        // its proposed value.
        if (rect != nullptr && a.chance(2)) *rect = ViewRect{a.i32(0), a.i32(0), a.i32(rect->right), a.i32(rect->bottom)};
        return answer_result(a, kResultOk);
    }
    // Run loop callbacks call back into the host from within the host's own timer and descriptor
    // dispatch.
    void onTimer() override { links_.poke(main_answers()); }
    void onFDIsSet(int) override { links_.poke(main_answers()); }

private:
    HostLinks& links_;
    // Each holds one reference, released in the destructor.
    IPlugFrame* frame_ = nullptr;
    IRunLoop* run_loop_ = nullptr;
};

// Writes or reads a state through the host's stream the way a careless plug-in might: chunks
// of any size (never beyond its own buffer), a missing count pointer, seeks anywhere.
void write_state(Answers& a, IBStream* stream) {
    // A null stream is skipped; every other step goes through it.
    if (stream == nullptr) return;
    char chunk[64];
    // The number of steps comes from the input.
    const std::uint32_t steps = a.below(6, 1);
    for (std::uint32_t i = 0; i < steps; ++i) {
        // Residue 1 seeks, 2 asks the position, and 0, 3 and 4 write a chunk.
        switch (a.byte() % 5) {
            case 1: {
                std::int64_t at = 0;
                // Both the offset and the seek mode come from the input; the position out-pointer
                // is sometimes null.
                stream->seek(a.i32(0), static_cast<std::int32_t>(a.below(5)), a.chance(2) ? nullptr : &at);
                break;
            }
            case 2: {
                std::int64_t at = 0;
                stream->tell(a.chance(3) ? nullptr : &at);
                break;
            }
            default: {
                // The chunk's bytes come from the input, with 's' as the default.
                for (char& c : chunk) c = static_cast<char>(a.byte('s'));
                std::int32_t count = a.i32(static_cast<std::int32_t>(sizeof chunk));
                // The count is capped at the 64-byte buffer from above only, so negative counts
                // reach the host unchanged.
                if (count > static_cast<std::int32_t>(sizeof chunk)) count = sizeof chunk;
                std::int32_t written = 0;
                stream->write(chunk, count, a.chance(3) ? nullptr : &written);
            }
        }
    }
}

// The reading counterpart of write_state, with the same step choices.
void read_state(Answers& a, IBStream* stream) {
    if (stream == nullptr) return;
    char chunk[64];
    const std::uint32_t steps = a.below(6, 1);
    for (std::uint32_t i = 0; i < steps; ++i) {
        switch (a.byte() % 5) {
            case 1: {
                std::int64_t at = 0;
                // Half the time the offset is shifted left by 16 in 64 bits, reaching beyond the
                // 32-bit range: 65536 becomes 4294967296.
                const std::int64_t where = a.chance(2) ? std::int64_t{a.i32(0)} << 16 : a.i32(0);
                // The remainder keeps the sign of the integer, so seek modes from -3 to 3 can
                // reach the host.
                stream->seek(where, static_cast<std::int32_t>(a.i32(0)) % 4, a.chance(2) ? nullptr : &at);
                break;
            }
            case 2: {
                std::int64_t at = 0;
                // Unlike the writer, tell here always gets a place for the position.
                stream->tell(&at);
                break;
            }
            default: {
                std::int32_t count = a.i32(static_cast<std::int32_t>(sizeof chunk));
                // Capped at the 64-byte chunk, so a read never asks for more than the buffer can
                // take.
                if (count > static_cast<std::int32_t>(sizeof chunk)) count = sizeof chunk;
                std::int32_t got = 0;
                stream->read(chunk, count, a.chance(3) ? nullptr : &got);
            }
        }
    }
}

// The edit controller of both kinds of class: part of the component, or a class of its own.
class ControllerPart : public IEditController {
public:
    // links_ is the owner's links_store_, shared with the owner's own calls and with any view this
    // part creates.
    explicit ControllerPart(HostLinks& links) : links_(links) {}

    tresult setComponentState(IBStream* state) override {
        Answers& a = main_answers();
        read_state(a, state);
        return answer_result(a, kResultOk);
    }
    // Parameter count defaults to 3 but may be any integer, negative ones included.
    std::int32_t getParameterCount() override { return main_answers().i32(3); }
    tresult getParameterInfo(std::int32_t index, ParameterInfo& info) override {
        Answers& a = main_answers();
        // The parameter ID defaults to its index.
        info.id = a.u32(static_cast<std::uint32_t>(index));
        a.text16(info.title, 128, "Param");
        // Each text field is filled as up to 128 UTF-16 characters, with a default.
        a.text16(info.shortTitle, 128, "P");
        a.text16(info.units, 128, "dB");
        info.stepCount = a.i32(0);
        info.defaultNormalizedValue = a.number(0.5);
        // All parameters sit in unit 0.
        info.unitId = 0;
        info.flags = a.i32(kCanAutomate);
        // A rarer callback into the host, made while the host is still listing parameters.
        if (a.chance(8)) links_.poke(a);
        return answer_result(a, kResultOk);
    }
    tresult getParamStringByValue(ParamID, ParamValue, char16_t* string) override {
        Answers& a = main_answers();
        // Skipped for a null string; otherwise up to 128 characters are written, defaulting to
        // "0.5".
        if (string != nullptr) a.text16(string, 128, "0.5");
        return answer_result(a, kResultOk);
    }
    tresult getParamValueByString(ParamID, char16_t*, ParamValue& value) override {
        // Draws twice from the input: first the value, then the result code.
        value = main_answers().number(0.5);
        return answer_result(main_answers(), kResultOk);
    }
    // Both conversions return the input value unchanged unless the input replaces it.
    double normalizedParamToPlain(ParamID, ParamValue value) override { return main_answers().number(value); }
    ParamValue plainParamToNormalized(ParamID, double value) override { return main_answers().number(value); }
    ParamValue getParamNormalized(ParamID) override { return main_answers().number(0.5); }
    tresult setParamNormalized(ParamID, ParamValue) override {
        Answers& a = main_answers();
        if (a.chance(4)) links_.poke(a);
        return answer_result(a, kResultOk);
    }
    tresult setComponentHandler(IComponentHandler* handler) override {
        // Keeps one reference to the host's handler, replacing any earlier one; a null handler
        // releases it.
        set_ref(links_.handler, handler);
        return answer_result(main_answers(), kResultOk);
    }
    IPlugView* createView(FIDString) override {
        Answers& a = main_answers();
        // Sometimes no view is made; otherwise the new view starts with the one reference the host
        // receives.
        if (a.chance(5)) return nullptr;
        return new View(links_);
    }

protected:
    HostLinks& links_;
};

class Connection : public IConnectionPoint {
public:
    // Only when the input chooses does the other point get a notify, and then with a null message.
    tresult connect(IConnectionPoint* other) override {
        Answers& a = main_answers();
        if (other != nullptr && a.chance(3)) other->notify(nullptr);
        return answer_result(a, kResultOk);
    }
    tresult disconnect(IConnectionPoint*) override { return answer_result(main_answers(), kResultOk); }
    tresult notify(IMessage*) override { return answer_result(main_answers(), kResultOk); }
};

class Controller final : public Counted, public ControllerPart, public Connection {
public:
    // The base gets the links before links_store_ is built, so ControllerPart may store the
    // reference but must not use it during construction.
    Controller() : ControllerPart(links_store_) {}
    // Drops any host references still held when terminate was not called.
    ~Controller() override { links_store_.clear(); }

    tresult queryInterface(const char* iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        Answers& a = main_answers();
        // The three IDs all answer with the IEditController base; the connection point is
        // sometimes refused, so hosts must cope without one.
        if (same_uid(iid, kFUnknownIid) || same_uid(iid, kIPluginBaseIid) || same_uid(iid, kIEditControllerIid))
            *obj = static_cast<IEditController*>(this);
        else if (same_uid(iid, kIConnectionPointIid) && !a.chance(4)) *obj = static_cast<IConnectionPoint*>(this);
        else { *obj = nullptr; return kNoInterface; }
        add();
        return kResultOk;
    }
    OV_FUZZ_UNKNOWN
    tresult initialize(FUnknown* context) override {
        Answers& a = main_answers();
        if (context != nullptr) {
            IHostApplication* application = nullptr;
            // Keeps one reference to the application by adding it with set_ref and releasing the
            // one from queryInterface.
            if (context->queryInterface(kIHostApplicationIid.bytes, reinterpret_cast<void**>(&application)) == kResultOk &&
                application != nullptr) {
                set_ref(links_store_.application, application);
                application->release();
            }
        }
        return answer_result(a, kResultOk);
    }
    tresult terminate() override {
        links_store_.clear();
        return answer_result(main_answers(), kResultOk);
    }
    tresult setState(IBStream* state) override {
        Answers& a = main_answers();
        read_state(a, state);
        return answer_result(a, kResultOk);
    }
    tresult getState(IBStream* state) override {
        Answers& a = main_answers();
        write_state(a, state);
        return answer_result(a, kResultOk);
    }

private:
    HostLinks links_store_;
};

// One class for both component kinds: single_ chooses whether the object is also its own edit
// controller or offers a connection point for a separate one.
class Component final : public Counted,
                        public IComponent,
                        public IAudioProcessor,
                        public ControllerPart,
                        public Connection {
public:
    // single_ is true for the class that is its own controller.
    explicit Component(bool single) : ControllerPart(links_store_), single_(single) {}
    // Releases any host objects still held if terminate was skipped.
    ~Component() override { links_store_.clear(); }

    tresult queryInterface(const char* iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        Answers& a = main_answers();
        // The audio processor is sometimes withheld; the edit controller is offered only by the
        // single kind and the connection point only, and not always, by the split kind.
        if (same_uid(iid, kFUnknownIid) || same_uid(iid, kIPluginBaseIid) || same_uid(iid, kIComponentIid))
            *obj = static_cast<IComponent*>(this);
        else if (same_uid(iid, kIAudioProcessorIid) && !a.chance(16)) *obj = static_cast<IAudioProcessor*>(this);
        else if (same_uid(iid, kIEditControllerIid) && single_) *obj = static_cast<IEditController*>(this);
        else if (same_uid(iid, kIConnectionPointIid) && !single_ && !a.chance(4))
            *obj = static_cast<IConnectionPoint*>(this);
        else { *obj = nullptr; return kNoInterface; }
        add();
        return kResultOk;
    }
    OV_FUZZ_UNKNOWN

    // IPluginBase, for the component and (when single) its controller part alike.
    tresult initialize(FUnknown* context) override {
        Answers& a = main_answers();
        // The application is taken only once: for the single kind the same object is both
        // component and controller, so a second initialize keeps the first application.
        if (context != nullptr && links_store_.application == nullptr) {
            IHostApplication* application = nullptr;
            if (context->queryInterface(kIHostApplicationIid.bytes, reinterpret_cast<void**>(&application)) == kResultOk &&
                application != nullptr) {
                set_ref(links_store_.application, application);
                application->release();
            }
        }
        links_store_.poke(a);
        return answer_result(a, kResultOk);
    }
    tresult terminate() override {
        links_store_.clear();
        return answer_result(main_answers(), kResultOk);
    }

    // IComponent
    tresult getControllerClassId(char* class_id) override {
        Answers& a = main_answers();
        if (class_id != nullptr) {
            // Names the separate controller class or, when chosen, the single class, sometimes
            // flipping one bit of one byte so the ID matches no class.
            std::memcpy(class_id, a.chance(6) ? kSingleCid.bytes : kControllerCid.bytes, 16);
            if (a.chance(8)) class_id[a.below(16)] ^= 1;
        }
        // The plain answer is false for the single kind, which needs no separate controller, and
        // ok for the split kind.
        return answer_result(a, single_ ? kResultFalse : kResultOk);
    }
    tresult setIoMode(std::int32_t) override { return kResultOk; }
    std::int32_t getBusCount(std::int32_t type, std::int32_t) override {
        // By default one audio bus and no event buses in each direction.
        return main_answers().i32(type == kAudio ? 1 : 0);
    }
    tresult getBusInfo(std::int32_t type, std::int32_t direction, std::int32_t, BusInfo* bus) override {
        Answers& a = main_answers();
        if (bus != nullptr) {
            bus->mediaType = type;
            bus->direction = direction;
            // Channel count defaults to 2 and flags to 1, both replaceable from the input.
            bus->channelCount = a.i32(2);
            a.text16(bus->name, 128, "Main");
            bus->busType = kMain;
            bus->flags = a.u32(1);
        }
        return answer_result(a, kResultOk);
    }
    tresult getRoutingInfo(RoutingInfo*, RoutingInfo*) override { return kNotImplemented; }
    tresult activateBus(std::int32_t, std::int32_t, std::int32_t, TBool) override {
        return answer_result(main_answers(), kResultOk);
    }
    tresult setActive(TBool) override {
        Answers& a = main_answers();
        links_store_.poke(a);
        return answer_result(a, kResultOk);
    }
    // IComponent::setState and getState; the controller part of a single component shares them.
    tresult setState(IBStream* state) override {
        Answers& a = main_answers();
        read_state(a, state);
        links_store_.poke(a);
        return answer_result(a, kResultOk);
    }
    tresult getState(IBStream* state) override {
        Answers& a = main_answers();
        write_state(a, state);
        return answer_result(a, kResultOk);
    }

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement*, std::int32_t, SpeakerArrangement*, std::int32_t) override {
        return answer_result(main_answers(), kResultOk);
    }
    tresult getBusArrangement(std::int32_t, std::int32_t, SpeakerArrangement& arrangement) override {
        Answers& a = main_answers();
        // Defaults to stereo, replaced by the odd arrangements of answer_arrangement.
        arrangement = answer_arrangement(a, kStereo);
        return answer_result(a, kResultOk);
    }
    tresult canProcessSampleSize(std::int32_t) override { return answer_result(main_answers(), kResultOk); }
    std::uint32_t getLatencySamples() override { return main_answers().u32(0); }
    tresult setupProcessing(ProcessSetup&) override {
        Answers& a = main_answers();
        links_store_.poke(a);
        return answer_result(a, kResultOk);
    }
    // Processing state calls and process draw from the audio answers rather than the main ones.
    tresult setProcessing(TBool) override { return answer_result(audio_answers(), kResultOk); }
    tresult process(ProcessData& data) override {
        Answers& a = audio_answers();
        // Reads every buffer it was given and writes every output, as a plug-in does.
        float sum = 0.0f;
        // Bounds come only from the host's counts; channel pointers and buffers are taken as
        // given.
        for (std::int32_t bus = 0; bus < data.numInputs && data.inputs != nullptr; ++bus) {
            const AudioBusBuffers& buffers = data.inputs[bus];
            for (std::int32_t c = 0; c < buffers.numChannels; ++c)
                for (std::int32_t i = 0; i < data.numSamples; ++i) sum += buffers.channelBuffers32[c][i];
        }
        // One value, 0.0 by default, is written to every output sample.
        const float value = static_cast<float>(a.number(0.0));
        for (std::int32_t bus = 0; bus < data.numOutputs && data.outputs != nullptr; ++bus) {
            AudioBusBuffers& buffers = data.outputs[bus];
            for (std::int32_t c = 0; c < buffers.numChannels; ++c)
                for (std::int32_t i = 0; i < data.numSamples; ++i) buffers.channelBuffers32[c][i] = value + sum * 0.0f;
        }
        if (data.outputParameterChanges != nullptr) {
            // Up to a few queues, each with a few points.
            const std::uint32_t queues = a.below(4);
            for (std::uint32_t q = 0; q < queues; ++q) {
                const ParamID id = a.u32(1);
                std::int32_t index = -1;
                // Sometimes the ID pointer is null; index receives the host's queue index and is
                // then reused as the index pointer for addPoint.
                IParamValueQueue* queue = data.outputParameterChanges->addParameterData(a.chance(9) ? nullptr : &id, &index);
                // A null queue from the host ends only this round; the loop goes on.
                if (queue == nullptr) continue;
                const std::uint32_t points = a.below(4);
                for (std::uint32_t p = 0; p < points; ++p)
                    queue->addPoint(a.i32(0), a.number(0.5), a.chance(5) ? nullptr : &index);
            }
        }
        if (data.inputParameterChanges != nullptr) {
            const std::int32_t count = data.inputParameterChanges->getParameterCount();
            // Asks for one queue index past the last, so the host's getParameterData is tried out
            // of range.
            for (std::int32_t q = 0; q < count + 1; ++q) {
                IParamValueQueue* queue = data.inputParameterChanges->getParameterData(q);
                if (queue == nullptr) continue;
                std::int32_t offset = 0;
                double v = 0;
                // Points run from -1 through the point count itself, one beyond each end of the
                // range.
                for (std::int32_t p = -1; p <= queue->getPointCount(); ++p) queue->getPoint(p, &offset, &v);
            }
        }
        // Callbacks that may come from the audio thread.
        if (links_store_.handler != nullptr && a.chance(5)) links_store_.handler->restartComponent(a.i32(kLatencyChanged));
        return answer_result(a, kResultOk);
    }
    // No tail: always 0 samples.
    std::uint32_t getTailSamples() override { return 0; }

private:
    HostLinks links_store_;
    // True for the class that is its own controller.
    bool single_;
};

// The factory is one static object, not Counted: its count goes up and down but nothing deletes
// it.
class Factory final : public IPluginFactory2 {
public:
    tresult queryInterface(const char* iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        // IPluginFactory2 is sometimes refused, leaving the host with only the first factory
        // interface.
        if (same_uid(iid, kFUnknownIid) || same_uid(iid, kIPluginFactoryIid) ||
            (same_uid(iid, kIPluginFactory2Iid) && !main_answers().chance(5))) {
            *obj = static_cast<IPluginFactory2*>(this);
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The counts only follow the calls; the object lives in static storage, so reaching zero frees
    // nothing.
    std::uint32_t addRef() override { return ++refs_; }
    std::uint32_t release() override { return --refs_; }

    tresult getFactoryInfo(PFactoryInfo* info) override {
        Answers& a = main_answers();
        if (info != nullptr) {
            a.text(info->vendor, sizeof info->vendor, "Fuzz Vendor");
            a.text(info->url, sizeof info->url, "");
            a.text(info->email, sizeof info->email, "");
            info->flags = a.i32(0);
        }
        return answer_result(a, kResultOk);
    }
    // Class count defaults to the three known class IDs.
    std::int32_t countClasses() override { return main_answers().i32(3); }
    tresult getClassInfo(std::int32_t index, PClassInfo* info) override {
        Answers& a = main_answers();
        if (info == nullptr) return kInvalidArgument;
        fill_common(a, index, info->cid, info->category, info->name);
        // Cardinality defaults to the largest 32-bit signed value.
        info->cardinality = a.i32(0x7FFFFFFF);
        return answer_result(a, kResultOk);
    }
    tresult getClassInfo2(std::int32_t index, PClassInfo2* info) override {
        Answers& a = main_answers();
        if (info == nullptr) return kInvalidArgument;
        fill_common(a, index, info->cid, info->category, info->name);
        info->cardinality = a.i32(0x7FFFFFFF);
        info->classFlags = a.u32(0);
        // Each text is filled to its field's full size, with a default.
        a.text(info->subCategories, sizeof info->subCategories, "Fx|Fuzz");
        a.text(info->vendor, sizeof info->vendor, "Fuzz Vendor");
        a.text(info->version, sizeof info->version, "1.0.0");
        a.text(info->sdkVersion, sizeof info->sdkVersion, "VST 3.7");
        return answer_result(a, kResultOk);
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
        Answers& a = main_answers();
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        // A rare early exit with no object made: false, or ok while obj stays null.
        if (a.chance(12)) return a.chance(2) ? kResultOk : kResultFalse;  // nothing made, or "ok" and a null
        Counted* made = nullptr;
        tresult found = kNoInterface;
        // Both component kinds come from one class; the single class ID selects the combined kind.
        if (same_uid(cid, kSingleCid) || same_uid(cid, kSplitCid)) {
            auto* component = new Component(same_uid(cid, kSingleCid));
            made = component;
            found = component->queryInterface(iid, obj);
        } else if (same_uid(cid, kControllerCid)) {
            auto* controller = new Controller();
            made = controller;
            found = controller->queryInterface(iid, obj);
        } else {
            // An unknown class ID makes nothing and returns before made would be used.
            return kInvalidArgument;
        }
        // If queryInterface refused the IID, this drop takes the count from 1 to 0 and deletes the
        // new object; on success it leaves the one reference held through obj.
        made->drop();  // the reference of the creation; the interface asked for holds its own
        return found;
    }

private:
    static void fill_common(Answers& a, std::int32_t index, char* cid, char* category, char* name) {
        static const Uid* const kCids[] = {&kSingleCid, &kSplitCid, &kControllerCid};
        // Indexes 0 to 2 map to their own class by default; any other index defaults to the first.
        const std::uint32_t plain = index >= 0 && index < 3 ? static_cast<std::uint32_t>(index) : 0;
        // The input may pick any of the three IDs, so several infos can repeat one class.
        std::memcpy(cid, kCids[a.below(3, plain)]->bytes, 16);
        const bool controller = std::memcmp(cid, kControllerCid.bytes, 16) == 0;
        // Category fields are filled to 32 bytes and name fields to 64.
        a.text(category, 32, controller ? kControllerCategory : kAudioEffectCategory);
        if (a.chance(5)) std::memcpy(category, kAudioEffectCategory, 18);  // the category, unterminated
        // The name depends only on the index, so it may not match the class ID just chosen.
        a.text(name, 64, index == 1 ? "Fuzz Split" : "Fuzz Single");
    }

    // Starts at 1 like the plug-in's other objects.
    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace

IPluginFactory* fuzz_vst3_factory() {
    static Factory factory;
    // Each call adds one reference, and since the factory is static it outlives any releases.
    factory.addRef();  // the caller owns one reference, as with a module's GetPluginFactory
    return &factory;
}

}  // namespace ovfuzz
