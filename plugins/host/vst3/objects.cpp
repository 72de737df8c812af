/*
 * Implements the host-side objects that VST3 plug-ins talk to, plus two helpers that turn fixed
 * plug-in text arrays into UTF-8. HostApplication creates Message and AttributeList objects on
 * request, and each Message owns one AttributeList that stores typed values under decoded string
 * keys. ConnectionProxy relays messages between a component and its controller. Messages sent on
 * the main thread are passed on directly, while those from other threads go through a lock-free
 * bounded queue that deliver() drains on the main thread. ParameterChanges hands out preallocated
 * single-point queues, and PlugFrame records requested editor sizes and runs a view's timers and
 * descriptor watches on the main thread's loop.
 */
#include "vst3/objects.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ov/text.h"
#include "platform/main_loop.h"

namespace ovhost::vst3 {

namespace {

// The name getName copies in full, terminator included.
constexpr char16_t kHostName[] = u"Orvia";

// A null id maps to the empty key, so every null id reads and writes one shared entry; undecodable
// bytes are replaced rather than rejected.
std::string attribute_key(FIDString id) { return id == nullptr ? std::string() : ov::text::decode_utf8_lossy(id); }

}  // namespace

// Converts surrogate pairs to single code points and encodes each one with append_utf8.
std::string utf16_text(const char16_t* text, std::size_t units) {
    std::string out;
    if (text == nullptr) return out;
    // The scan stops at the first zero or after `units` units, so an array without a terminator is
    // not read past its end.
    std::size_t length = 0;
    while (length < units && text[length] != 0) ++length;
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        char32_t code = unit;
        // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner becomes U+FFFD instead.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            code = 0xFFFD;
        }
        ov::text::append_utf8(out, code);
    }
    return out;
}

std::string fixed_text(const char* text, std::size_t bytes) {
    std::size_t length = 0;
    while (length < bytes && text[length] != 0) ++length;
    return ov::text::decode_utf8_lossy(std::string_view(text, length));
}

// HostApplication

tresult HostApplication::queryInterface(const char* iid, void** obj) {
    void* found = nullptr;
    // FUnknown resolves to the IHostApplication base, the same pointer context() returns. An
    // unknown iid returns kNoInterface before obj is checked.
    if (same_uid(iid, kFUnknownIid) || same_uid(iid, kIHostApplicationIid))
        found = static_cast<IHostApplication*>(this);
    else if (same_uid(iid, kIPlugInterfaceSupportIid))
        found = static_cast<IPlugInterfaceSupport*>(this);
    else
        return kNoInterface;
    // A null obj with a known iid adds no reference.
    if (obj == nullptr) return kInvalidArgument;
    addRef();
    *obj = found;
    return kResultOk;
}

std::uint32_t HostApplication::release() {
    // acq_rel makes earlier writes from other threads visible before the delete; the return value
    // is the remaining count.
    const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// The plug-in interfaces this host calls: the component with its audio processor, the edit
// controller, the connection points it wires through its proxies, and the editor's view.
tresult HostApplication::isPlugInterfaceSupported(const char* iid) {
    for (const Uid* used : {&kIComponentIid, &kIAudioProcessorIid, &kIEditControllerIid, &kIConnectionPointIid,
                            &kIPlugViewIid})
        if (same_uid(iid, *used)) return kResultTrue;
    return kResultFalse;
}

tresult HostApplication::getName(char16_t* name) {
    if (name == nullptr) return kInvalidArgument;
    // Copies the whole array with its terminator, so the caller's buffer must hold at least
    // sizeof(kHostName) bytes.
    std::memcpy(name, kHostName, sizeof(kHostName));
    return kResultOk;
}

tresult HostApplication::createInstance(char* cid, char* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    // Either id may name the interface. The new object's initial reference passes to the caller,
    // who must release it.
    if (same_uid(cid, kIMessageIid) || same_uid(iid, kIMessageIid)) {
        *obj = static_cast<IMessage*>(new Message());
        return kResultOk;
    }
    if (same_uid(cid, kIAttributeListIid) || same_uid(iid, kIAttributeListIid)) {
        *obj = static_cast<IAttributeList*>(new AttributeList());
        return kResultOk;
    }
    *obj = nullptr;
    return kResultFalse;
}

// AttributeList

tresult AttributeList::setInt(FIDString id, std::int64_t value) {
    // Assigning replaces any earlier value under this key, whatever its type.
    values_[attribute_key(id)] = value;
    return kResultOk;
}

tresult AttributeList::getInt(FIDString id, std::int64_t* value) {
    const auto found = values_.find(attribute_key(id));
    // A missing key and a key holding another type both give kResultFalse; an int stored here is
    // not readable through getFloat.
    if (found == values_.end() || !std::holds_alternative<std::int64_t>(found->second)) return kResultFalse;
    if (value == nullptr) return kInvalidArgument;
    *value = std::get<std::int64_t>(found->second);
    return kResultOk;
}

tresult AttributeList::setFloat(FIDString id, double value) {
    values_[attribute_key(id)] = value;
    return kResultOk;
}

tresult AttributeList::getFloat(FIDString id, double* value) {
    const auto found = values_.find(attribute_key(id));
    if (found == values_.end() || !std::holds_alternative<double>(found->second)) return kResultFalse;
    if (value == nullptr) return kInvalidArgument;
    *value = std::get<double>(found->second);
    return kResultOk;
}

// Copies up to the terminator; a null string stores an empty string, which getString then returns
// as "".
tresult AttributeList::setString(FIDString id, const char16_t* string) {
    std::u16string text;
    if (string != nullptr)
        for (const char16_t* unit = string; *unit != 0; ++unit) text.push_back(*unit);
    values_[attribute_key(id)] = std::move(text);
    return kResultOk;
}

tresult AttributeList::getString(FIDString id, char16_t* string, std::uint32_t sizeInBytes) {
    const auto found = values_.find(attribute_key(id));
    if (found == values_.end() || !std::holds_alternative<std::u16string>(found->second)) return kResultFalse;
    // Without room for the terminator nothing is written.
    if (string == nullptr || sizeInBytes < 2) return kResultOk;
    const auto& text = std::get<std::u16string>(found->second);
    // Leaves one unit for the terminator and drops any odd trailing byte. With sizeInBytes 11 and
    // text "hello", 11 / 2 - 1 = 4 units, giving "hell".
    const std::size_t units = std::min<std::size_t>(text.size(), sizeInBytes / 2 - 1);
    std::copy_n(text.data(), units, string);
    string[units] = 0;
    return kResultOk;
}

tresult AttributeList::setBinary(FIDString id, const void* data, std::uint32_t sizeInBytes) {
    std::vector<std::uint8_t> block;
    // Null data or zero size stores an empty block, which getBinary reports with size 0.
    if (data != nullptr && sizeInBytes > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        block.assign(bytes, bytes + sizeInBytes);
    }
    values_[attribute_key(id)] = std::move(block);
    return kResultOk;
}

tresult AttributeList::getBinary(FIDString id, const void** data, std::uint32_t* sizeInBytes) {
    const auto found = values_.find(attribute_key(id));
    if (found == values_.end() || !std::holds_alternative<std::vector<std::uint8_t>>(found->second)) return kResultFalse;
    if (data == nullptr || sizeInBytes == nullptr) return kInvalidArgument;
    const auto& block = std::get<std::vector<std::uint8_t>>(found->second);
    *data = block.data();
    *sizeInBytes = static_cast<std::uint32_t>(block.size());
    return kResultOk;
}

// Message

Message::Message() : attributes_(new AttributeList()) {}

// Gives up the reference taken at construction; other holders keep the list alive.
Message::~Message() { attributes_->release(); }

// The pointer refers into id_ and is invalidated by the next setMessageID.
FIDString Message::getMessageID() { return id_ ? id_->c_str() : nullptr; }

void Message::setMessageID(FIDString id) {
    if (id == nullptr)
        id_.reset();
    else
        id_ = std::string(id);
}

// No reference is added, so the pointer is good only while the message lives.
IAttributeList* Message::getAttributes() { return attributes_; }

// ConnectionProxy

ConnectionProxy::ConnectionProxy(Ref<IConnectionPoint> destination)
    : destination_(std::move(destination)), main_thread_(std::this_thread::get_id()) {
    // Cell i starts with sequence i, marking it free for the producer that claims position i.
    for (std::size_t i = 0; i < kQueued; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
}

// Releases the references of messages still waiting in the queue.
ConnectionProxy::~ConnectionProxy() { drop_kept(); }

tresult ConnectionProxy::connect(IConnectionPoint*) { return kResultFalse; }

tresult ConnectionProxy::disconnect(IConnectionPoint*) { return kResultFalse; }

tresult ConnectionProxy::notify(IMessage* message) {
    if (message == nullptr) return kInvalidArgument;
    // After close() every message is refused, on any thread.
    if (closed_.load(std::memory_order_acquire)) return kResultFalse;
    if (std::this_thread::get_id() != main_thread_) {
        // Kept until the main thread hands it over: the message stays alive until then.
        message->addRef();
        // push fails only when the queue is full, so the extra reference is returned at once.
        if (push(message)) return kResultOk;
        message->release();
        return kResultFalse;
    }
    // Draining first keeps order: messages kept from other threads reach the destination before
    // this one.
    deliver();
    if (!destination_) return kResultFalse;
    return destination_->notify(message);
}

void ConnectionProxy::deliver() {
    while (IMessage* message = pop()) {
        // Each popped message loses the reference notify added for it; after close it is released
        // without being handed over.
        if (destination_ && !closed_.load(std::memory_order_acquire)) destination_->notify(message);
        message->release();
    }
}

void ConnectionProxy::close() {
    // Set before draining so later notify calls refuse instead of adding to the queue.
    closed_.store(true, std::memory_order_release);
    drop_kept();
    destination_.reset();
}

void ConnectionProxy::drop_kept() {
    while (IMessage* message = pop()) message->release();
}

// A bounded queue for many producers and one consumer: each cell's sequence number says
// whether it is free for the producer at that position or filled for the consumer.
bool ConnectionProxy::push(IMessage* message) {
    std::size_t position = enqueue_.load(std::memory_order_relaxed);
    for (;;) {
        // kQueued is a power of two, so masking picks the cell: position 130 uses cell 2.
        Cell& cell = cells_[position & (kQueued - 1)];
        const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
        // Zero means the cell is free for this position. Negative means it still holds the message
        // from one lap earlier (130 - 128 = 2, not yet popped). Positive means another producer
        // already claimed this position.
        const auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
        if (difference == 0) {
            // On failure compare_exchange_weak reloads position, and the loop retries with the new
            // value.
            if (enqueue_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                cell.message = message;
                // Publishing position + 1 with release makes the message visible to pop, which
                // waits for exactly that value.
                cell.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (difference < 0) {
            return false;  // full
        } else {
            position = enqueue_.load(std::memory_order_relaxed);
        }
    }
}

IMessage* ConnectionProxy::pop() {
    Cell& cell = cells_[dequeue_ & (kQueued - 1)];
    // Only the main thread pops, so dequeue_ needs no atomics; a cell is filled when its sequence
    // is dequeue_ + 1.
    if (cell.sequence.load(std::memory_order_acquire) != dequeue_ + 1) return nullptr;
    IMessage* message = cell.message;
    cell.message = nullptr;
    // dequeue_ + kQueued frees the cell for the producer one full lap ahead.
    cell.sequence.store(dequeue_ + kQueued, std::memory_order_release);
    ++dequeue_;
    return message;
}

// ComponentHandler

tresult ComponentHandler::beginEdit(ParamID) { return kResultOk; }

tresult ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    // Each edit goes both to the audio ring and to the list the main thread drains with
    // take_edits, then marks the state dirty.
    rings_->to_audio.push_locked(id, valueNormalized);
    {
        std::lock_guard<std::mutex> lock(edits_mutex_);
        edits_.emplace_back(id, valueNormalized);
    }
    state_dirty_.store(true);
    return kResultOk;
}

tresult ComponentHandler::endEdit(ParamID) { return kResultOk; }

tresult ComponentHandler::restartComponent(std::int32_t flags) {
    // Flags build up across calls until take_restart_flags clears them.
    restart_flags_.fetch_or(static_cast<std::uint32_t>(flags));
    return kResultOk;
}

std::vector<std::pair<ParamID, ParamValue>> ComponentHandler::take_edits() {
    std::lock_guard<std::mutex> lock(edits_mutex_);
    // Returns the collected edits and leaves an empty list behind, under the same lock performEdit
    // uses.
    return std::exchange(edits_, {});
}

// MemoryStream

tresult MemoryStream::read(void* buffer, std::int32_t numBytes, std::int32_t* numBytesRead) {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    // A negative request counts as 0, and the count is capped at the bytes left: size 10, position
    // 8, request 5 reads 2.
    const std::int64_t count = std::min<std::int64_t>(std::max<std::int32_t>(numBytes, 0), size - position_);
    if (count > 0) {
        // A null buffer is rejected only when there is something to copy.
        if (buffer == nullptr) return kInvalidArgument;
        std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(count));
        position_ += count;
    }
    if (numBytesRead != nullptr) *numBytesRead = static_cast<std::int32_t>(count);
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, std::int32_t numBytes, std::int32_t* numBytesWritten) {
    // Writes at the current position, overwriting bytes there and growing the vector past the end.
    // Size 4, position 2, 5 bytes leaves size 7.
    const std::int64_t count = std::max<std::int32_t>(numBytes, 0);
    if (count > 0) {
        if (buffer == nullptr) return kInvalidArgument;
        const auto end = static_cast<std::size_t>(position_ + count);
        if (end > bytes_.size()) bytes_.resize(end);
        std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(count));
        position_ += count;
    }
    if (numBytesWritten != nullptr) *numBytesWritten = static_cast<std::int32_t>(count);
    return kResultOk;
}

tresult MemoryStream::seek(std::int64_t pos, std::int32_t mode, std::int64_t* result) {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    std::int64_t base = 0;
    // Unknown modes are refused and leave the position as it was.
    switch (mode) {
        case kIBSeekSet: base = 0; break;
        case kIBSeekCur: base = position_; break;
        case kIBSeekEnd: base = size; break;
        default: return kInvalidArgument;
    }
    // Clamp without overflowing on extreme offsets.
    std::int64_t target = 0;
    // The comparisons avoid computing base + pos when it could overflow. Size 100, base 90, pos 20
    // ends at 100; base 50, pos -200 ends at 0.
    if (pos > 0)
        target = pos > size - base ? size : base + pos;
    else
        target = pos < -base ? 0 : base + pos;
    position_ = std::clamp<std::int64_t>(target, 0, size);
    if (result != nullptr) *result = position_;
    return kResultOk;
}

tresult MemoryStream::tell(std::int64_t* pos) {
    if (pos != nullptr) *pos = position_;
    return kResultOk;
}

// ParamValueQueue

tresult ParamValueQueue::getPoint(std::int32_t index, std::int32_t* sampleOffset, ParamValue* value) {
    // A queue holds at most one point, always reported at sample offset 0.
    if (index != 0 || points_ != 1) return kInvalidArgument;
    if (sampleOffset != nullptr) *sampleOffset = 0;
    if (value != nullptr) *value = value_;
    return kResultOk;
}

// The sample offset is ignored and each call replaces the value, so the last value wins and the
// count stays at 1.
tresult ParamValueQueue::addPoint(std::int32_t, ParamValue value, std::int32_t* index) {
    value_ = value;
    points_ = 1;
    if (index != nullptr) *index = 0;
    return kResultOk;
}

// ParameterChanges

ParameterChanges::ParameterChanges() {
    // Every queue is allocated once here, so adding parameter data during a block never allocates.
    for (auto& queue : queues_) queue = new ParamValueQueue();
}

ParameterChanges::~ParameterChanges() {
    for (auto* queue : queues_) queue->release();
}

IParamValueQueue* ParameterChanges::getParameterData(std::int32_t index) {
    // Only the queues in use this block are reachable.
    if (index < 0 || index >= used_) return nullptr;
    return queues_[static_cast<std::size_t>(index)];
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID* id, std::int32_t* index) {
    if (id == nullptr) return nullptr;
    // A linear search, so an id that is added again reuses its queue instead of taking a second
    // one.
    for (std::int32_t i = 0; i < used_; ++i) {
        if (queues_[static_cast<std::size_t>(i)]->getParameterId() == *id) {
            if (index != nullptr) *index = i;
            return queues_[static_cast<std::size_t>(i)];
        }
    }
    // With all kQueues (64) queues taken by other ids, a new id gets null.
    if (used_ >= kQueues) return nullptr;
    ParamValueQueue* queue = queues_[static_cast<std::size_t>(used_)];
    // Clears the point left over from the previous block.
    queue->reset(*id);
    if (index != nullptr) *index = used_;
    ++used_;
    return queue;
}

bool ParameterChanges::set_value(ParamID id, ParamValue value) {
    std::int32_t index = 0;
    IParamValueQueue* queue = addParameterData(&id, &index);
    if (queue == nullptr) return false;
    std::int32_t point = 0;
    // Writes the value at offset 0, replacing any earlier value for this id in the block.
    queue->addPoint(0, value, &point);
    return true;
}

// PlugFrame

PlugFrame::PlugFrame() : main_thread_(std::this_thread::get_id()) {}

// close() uses the loop of the destroying thread, so its sources are removed only if that thread
// has one.
PlugFrame::~PlugFrame() { close(); }

tresult PlugFrame::queryInterface(const char* iid, void** obj) {
    void* found = nullptr;
    if (same_uid(iid, kFUnknownIid) || same_uid(iid, kIPlugFrameIid)) {
        found = static_cast<IPlugFrame*>(this);
    } else if (ovplat::kLoopServesPluginViews && same_uid(iid, kIRunLoopIid)) {
        found = static_cast<IRunLoop*>(this);
    } else {
        return kNoInterface;
    }
    if (obj == nullptr) return kInvalidArgument;
    addRef();
    *obj = found;
    return kResultOk;
}

std::uint32_t PlugFrame::release() {
    const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

tresult PlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
    if (newSize == nullptr) return kInvalidArgument;
    // Differences in 64 bits: a careless rectangle must not overflow.
    auto extent = [](std::int32_t low, std::int32_t high) {
        // A width or height is at least 1: left 100 and right 50 give 1, and left INT32_MIN with
        // right INT32_MAX caps at INT32_MAX.
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{high} - low, 1, INT32_MAX));
    };
    width_.store(extent(newSize->left, newSize->right));
    height_.store(extent(newSize->top, newSize->bottom));
    // Raised after both sizes are stored, so take_resize sees this request's values.
    pending_.store(true);
    // The view is told its new size straight away, using the rectangle it asked for.
    if (view != nullptr) view->onSize(newSize);
    return kResultOk;
}

std::optional<EditorSize> PlugFrame::take_resize() {
    // Hands the size out once; several resizes before one take give only the last.
    if (!pending_.exchange(false)) return std::nullopt;
    return EditorSize{static_cast<std::uint32_t>(width_.load()), static_cast<std::uint32_t>(height_.load())};
}

bool PlugFrame::accepts_registrations() const {
    // Requires all three: the main thread, a loop on that thread, and a frame that is not yet
    // closed.
    return std::this_thread::get_id() == main_thread_ && !closed_ && ovplat::MainLoop::of_current_thread() != nullptr;
}

tresult PlugFrame::registerEventHandler(IEventHandler* handler, int fd) {
    if (handler == nullptr || fd < 0) return kInvalidArgument;
    if (!accepts_registrations()) return kResultFalse;
    // Registering the same handler and descriptor again succeeds without adding a second watch.
    for (const auto& watch : watches_)
        if (watch.handler.get() == handler && watch.fd == fd) return kResultOk;  // already watched
    // The handler is kept alive through its own call: it may unregister itself from there.
    const auto source = ovplat::MainLoop::of_current_thread()->add_descriptor(
        fd, ovplat::kDescriptorReadable, [handler](int ready_fd, unsigned) {
            // The callback's own reference keeps the handler alive while onFDIsSet runs, even if
            // the handler unregisters itself.
            const Ref<IEventHandler> hold = Ref<IEventHandler>::share(handler);
            handler->onFDIsSet(ready_fd);
        });
    if (!source) return kResultFalse;
    // The watch holds one reference, released when it is unregistered or the frame closes.
    watches_.push_back(EventWatch{Ref<IEventHandler>::share(handler), fd, *source});
    return kResultOk;
}

tresult PlugFrame::unregisterEventHandler(IEventHandler* handler) {
    if (handler == nullptr) return kInvalidArgument;
    ovplat::MainLoop* loop = ovplat::MainLoop::of_current_thread();
    // Only the main thread with a loop may unregister; anywhere else returns kResultFalse.
    if (std::this_thread::get_id() != main_thread_ || loop == nullptr) return kResultFalse;
    // Taken out first: releasing a handler may run plug-in code that calls back here.
    std::vector<EventWatch> gone;
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (it->handler.get() == handler) {
            gone.push_back(std::move(*it));
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
    // Removes every descriptor of this handler. The references go when `gone` is destroyed, after
    // watches_ is already consistent.
    for (const auto& watch : gone) loop->remove(watch.source);
    // kResultFalse means the handler had no watch.
    return gone.empty() ? kResultFalse : kResultOk;
}

tresult PlugFrame::registerTimer(ITimerHandler* handler, std::uint64_t milliseconds) {
    if (handler == nullptr) return kInvalidArgument;
    if (!accepts_registrations()) return kResultFalse;
    // Periods above UINT32_MAX milliseconds are capped.
    const auto period = static_cast<std::uint32_t>(std::min<std::uint64_t>(milliseconds, UINT32_MAX));
    const auto source = ovplat::MainLoop::of_current_thread()->add_timer(period, [handler] {
        const Ref<ITimerHandler> hold = Ref<ITimerHandler>::share(handler);
        handler->onTimer();
    });
    if (!source) return kResultFalse;
    timers_.push_back(TimerEntry{Ref<ITimerHandler>::share(handler), *source});
    return kResultOk;
}

tresult PlugFrame::unregisterTimer(ITimerHandler* handler) {
    if (handler == nullptr) return kInvalidArgument;
    ovplat::MainLoop* loop = ovplat::MainLoop::of_current_thread();
    if (std::this_thread::get_id() != main_thread_ || loop == nullptr) return kResultFalse;
    std::vector<TimerEntry> gone;
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->handler.get() == handler) {
            gone.push_back(std::move(*it));
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    // Timer sources are removed before the references in `gone` are released, as with event
    // watches.
    for (const auto& timer : gone) loop->remove(timer.source);
    return gone.empty() ? kResultFalse : kResultOk;
}

void PlugFrame::close() {
    // Set first, so registrations made while handlers are released are refused.
    closed_ = true;
    std::vector<EventWatch> watches = std::move(watches_);
    std::vector<TimerEntry> timers = std::move(timers_);
    // Clearing after the move guarantees the members are empty, since a moved-from vector's
    // contents are unspecified.
    watches_.clear();
    timers_.clear();
    // Without a loop on this thread, no source is removed, but the handlers are still released
    // when the local vectors are destroyed.
    if (ovplat::MainLoop* loop = ovplat::MainLoop::of_current_thread()) {
        for (const auto& watch : watches) loop->remove(watch.source);
        for (const auto& timer : timers) loop->remove(timer.source);
    }
    // The handlers are released here, after their sources are gone.
}

}  // namespace ovhost::vst3
