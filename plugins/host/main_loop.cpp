/*
 * Drives rack mode on the main thread. A detached reader thread splits standard input into lines,
 * checks that they are UTF-8, pushes them into an InputQueue and wakes the MainLoop. Each loop
 * pass drains the queue through RackProtocol, then periodic_work handles editor-window requests
 * and polls every slot's instance. Those notices become JSON events, and restart requests are
 * paced through RestartPacer. The queue is guarded by its mutex; close_receiver makes later pushes
 * fail so the reader stops. Past setup, the process leaves through exit_immediately instead of
 * returning.
 */
#include "main_loop.h"

#include "editor.h"
#include "ov/text.h"
#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "platform/stdio.h"
#include "platform/thread.h"
#include "protocol_lines.h"
#include "run.h"
#include "audio_loop.h"

#include <algorithm>
#include <cmath>

namespace ovhost {

// Returns false once the receiver is closed, which is how the reader thread learns to stop.
bool InputQueue::push(InputItem item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (receiver_gone_) return false;
    items_.push_back(std::move(item));
    return true;
}

// Never blocks: the main loop calls it on each pass and gets items in arrival order, or nothing.
std::optional<InputItem> InputQueue::try_pop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return std::nullopt;
    InputItem item = std::move(items_.front());
    items_.pop_front();
    return item;
}

void InputQueue::close_receiver() {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_gone_ = true;
    // Items still queued are discarded along with the receiver, since nothing will read them.
    items_.clear();
}

// scanned_ marks how far pending_ has already been searched, so after each read only the new bytes
// are scanned for '\n'. A trailing '\r' is cut, so "ab\r\n" gives "ab", and "\n" alone gives an
// empty line. At end of input, leftover bytes without a newline come back as one final line.
// Returns false only when nothing is left.
bool LineSplitter::next(std::string& line) {
    for (;;) {
        const auto at = pending_.find('\n', scanned_);
        if (at != std::string::npos) {
            std::size_t stop = at;
            if (stop > 0 && pending_[stop - 1] == '\r') --stop;
            line.assign(pending_, 0, stop);
            pending_.erase(0, at + 1);
            scanned_ = 0;
            return true;
        }
        scanned_ = pending_.size();
        if (finished_) break;
        // A 16 KiB stack buffer per read; bytes are appended to pending_, so a line may span any
        // number of reads.
        char chunk[16 * 1024];
        const std::size_t got = read_(chunk, sizeof chunk);
        if (got == 0) {
            finished_ = true;
            break;
        }
        pending_.append(chunk, got);
    }
    // After end of input, an empty pending_ means every line has been returned.
    if (pending_.empty()) return false;
    line = std::move(pending_);
    pending_.clear();
    scanned_ = 0;
    return true;
}

// Text that is not valid UTF-8 ends reading as if input had ended, so the end item is still
// queued. A refused push returns at once without an end item, because the receiver is gone.
void read_input_lines(LineSplitter& lines, InputQueue& queue, const std::function<bool()>& wake_main) {
    std::string line;
    while (lines.next(line)) {
        if (!ov::text::is_valid_utf8(line)) break;
        if (!queue.push(InputItem{false, std::move(line)})) return;
        wake_main();  // a failed wake-up is made up for by the next timer tick
        // Resets the moved-from string to a known empty state before the next line is read into
        // it.
        line.clear();
    }
    queue.push(InputItem{true, {}});
    wake_main();
}

// A key that is already waiting is not added twice.
void RestartPacer::request(std::uint32_t key) {
    if (std::find(wanted_.begin(), wanted_.end(), key) == wanted_.end()) wanted_.push_back(key);
}

// Windows that end at or before now expire first. Each waiting key without an open window comes
// due and opens one until now + kWindowMs; keys still inside a window stay waiting. With window
// length W, key 3 comes due at 1000; asked again at 1100, it waits until a tick at or after 1000 +
// W.
std::vector<std::uint32_t> RestartPacer::take_due(std::uint64_t now_ms) {
    std::erase_if(windows_, [now_ms](const Window& window) { return window.ends_ms <= now_ms; });
    std::vector<std::uint32_t> due;
    std::erase_if(wanted_, [&](std::uint32_t key) {
        const bool in_window = std::any_of(windows_.begin(), windows_.end(),
                                           [key](const Window& window) { return window.key == key; });
        if (in_window) return false;
        due.push_back(key);
        windows_.push_back(Window{key, now_ms + kWindowMs});
        return true;
    });
    return due;
}

MillisecondClock monotonic_milliseconds() {
    // Nanoseconds are divided down to whole milliseconds.
    return [] { return ovplat::monotonic_ns() / 1000000u; };
}

RackSession::RackSession(Rack& rack, RackProtocol& protocol, LineWriter writer, MillisecondClock now_ms)
    : rack_(rack), protocol_(protocol), writer_(std::move(writer)), now_ms_(std::move(now_ms)) {}

// Drains every queued item in one pass. It stops at the end marker or at a quit line, and items
// after those stay queued.
RackSession::InputState RackSession::handle_queued_input(InputQueue& queue) {
    while (auto item = queue.try_pop()) {
        if (item->end) return InputState::ended;
        if (protocol_.handle_line(item->line) == RackProtocol::LineResult::quit) return InputState::quit;
    }
    return InputState::open;
}

void RackSession::handle_window_requests() {
    EditorWindows& windows = rack_.windows();
    // Windows are matched only against slots whose editor is open, so requests for a window
    // already forgotten are ignored.
    auto editor_of = [&](WindowHandle window) -> RackSlot* {
        for (auto& slot : rack_.slots()) {
            if (slot.editor.open && slot.editor.window == window) return &slot;
        }
        return nullptr;
    };
    for (const WindowHandle window : windows.take_close_requests()) {
        RackSlot* slot = editor_of(window);
        if (!slot) continue;
        rack_.close_editor(*slot);
        write_event(ov::Json{{"event", "editorClosed"}, {"key", slot->key}});
    }
    for (const auto& resize : windows.take_resizes()) {
        RackSlot* slot = editor_of(resize.window);
        // Only a size that actually differs from the recorded one is stored and passed to the
        // instance.
        if (!slot || (slot->editor.width == resize.width && slot->editor.height == resize.height)) continue;
        slot->editor.width = resize.width;
        slot->editor.height = resize.height;
        slot->instance->editor_resized(resize.width, resize.height);
    }
}

// notices_ is a reused member, cleared before each poll. Parameter changes are merged by id, with
// the last value winning, and written after the other events in first-seen order. Example: 5→0.2,
// 7→0.9, 5→0.4 gives two events, 5 at 0.4 and then 7 at 0.9.
void RackSession::poll_slot(RackSlot& slot, std::vector<std::uint32_t>& restarts, bool& latency_changed) {
    struct ParamValue {
        std::uint32_t id;
        double value;
    };
    std::vector<ParamValue> changes;
    notices_.clear();
    slot.instance->poll(notices_);
    for (const auto& notice : notices_) {
        if (const auto* changed = std::get_if<notice::ParamChanged>(&notice)) {
            auto same = std::find_if(changes.begin(), changes.end(), [&](const ParamValue& c) { return c.id == changed->id; });
            if (same != changes.end()) {
                same->value = changed->value;
            } else {
                changes.push_back({changed->id, changed->value});
            }
        } else if (std::holds_alternative<notice::LatencyChanged>(notice)) {
            latency_changed = true;
        } else if (std::holds_alternative<notice::RestartRequested>(notice)) {
            // One entry per notice; duplicates are merged later by RestartPacer::request.
            restarts.push_back(slot.key);
        } else if (std::holds_alternative<notice::StateDirty>(notice)) {
            write_event(ov::Json{{"event", "stateDirty"}, {"key", slot.key}});
        } else if (std::holds_alternative<notice::EditorClosed>(notice)) {
            rack_.forget_editor_window(slot);
            write_event(ov::Json{{"event", "editorClosed"}, {"key", slot.key}});
        } else if (const auto* resize = std::get_if<notice::EditorResize>(&notice)) {
            // A resize that comes in after the editor has closed is dropped.
            if (slot.editor.open) {
                slot.editor.width = resize->width;
                slot.editor.height = resize->height;
                rack_.windows().set_client_size(slot.editor.window, resize->width, resize->height);
            }
        }
    }
    for (const auto& change : changes) {
        write_event(ov::Json{{"event", "param"},
                             {"key", slot.key},
                             {"id", change.id},
                             {"value", normalized_json(change.value)}});
    }
}

void RackSession::periodic_work() {
    handle_window_requests();
    std::vector<std::uint32_t> restarts;
    bool latency_changed = false;
    for (auto& slot : rack_.slots()) poll_slot(slot, restarts, latency_changed);
    // A slot that keeps asking is restarted at most once per window, so that it cannot keep
    // the whole rack stopping; a request deferred meanwhile comes due on a later tick. (Several
    // requests of one slot in one pass restart it once.)
    for (const std::uint32_t key : restarts) restarts_.request(key);
    if (restarts_.waiting()) {
        for (const std::uint32_t key : restarts_.take_due(now_ms_())) {
            if (rack_.find(key) != nullptr) rack_.restart(key);  // a slot dropped meanwhile needs none
        }
    }
    // One latency update per pass, however many slots reported a change.
    if (latency_changed) rack_.update_latency();
}

// Any count of 2 or more becomes 2, and 0 or 1 becomes 1.
std::uint32_t clamp_rack_channels(std::uint64_t channels) { return channels >= 2 ? 2 : 1; }

int run_rack_mode(const std::string& mapping_name, std::uint64_t channels) {
    ovplat::initialize_com_apartment();
    const LineWriter writer = [](const ov::Json& value) { write_line(value); };

    // On failure a fatal event carrying the error text is written before returning.
    auto attached = attach_audio_mapping(mapping_name);
    if (!attached) {
        writer(ov::Json{{"event", "fatal"}, {"message", attached.error()}});
        return kExitAttachFailed;
    }
    // The mapping and the event stay until the process ends: the audio thread uses them
    // for as long as it runs, which may be longer than this function.
    auto* mapping = new AttachedMapping(std::move(attached.value()));
    const std::uint32_t rack_channels = clamp_rack_channels(channels);

    auto chain_channels = make_chain_channels();
    // If the audio thread cannot start, this returns with its exit code and no event.
    if (!start_audio_thread(mapping->view, *mapping->event, std::move(chain_channels.audio_inbox),
                            std::move(chain_channels.audio_returns)))
        return kExitAudioThreadFailed;

    auto windows = make_editor_windows();
    Rack rack(RackContext{
        .mapping = mapping->view,
        .event = mapping->event.get(),
        .to_audio = std::move(chain_channels.to_audio),
        .returned = std::move(chain_channels.returned),
        .channels = rack_channels,
        .loader = format_plugin_loader(),
        .windows = windows.get(),
        .events = writer,
    });
    rack.hand_over();

    // Without a message loop (the system refused its timer) there is nothing to run: that
    // ends rack mode like a loop that ended.
    std::string loop_error;
    // If creation fails, no reader thread is started and no loop runs; control goes straight to
    // shut_down.
    std::unique_ptr<ovplat::MainLoop> loop = ovplat::MainLoop::create(loop_error);
    auto queue = std::make_shared<InputQueue>();
    if (loop) {
        ovplat::MainLoop* wake_target = loop.get();
        // The reader holds its own shared_ptr to the queue, so the queue outlives this function
        // even while the thread is blocked on input.
        ovplat::start_detached_thread("ov-plugin-stdin", [queue, wake_target] {
            LineSplitter lines([](char* buffer, std::size_t size) { return ovplat::read_stdin(buffer, size); });
            read_input_lines(lines, *queue, [wake_target] { return wake_target->wake(); });
        });
    }
    const std::uint32_t process_id = ovplat::current_process_id();
    // ready is written only after the reader thread has been started, when a loop exists.
    writer(ov::Json{{"event", "ready"}, {"pid", process_id}});

    RackProtocol protocol(rack, writer, process_id);
    RackSession session(rack, protocol, writer);
    if (loop) {
        // Returning false from this pass stops the loop, which happens only on a quit line.
        loop->run([&] {
            switch (session.handle_queued_input(*queue)) {
                case RackSession::InputState::quit: return false;
                // The end of input ends the process at once: no shutdown, editors stay.
                case RackSession::InputState::ended: ovplat::exit_immediately(kExitOk);
                case RackSession::InputState::open: break;
            }
            session.periodic_work();
            return true;
        });
    }
    // Reached after a quit or when no loop could be created; the receiver is closed after shutdown
    // so that the reader's next push fails.
    rack.shut_down();
    queue->close_receiver();
    // Threads may still run (a reader blocked on input, an audio thread stuck in a
    // plug-in): leave without tearing down what they use.
    ovplat::exit_immediately(kExitOk);
}

}  // namespace ovhost
