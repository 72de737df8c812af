/*
 * Implements the host record a CLAP plug-in receives: a clap_host whose host_data points back at
 * this ClapHost, plus static callback tables handed out through get_extension. Most callbacks
 * recover the instance with from and only set an atomic flag; the poll side clears each flag with
 * its take_ reader. Log calls post to the shared plug-in log. Timer and descriptor registrations
 * are the exception: they are accepted only through registering, on the main thread with a current
 * MainLoop, and are kept in timers_ and fds_ so that end_gui and drop_registrations can later take
 * them off the loop.
 */
#include "clap/host.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "audio_thread_mark.h"
#include "clap/extensions.h"
#include "ov/version.h"
#include "plugin_log.h"
#include "platform/main_loop.h"

namespace ovhost {

namespace {

// Identity strings the constructor stores in host_; they are string literals, so the pointers
// handed to the plug-in stay valid for the whole process.
constexpr const char* kHostName = "Orvia";
constexpr const char* kHostVendor = "Keswen";
constexpr const char* kHostUrl = "https://orvia.app";

}  // namespace

using clapabi::nothrow;

// The tables are shared by every ClapHost: each entry is a static member that finds its instance
// from the clap_host argument, so one table serves all instances. Each member is passed through
// nothrow to fill the ABI's function-pointer slot.
const clapabi::clap_host_gui ClapHost::kGui{
    nothrow<&ClapHost::gui_resize_hints_changed>, nothrow<&ClapHost::gui_request_resize>,
    nothrow<&ClapHost::gui_request_show>, nothrow<&ClapHost::gui_request_hide>, nothrow<&ClapHost::gui_closed>};
const clapabi::clap_host_log ClapHost::kLog{nothrow<&ClapHost::log>};
const clapabi::clap_host_params ClapHost::kParams{nothrow<&ClapHost::params_rescan>, nothrow<&ClapHost::params_clear>,
                                                  nothrow<&ClapHost::params_request_flush>};
const clapabi::clap_host_state ClapHost::kState{nothrow<&ClapHost::state_mark_dirty>};
const clapabi::clap_host_latency ClapHost::kLatency{nothrow<&ClapHost::latency_changed>};
const clapabi::clap_host_thread_check ClapHost::kThreadCheck{nothrow<&ClapHost::is_main_thread>,
                                                             nothrow<&ClapHost::is_audio_thread>};
const clapabi::clap_host_timer_support ClapHost::kTimerSupport{nothrow<&ClapHost::register_timer>,
                                                               nothrow<&ClapHost::unregister_timer>};
const clapabi::clap_host_posix_fd_support ClapHost::kPosixFdSupport{
    nothrow<&ClapHost::register_fd>, nothrow<&ClapHost::modify_fd>, nothrow<&ClapHost::unregister_fd>};

// main_thread_ is fixed to the constructing thread, so the record must be built on the thread that
// will poll it; is_main_thread, log flushing and every registration compare against it.
ClapHost::ClapHost() : main_thread_(std::this_thread::get_id()) {
    host_.clap_version = {1, 2, 2};
    // from reads host_data to map the clap_host pointer back to this object; copying is deleted,
    // so a copy can never carry a host_data that points at another record.
    host_.host_data = this;
    host_.name = kHostName;
    host_.vendor = kHostVendor;
    host_.url = kHostUrl;
    host_.version = OV_VERSION_TEXT;
    host_.get_extension = nothrow<&ClapHost::get_extension>;
    host_.request_restart = nothrow<&ClapHost::request_restart>;
    host_.request_process = nothrow<&ClapHost::request_process>;
    host_.request_callback = nothrow<&ClapHost::request_callback>;
}

// A null host gives null, so every callback that goes through this ignores a null host instead of
// dereferencing it.
ClapHost* ClapHost::from(const clapabi::clap_host* host) noexcept {
    return host != nullptr ? static_cast<ClapHost*>(host->host_data) : nullptr;
}

// Looks the id up by content in six always-offered tables. The timer and descriptor tables are
// added only where the platform loop serves plug-in views. A null or unknown id returns null,
// which the plug-in reads as unsupported.
const void* ClapHost::get_extension(const clapabi::clap_host*, const char* id) noexcept {
    if (id == nullptr) return nullptr;
    struct Offered {
        std::string_view id;
        const void* table;
    };
    // A function-local static, built once on first use; the tables it points at are themselves
    // static, so the returned pointers never dangle.
    static const Offered kOffered[] = {
        {clapabi::kExtGui, &kGui},       {clapabi::kExtLog, &kLog},         {clapabi::kExtParams, &kParams},
        {clapabi::kExtState, &kState},   {clapabi::kExtLatency, &kLatency}, {clapabi::kExtThreadCheck, &kThreadCheck},
    };
    const std::string_view wanted(id);
    for (const auto& offered : kOffered)
        if (offered.id == wanted) return offered.table;
    // Resolved at compile time: on platforms without loop-served views these branches are
    // discarded and both ids fall through to null.
    if constexpr (ovplat::kLoopServesPluginViews) {
        if (wanted == clapabi::kExtTimerSupport) return &kTimerSupport;
        if (wanted == clapabi::kExtPosixFdSupport) return &kPosixFdSupport;
    }
    return nullptr;
}

// Repeated requests before the next poll collapse into one, because take_restart_requested clears
// the flag with a single exchange.
void ClapHost::request_restart(const clapabi::clap_host* host) noexcept {
    if (auto* self = from(host)) self->restart_requested_.store(true);
}

void ClapHost::request_process(const clapabi::clap_host*) noexcept {}  // processing never pauses

void ClapHost::request_callback(const clapabi::clap_host* host) noexcept {
    if (auto* self = from(host)) self->callback_requested_.store(true);
}

// Nothing is recorded for a hint change; the plug-in's next resize request carries the size.
void ClapHost::gui_resize_hints_changed(const clapabi::clap_host*) noexcept {}

// Returns true even for a null host. The last request before a poll wins: 800×600 followed by
// 640×480 is read as 640×480. take_requested_size resets both to 0, so 0×0 means no request is
// pending.
bool ClapHost::gui_request_resize(const clapabi::clap_host* host, std::uint32_t width, std::uint32_t height) noexcept {
    if (auto* self = from(host)) {
        self->requested_width_.store(width);
        self->requested_height_.store(height);
    }
    return true;
}

// Show and hide are accepted without any action.
bool ClapHost::gui_request_show(const clapabi::clap_host*) noexcept { return true; }
bool ClapHost::gui_request_hide(const clapabi::clap_host*) noexcept { return true; }

// Whether the window was destroyed is ignored; either way the poll side sees one close.
void ClapHost::gui_closed(const clapabi::clap_host* host, bool) noexcept {
    if (auto* self = from(host)) self->window_closed_.store(true);
}

// Warnings and worse go to standard error through the plug-in log: queued from any thread,
// written at once when the plug-in logs from the main thread, else at the next poll.
void ClapHost::log(const clapabi::clap_host* host, std::int32_t severity, const char* message) noexcept {
    // Any severity value outside these five cases also reaches the default and is dropped before
    // anything is posted.
    LogSeverity level;
    switch (severity) {
        case clapabi::kLogWarning: level = LogSeverity::warning; break;
        case clapabi::kLogError: level = LogSeverity::error; break;
        case clapabi::kLogFatal: level = LogSeverity::fatal; break;
        case clapabi::kLogHostMisbehaving: level = LogSeverity::host_misbehaving; break;
        case clapabi::kLogPluginMisbehaving: level = LogSeverity::plugin_misbehaving; break;
        default: return;  // debugging and information
    }
    const ClapHost* self = from(host);
    // A null host still posts the message, with an empty plug-in name.
    plugin_log().post(level, self != nullptr ? std::string_view(self->name_) : std::string_view(), message);
    // Flushing here only on the main thread keeps standard-error writes off the audio and worker
    // threads.
    if (self != nullptr && self->on_main_thread()) write_plugin_log();
}

// The rescan flags are ignored. Unlike the other flags, this one is read with a plain load, so
// reading it does not clear it.
void ClapHost::params_rescan(const clapabi::clap_host* host, std::uint32_t) noexcept {
    if (auto* self = from(host)) self->params_rescan_.store(true);
}

// Clearing and flush requests are accepted without any action.
void ClapHost::params_clear(const clapabi::clap_host*, clapabi::clap_id, std::uint32_t) noexcept {}
void ClapHost::params_request_flush(const clapabi::clap_host*) noexcept {}

void ClapHost::state_mark_dirty(const clapabi::clap_host* host) noexcept {
    if (auto* self = from(host)) self->state_dirty_.store(true);
}

void ClapHost::latency_changed(const clapabi::clap_host* host) noexcept {
    if (auto* self = from(host)) self->latency_changed_.store(true);
}

// False whenever the host is null, even on the real main thread.
bool ClapHost::is_main_thread(const clapabi::clap_host* host) noexcept {
    const auto* self = from(host);
    return self != nullptr && self->on_main_thread();
}

// The audio loop's own thread only: a worker thread of the plug-in is neither.
bool ClapHost::is_audio_thread(const clapabi::clap_host* host) noexcept { return from(host) != nullptr && on_audio_thread(); }

namespace {

// Only the read and write bits reach the loop; any other bit, error included, is dropped. For
// example, read|error watches readable only.
unsigned loop_events_of(std::uint32_t flags) {
    unsigned events = 0;
    if ((flags & clapabi::kPosixFdRead) != 0) events |= ovplat::kDescriptorReadable;
    if ((flags & clapabi::kPosixFdWrite) != 0) events |= ovplat::kDescriptorWritable;
    return events;
}

// The reverse mapping also reports errors: a readable|error wake-up is passed to the plug-in as
// kPosixFdRead|kPosixFdError.
std::uint32_t fd_flags_of(unsigned what) {
    std::uint32_t flags = 0;
    if ((what & ovplat::kDescriptorReadable) != 0) flags |= clapabi::kPosixFdRead;
    if ((what & ovplat::kDescriptorWritable) != 0) flags |= clapabi::kPosixFdWrite;
    if ((what & ovplat::kDescriptorError) != 0) flags |= clapabi::kPosixFdError;
    return flags;
}

}  // namespace

// The thread check comes first because plugin_gone_ and plugin_ are main-thread-only fields.
// plugin_ is null until set_plugin, and plugin_gone_ is set by drop_registrations, so calls that
// come too early or too late are refused.
ClapHost* ClapHost::registering(const clapabi::clap_host* host) noexcept {
    ClapHost* self = from(host);
    if (self == nullptr || !self->on_main_thread() || self->plugin_gone_ || self->plugin_ == nullptr ||
        ovplat::MainLoop::of_current_thread() == nullptr)
        return nullptr;
    return self;
}

// A plug-in without its side of the extension could never be called: it is refused.
bool ClapHost::register_timer(const clapabi::clap_host* host, std::uint32_t period_ms, clapabi::clap_id* timer_id) noexcept {
    ClapHost* self = registering(host);
    if (self == nullptr || timer_id == nullptr) return false;
    // The plug-in's own timer side is fetched up front because the loop callback calls its
    // on_timer; without it a timer would fire into nothing.
    const auto* side = clap_extensions::take<clapabi::clap_plugin_timer_support>(self->plugin_, clapabi::kExtTimerSupport);
    if (side == nullptr) return false;
    // The counter skips kInvalidId by restarting at 1, so that value is never handed out. An id is
    // used up even when the loop then refuses the timer.
    const clapabi::clap_id id = self->next_timer_id_++;
    if (self->next_timer_id_ == clapabi::kInvalidId) self->next_timer_id_ = 1;
    // The callback captures the plug-in and its side by value, not self, so it still holds valid
    // pointers while the record is being torn down.
    const clapabi::clap_plugin* plugin = self->plugin_;
    try {
        self->timers_.reserve(self->timers_.size() + 1);  // so that the push below cannot fail
        const auto source = ovplat::MainLoop::of_current_thread()->add_timer(
            period_ms, [plugin, side, id] { side->on_timer(plugin, id); });
        // The loop may refuse the timer, in which case nothing is recorded and the plug-in is told
        // false.
        if (!source) return false;
        // of_gui records whether a gui was open at registration, which decides whether end_gui
        // removes this timer.
        self->timers_.push_back(Timer{id, *source, self->gui_open_});
    } catch (...) {
        return false;  // no memory for the registration
    }
    *timer_id = id;
    return true;
}

// Uses from rather than registering, so removal needs no live plugin_ and is not blocked by
// plugin_gone_. An unknown id returns false. The source is removed from the loop before its record
// is erased.
bool ClapHost::unregister_timer(const clapabi::clap_host* host, clapabi::clap_id timer_id) noexcept {
    ClapHost* self = from(host);
    ovplat::MainLoop* loop = ovplat::MainLoop::of_current_thread();
    if (self == nullptr || !self->on_main_thread() || loop == nullptr) return false;
    const auto found = std::find_if(self->timers_.begin(), self->timers_.end(),
                                    [&](const Timer& timer) { return timer.id == timer_id; });
    if (found == self->timers_.end()) return false;
    loop->remove(found->source);
    self->timers_.erase(found);
    return true;
}

bool ClapHost::register_fd(const clapabi::clap_host* host, int fd, std::uint32_t flags) noexcept {
    ClapHost* self = registering(host);
    // A negative descriptor is refused before any lookup.
    if (self == nullptr || fd < 0) return false;
    for (const auto& watch : self->fds_)
        if (watch.fd == fd) return false;  // one registration per descriptor; modify_fd changes it
    const auto* side =
        clap_extensions::take<clapabi::clap_plugin_posix_fd_support>(self->plugin_, clapabi::kExtPosixFdSupport);
    if (side == nullptr) return false;
    const clapabi::clap_plugin* plugin = self->plugin_;
    try {
        self->fds_.reserve(self->fds_.size() + 1);  // so that the push below cannot fail
        const auto source = ovplat::MainLoop::of_current_thread()->add_descriptor(
            fd, loop_events_of(flags),
            [plugin, side](int ready_fd, unsigned what) { side->on_fd(plugin, ready_fd, fd_flags_of(what)); });
        if (!source) return false;
        self->fds_.push_back(Watch{fd, *source, self->gui_open_});
    } catch (...) {
        return false;  // no memory for the registration
    }
    return true;
}

// Returns the loop's own result for a known descriptor and false for an unknown one. The watch
// keeps its of_gui mark, so a modification does not change which teardown removes it.
bool ClapHost::modify_fd(const clapabi::clap_host* host, int fd, std::uint32_t flags) noexcept {
    ClapHost* self = registering(host);
    if (self == nullptr) return false;
    for (const auto& watch : self->fds_)
        if (watch.fd == fd) return ovplat::MainLoop::of_current_thread()->set_descriptor_events(watch.source, loop_events_of(flags));
    return false;
}

// Like unregister_timer, this runs without registering, so a watch can still be removed once the
// plug-in is marked gone.
bool ClapHost::unregister_fd(const clapabi::clap_host* host, int fd) noexcept {
    ClapHost* self = from(host);
    ovplat::MainLoop* loop = ovplat::MainLoop::of_current_thread();
    if (self == nullptr || !self->on_main_thread() || loop == nullptr) return false;
    const auto found = std::find_if(self->fds_.begin(), self->fds_.end(), [&](const Watch& watch) { return watch.fd == fd; });
    if (found == self->fds_.end()) return false;
    loop->remove(found->source);
    self->fds_.erase(found);
    return true;
}

// With only_gui set, entries registered outside a gui are kept. Without a loop on the calling
// thread the records are still erased but nothing is removed from a loop, for example when the
// destructor runs on a thread that has none.
void ClapHost::remove_where(bool only_gui) {
    ovplat::MainLoop* loop = ovplat::MainLoop::of_current_thread();
    auto drop = [&](auto& list) {
        for (auto it = list.begin(); it != list.end();) {
            if (only_gui && !it->of_gui) {
                ++it;
                continue;
            }
            if (loop != nullptr) loop->remove(it->source);
            // erase returns the next element, so the loop advances without skipping any entry or
            // reusing an invalidated iterator.
            it = list.erase(it);
        }
    };
    drop(timers_);
    drop(fds_);
}

void ClapHost::end_gui() {
    // Cleared first so that anything registered from here on is no longer marked as belonging to
    // the gui.
    gui_open_ = false;
    remove_where(true);
}

void ClapHost::drop_registrations() {
    // Set before removal, so that registering refuses every later call from a plug-in that is
    // going away; the destructor calls this too.
    plugin_gone_ = true;
    remove_where(false);
}

}  // namespace ovhost
