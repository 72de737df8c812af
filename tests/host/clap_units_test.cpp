// The parts of the CLAP format that need no plug-in: value conversions, the event lists of
// one block, and the host record's callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio_thread_mark.h"
#include "clap/events.h"
#include "clap/extensions.h"
#include "clap/host.h"
#include "clap/values.h"
#include "ov/version.h"
#include "platform/main_loop.h"
#include "plugin_log.h"

namespace ovhost {
namespace {

using namespace clapabi;

// The result is (plain - min) / (max - min), clamped to 0..1. For example, 12 in -24..24 gives 36
// / 48 = 0.75. With min = max, 1e-9 over a range of 1e-12 is 1000, which clamps to 1, and NaN
// passes straight through.
TEST(ClapValues, NormalizedFromPlain) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double plain, min, max, want;
    };
    const Case cases[] = {
        {0.0, -24.0, 24.0, 0.5},   {12.0, -24.0, 24.0, 0.75}, {-30.0, -24.0, 24.0, 0.0}, {30.0, -24.0, 24.0, 1.0},
        {6.0, 0.0, 12.0, 0.5},     {2.0, 0.0, 3.0, 2.0 / 3.0},
        // min = max: the range counts as 1e-12, so anything above min is the top.
        {0.0, 0.0, 0.0, 0.0},      {1e-9, 0.0, 0.0, 1.0},     {-1.0, 0.0, 0.0, 0.0},
        // A reversed range clamps through the tiny divisor as well.
        {5.0, 10.0, 0.0, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(clap_values::normalized_from_plain(c.plain, c.min, c.max), c.want)
            << c.plain << " in " << c.min << ".." << c.max;
    EXPECT_TRUE(std::isnan(clap_values::normalized_from_plain(nan, 0.0, 1.0)));
}

// The normalized value is clamped to 0..1, with NaN giving min, and then mapped to min + n * (max
// - min). When stepped, the result is rounded. Example: 0.75 in -2..1 gives -2 + 2.25 = 0.25,
// which rounds to 0, while 0.5 in -4..1 gives -1.5, which rounds to -2.
TEST(ClapValues, PlainFromNormalized) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double normalized, min, max;
        bool stepped;
        double want;
    };
    const Case cases[] = {
        {0.75, -24.0, 24.0, false, 12.0}, {0.5, -24.0, 24.0, false, 0.0}, {-1.0, -24.0, 24.0, false, -24.0},
        {2.0, -24.0, 24.0, false, 24.0},  {nan, -24.0, 24.0, false, -24.0},
        // Stepped: nearest integer, halves away from zero.
        {0.5, 0.0, 3.0, true, 2.0},       {0.49, 0.0, 3.0, true, 1.0},    {0.25, -1.0, 1.0, true, -1.0},
        {0.75, -2.0, 1.0, true, 0.0},     {0.5, -4.0, 1.0, true, -2.0},
        {0.3, 5.0, 5.0, false, 5.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(clap_values::plain_from_normalized(c.normalized, c.min, c.max, c.stepped), c.want)
            << c.normalized << " in " << c.min << ".." << c.max << (c.stepped ? " stepped" : "");
}

TEST(ClapValues, StepCounts) {
    struct Case {
        double min, max;
        std::int32_t want;
    };
    const Case cases[] = {
        {0.0, 3.0, 3},   {-1.0, 1.0, 2},           {0.0, 2.5, 3},          {0.0, 2.4, 2},
        {0.0, 0.0, 0},   {0.0, -2.5, -3},          {0.0, 1e12, INT32_MAX}, {0.0, -1e12, INT32_MIN},
        {0.0, std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(clap_values::step_count(c.min, c.max), c.want) << c.min << ".." << c.max;
}

// The list has a fixed capacity of kClapEventsPerBlock values. add reports false once the list is
// full, and size and get only ever see the values added since the last clear.
TEST(ClapEvents, InputListHoldsPrebuiltParameterValuesUpTo128) {
    ClapInputEvents events;
    const clap_input_events* list = events.list();
    EXPECT_EQ(list->size(list), 0u);
    EXPECT_EQ(list->get(list, 0), nullptr);

    for (std::uint32_t i = 0; i < kClapEventsPerBlock; ++i) EXPECT_TRUE(events.add(1000 + i, i * 0.5));
    EXPECT_FALSE(events.add(7, 1.0)) << "the 129th value waits for the next block";
    EXPECT_EQ(list->size(list), 128u);
    EXPECT_EQ(list->get(list, 128), nullptr);

    const auto* header = list->get(list, 127);
    ASSERT_NE(header, nullptr);
    // Each value is a full 56-byte param-value event with time 0 and wildcard note, port, channel
    // and key, all -1. The 128th, i = 127, carries id 1000 + 127 = 1127 and value 127 * 0.5 =
    // 63.5.
    EXPECT_EQ(header->size, 56u);
    EXPECT_EQ(header->time, 0u);
    EXPECT_EQ(header->space_id, 0);
    EXPECT_EQ(header->type, kEventParamValue);
    EXPECT_EQ(header->flags, 0u);
    const auto* value = reinterpret_cast<const clap_event_param_value*>(header);
    EXPECT_EQ(value->param_id, 1127u);
    EXPECT_EQ(value->cookie, nullptr);
    EXPECT_EQ(value->note_id, -1);
    EXPECT_EQ(value->port_index, -1);
    EXPECT_EQ(value->channel, -1);
    EXPECT_EQ(value->key, -1);
    EXPECT_EQ(value->value, 63.5);

    events.clear();
    EXPECT_EQ(list->size(list), 0u);
    EXPECT_EQ(list->get(list, 0), nullptr) << "cleared events are not offered again";
    EXPECT_TRUE(events.add(3, 0.25));
    EXPECT_EQ(reinterpret_cast<const clap_event_param_value*>(list->get(list, 0))->param_id, 3u);
}

// Builds a param-value event whose header fields are, in order, its own size, time 0, the event
// space, the type and flags 0. Every other field is zeroed.
clap_event_param_value param_event(clap_id id, double value, std::uint16_t space = kCoreEventSpaceId,
                                   std::uint16_t type = kEventParamValue) {
    clap_event_param_value event{};
    event.header = {sizeof event, 0, space, type, 0};
    event.param_id = id;
    event.value = value;
    return event;
}

// try_push reports true for every event, but only core-space param-value events are stored, up to
// 128 per block. Notes, modulations and gestures are accepted and then dropped.
TEST(ClapEvents, OutputCollectorKeepsCoreParameterValuesAndAlwaysAccepts) {
    ClapOutputCollector collector;
    const clap_output_events* list = collector.list();
    struct Case {
        const char* what;
        clap_event_param_value event;
        bool kept;
    };
    const Case cases[] = {
        {"a parameter value", param_event(4, 6.0), true},
        {"another event space", param_event(5, 1.0, 1), false},
        {"a note", param_event(6, 1.0, kCoreEventSpaceId, kEventNoteOn), false},
        {"a modulation", param_event(7, 1.0, kCoreEventSpaceId, kEventParamMod), false},
        {"a gesture", param_event(8, 1.0, kCoreEventSpaceId, kEventParamGestureBegin), false},
    };
    for (const auto& c : cases) {
        const std::uint32_t before = collector.size();
        EXPECT_TRUE(list->try_push(list, &c.event.header)) << c.what;
        EXPECT_EQ(collector.size(), before + (c.kept ? 1 : 0)) << c.what;
    }
    ASSERT_EQ(collector.size(), 1u);
    EXPECT_EQ(collector.at(0).param_id, 4u);
    EXPECT_EQ(collector.at(0).value, 6.0);

    collector.clear();
    for (std::uint32_t i = 0; i < 130; ++i) {
        const auto event = param_event(i, i);
        EXPECT_TRUE(list->try_push(list, &event.header));
    }
    // Of ids 0 to 129, the stored ones are 0 to 127, so the last kept is id 127.
    EXPECT_EQ(collector.size(), 128u) << "pairs past 128 in one block are dropped";
    EXPECT_EQ(collector.at(127).param_id, 127u);
}

// host_data points back at the record, which is how the callbacks reach the record from a bare
// clap_host pointer.
TEST(ClapHostRecord, IdentifiesTheHost) {
    ClapHost record;
    const clap_host* host = record.host();
    EXPECT_EQ(host->clap_version.major, 1u);
    EXPECT_EQ(host->clap_version.minor, 2u);
    EXPECT_EQ(host->clap_version.revision, 2u);
    EXPECT_EQ(host->host_data, &record);
    EXPECT_STREQ(host->name, "Orvia");
    EXPECT_STREQ(host->vendor, "Keswen");
    EXPECT_STREQ(host->url, "https://orvia.app");
    EXPECT_STREQ(host->version, OV_VERSION_TEXT) << "the version the programs carry";
}

// Extension ids must match exactly, so a trailing space or a different case finds nothing. A null
// id also gives null, and each extension has its own table.
TEST(ClapHostRecord, OffersExactlyItsExtensions) {
    ClapHost record;
    const clap_host* host = record.host();
    for (const char* id : {"clap.gui", "clap.log", "clap.params", "clap.state", "clap.latency", "clap.thread-check"})
        EXPECT_NE(host->get_extension(host, id), nullptr) << id;
    for (const char* id : {"clap.gui ", "CLAP.GUI", "clap.audio-ports", "clap.note-ports", "", "clap"})
        EXPECT_EQ(host->get_extension(host, id), nullptr) << '"' << id << '"';
    // Timers and descriptor watches only where plug-in guis run on the host's loop.
    for (const char* id : {"clap.timer-support", "clap.posix-fd-support"})
        EXPECT_EQ(host->get_extension(host, id) != nullptr, ovplat::kLoopServesPluginViews) << id;
    EXPECT_EQ(host->get_extension(host, nullptr), nullptr);
    EXPECT_NE(host->get_extension(host, "clap.gui"), host->get_extension(host, "clap.log"));
}

// Callbacks only set flags on the record. Each take_ call returns its flag and clears it, so a
// second take reads false. The first group of calls sets none of the flags read here.
TEST(ClapHostRecord, RequestsOnlyRecordFlagsUntilTaken) {
    ClapHost record;
    const clap_host* host = record.host();
    const auto* gui = static_cast<const clap_host_gui*>(host->get_extension(host, "clap.gui"));
    const auto* params = static_cast<const clap_host_params*>(host->get_extension(host, "clap.params"));
    const auto* state = static_cast<const clap_host_state*>(host->get_extension(host, "clap.state"));
    const auto* latency = static_cast<const clap_host_latency*>(host->get_extension(host, "clap.latency"));
    const auto* log = static_cast<const clap_host_log*>(host->get_extension(host, "clap.log"));

    host->request_process(host);
    gui->resize_hints_changed(host);
    log->log(host, kLogInfo, "information is not written");
    params->clear(host, 1, 0);
    params->request_flush(host);
    EXPECT_FALSE(record.take_restart_requested());
    EXPECT_FALSE(record.take_callback_requested());
    EXPECT_FALSE(record.take_latency_changed());
    EXPECT_FALSE(record.take_state_dirty());
    EXPECT_FALSE(record.take_window_closed());
    EXPECT_FALSE(record.params_rescan_requested());

    host->request_restart(host);
    host->request_callback(host);
    latency->changed(host);
    state->mark_dirty(host);
    gui->closed(host, false);
    params->rescan(host, 1);
    // Show and hide requests are answered with true and leave no flag behind.
    EXPECT_TRUE(gui->request_show(host));
    EXPECT_TRUE(gui->request_hide(host));
    EXPECT_TRUE(record.take_restart_requested());
    EXPECT_TRUE(record.take_callback_requested());
    EXPECT_TRUE(record.take_latency_changed());
    EXPECT_TRUE(record.take_state_dirty());
    EXPECT_TRUE(record.take_window_closed());
    EXPECT_TRUE(record.params_rescan_requested());
    EXPECT_FALSE(record.take_restart_requested()) << "taking a request clears it";
    EXPECT_FALSE(record.take_window_closed());
    gui->closed(host, true);
    EXPECT_TRUE(record.take_window_closed()) << "closed counts whatever was_destroyed says";

    // A resize request keeps only the latest size. Taking it returns that size once and 0 by 0
    // afterwards.
    EXPECT_TRUE(gui->request_resize(host, 500, 300));
    EXPECT_TRUE(gui->request_resize(host, 420, 260));
    const auto size = record.take_requested_size();
    EXPECT_EQ(size.width, 420u) << "the later request wins";
    EXPECT_EQ(size.height, 260u);
    const auto none = record.take_requested_size();
    EXPECT_EQ(none.width, 0u);
    EXPECT_EQ(none.height, 0u);
}

// The thread that built the record counts as main, a thread marked with mark_audio_thread counts
// as audio, and any other thread is neither.
TEST(ClapHostRecord, ThreadChecksKnowTheMainAndTheAudioThread) {
    ClapHost record;
    const clap_host* host = record.host();
    const auto* check = static_cast<const clap_host_thread_check*>(host->get_extension(host, "clap.thread-check"));
    struct Answers {
        bool main = true;
        bool audio = true;
    };
    auto ask_on_thread = [&](bool audio_loop) {
        Answers answers;
        std::thread other([&] {
            if (audio_loop) mark_audio_thread();
            answers = {check->is_main_thread(host), check->is_audio_thread(host)};
        });
        other.join();
        return answers;
    };
    EXPECT_TRUE(check->is_main_thread(host));
    EXPECT_FALSE(check->is_audio_thread(host));
    const Answers audio = ask_on_thread(true);
    EXPECT_FALSE(audio.main);
    EXPECT_TRUE(audio.audio);
    // A thread of the plug-in's own (a worker, a file loader) is neither.
    const Answers worker = ask_on_thread(false);
    EXPECT_FALSE(worker.main);
    EXPECT_FALSE(worker.audio);
}

// Only severities 2 to 6 are written, each under the name given to set_name. Severities -1, 0, 1
// and 7 are dropped.
TEST(ClapHostRecord, LogsWarningsAndWorseUnderThePluginsName) {
    ClapHost record;
    record.set_name("Test Gain");
    const clap_host* host = record.host();
    const auto* log = static_cast<const clap_host_log*>(host->get_extension(host, "clap.log"));
    // From a thread of the plug-in's own the messages wait in the plug-in log for the main
    // thread (from the main thread they would be written to standard error at once).
    std::thread other([&] {
        for (std::int32_t severity = -1; severity <= 7; ++severity)
            log->log(host, severity, ("severity " + std::to_string(severity)).c_str());
    });
    other.join();
    std::vector<std::string> lines;
    plugin_log().drain(1000000, [&](std::string_view line) { lines.emplace_back(line); });
    const std::vector<std::string> want = {
        "ov-pluginhost: warning from \"Test Gain\": severity 2",
        "ov-pluginhost: error from \"Test Gain\": severity 3",
        "ov-pluginhost: fatal from \"Test Gain\": severity 4",
        "ov-pluginhost: host-misbehaving from \"Test Gain\": severity 5",
        "ov-pluginhost: plugin-misbehaving from \"Test Gain\": severity 6",
    };
    EXPECT_EQ(lines, want) << "debugging, information and unknown severities are left out";
}

// Each function of each table the host takes is required: with any one of them null, the
// table is refused.
namespace offered {
// This is the table the fake get_extension hands out; null means the extension is not offered.
const void* g_table = nullptr;
const void* get_extension(const clap_plugin*, const char*) { return g_table; }
void never_called() {}

// Treats the table as an array of function pointers and builds it kFunctions + 1 times, nulling
// position `missing` each time. For a table of two functions that is three tables: first null,
// second null, and the last with none null, the only one take must accept.
template <class Table>
void expect_every_function_required(const char* id) {
    using Function = void (*)();
    constexpr std::size_t kFunctions = sizeof(Table) / sizeof(Function);
    static_assert(sizeof(Table) == kFunctions * sizeof(Function), "a table holds function pointers only");
    clap_plugin plugin{};
    plugin.get_extension = &get_extension;
    for (std::size_t missing = 0; missing <= kFunctions; ++missing) {
        Function functions[kFunctions];
        for (std::size_t i = 0; i < kFunctions; ++i) functions[i] = i == missing ? nullptr : &never_called;
        Table table;
        // The table is filled byte by byte from the array, which the static_assert above allows
        // since the table holds pointers only.
        std::memcpy(&table, functions, sizeof table);
        g_table = &table;
        const bool whole = missing == kFunctions;
        EXPECT_EQ(clap_extensions::take<Table>(&plugin, id) != nullptr, whole)
            << id << (whole ? ": whole" : ": function " + std::to_string(missing) + " missing");
    }
    // g_table is reset, so a later take sees no extension offered instead of a table that has gone
    // out of scope.
    g_table = nullptr;
}
}  // namespace offered

TEST(ClapExtensions, EveryFunctionOfEveryTableIsRequired) {
    offered::expect_every_function_required<clap_plugin_audio_ports>(kExtAudioPorts);
    offered::expect_every_function_required<clap_plugin_params>(kExtParams);
    offered::expect_every_function_required<clap_plugin_state>(kExtState);
    offered::expect_every_function_required<clap_plugin_latency>(kExtLatency);
    offered::expect_every_function_required<clap_plugin_gui>(kExtGui);
    offered::expect_every_function_required<clap_plugin_timer_support>(kExtTimerSupport);
    offered::expect_every_function_required<clap_plugin_posix_fd_support>(kExtPosixFdSupport);

    // take gives null when the extension is not offered, when get_extension is null and when the
    // plug-in pointer itself is null.
    clap_plugin plugin{};
    plugin.get_extension = &offered::get_extension;
    EXPECT_EQ(clap_extensions::take<clap_plugin_params>(&plugin, kExtParams), nullptr) << "not offered";
    plugin.get_extension = nullptr;
    EXPECT_EQ(clap_extensions::take<clap_plugin_params>(&plugin, kExtParams), nullptr) << "no get_extension";
    EXPECT_EQ(clap_extensions::take<clap_plugin_params>(nullptr, kExtParams), nullptr);
}

}  // namespace
}  // namespace ovhost
