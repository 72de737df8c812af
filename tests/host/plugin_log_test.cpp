// The plug-in log: messages posted from any thread come out as one line each, cut to valid
// UTF-8, paced, with what a full ring lost or the pace held back counted; posting neither
// allocates nor locks.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ov/text.h"
#include "plugin_log.h"
#include "realtime_counters.h"

namespace ovhost {
namespace {

constexpr std::uint64_t kStart = 1000000;  // any monotonic time; a full burst is there

std::vector<std::string> drain(PluginLog& log, std::uint64_t now_ms) {
    std::vector<std::string> lines;
    log.drain(now_ms, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// The message part of a line: what follows `from "<source>": `.
std::string message_of(const std::string& line) {
    const auto at = line.find("\": ");
    return at == std::string::npos ? line : line.substr(at + 3);
}

TEST(PluginLog, OneLinePerMessageInOrder) {
    auto log = std::make_unique<PluginLog>();
    struct Case {
        LogSeverity severity;
        const char* source;
        const char* text;
        std::string line;
    };
    const Case cases[] = {
        {LogSeverity::warning, "Gain", "careful", "ov-pluginhost: warning from \"Gain\": careful"},
        {LogSeverity::error, "Gain", "broken", "ov-pluginhost: error from \"Gain\": broken"},
        {LogSeverity::fatal, "", "gone", "ov-pluginhost: fatal from \"\": gone"},
        {LogSeverity::host_misbehaving, "Delay", "process() before activate()",
         "ov-pluginhost: host-misbehaving from \"Delay\": process() before activate()"},
        {LogSeverity::plugin_misbehaving, "Delay", "oops", "ov-pluginhost: plugin-misbehaving from \"Delay\": oops"},
        // One line each: line feeds, tabs and other control characters become spaces.
        {LogSeverity::warning, "Gain", "first\nsecond\r\tthird\x7f", "ov-pluginhost: warning from \"Gain\": first second  third "},
        // Invalid UTF-8 from the plug-in is replaced, in the text and in the name.
        {LogSeverity::warning, "Ga\xffin", "bad \xc3 byte", "ov-pluginhost: warning from \"Ga\xef\xbf\xbdin\": bad \xef\xbf\xbd byte"},
    };
    for (const Case& c : cases) EXPECT_TRUE(log->post(c.severity, c.source, c.text));
    EXPECT_TRUE(log->post(LogSeverity::warning, "Gain", nullptr)) << "a null message is an empty one";
    const auto lines = drain(*log, kStart);
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lines[i], cases[i].line);
    EXPECT_EQ(lines.back(), "ov-pluginhost: warning from \"Gain\": ");
    EXPECT_TRUE(drain(*log, kStart + 1).empty()) << "each message is written once";
}

TEST(PluginLog, LongTextIsCutToValidUtf8) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::size_t room = PluginLog::kTextBytes - ellipsis.size();
    struct Case {
        const char* name;
        std::string text;
        std::string want;  // the message as written
    };
    const std::string a(PluginLog::kTextBytes, 'a');
    const std::string euro = "\xE2\x82\xAC";        // 3 bytes
    const std::string clef = "\xF0\x9D\x84\x9E";    // 4 bytes
    const std::string e_acute = "\xC3\xA9";         // 2 bytes
    std::vector<Case> cases = {
        {"exactly full", a, a},
        {"one byte over", a + "b", std::string(room, 'a') + ellipsis},
    };
    // A character of each width placed so that the cut falls at each of its bytes.
    for (const std::string& wide : {e_acute, euro, clef})
        for (std::size_t before = room - wide.size(); before <= room; ++before) {
            std::string text = std::string(before, 'x') + wide + std::string(50, 'y');
            const bool fits = before + wide.size() <= room;
            cases.push_back({"straddling", text, std::string(before, 'x') + (fits ? wide : "") + ellipsis});
        }
    for (const Case& c : cases) {
        auto log = std::make_unique<PluginLog>();
        ASSERT_TRUE(log->post(LogSeverity::warning, "P", c.text.c_str()));
        const auto lines = drain(*log, kStart);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        const std::string message = message_of(lines[0]);
        EXPECT_TRUE(ov::text::is_valid_utf8(message)) << c.name;
        EXPECT_LE(message.size(), PluginLog::kTextBytes) << c.name;
        EXPECT_EQ(message, c.want) << c.name << " at " << c.text.find_first_not_of('x');
    }
    // A name too long for its record is cut at a character boundary too.
    auto log = std::make_unique<PluginLog>();
    const std::string name = std::string(PluginLog::kSourceBytes - 1, 'n') + euro;
    ASSERT_TRUE(log->post(LogSeverity::warning, name, "m"));
    const auto lines = drain(*log, kStart);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ov-pluginhost: warning from \"" + std::string(PluginLog::kSourceBytes - 1, 'n') + "\": m");
}

TEST(PluginLog, AFullRingLosesMessagesAndSaysSo) {
    auto log = std::make_unique<PluginLog>();
    for (std::size_t i = 0; i < PluginLog::kRecords; ++i)
        EXPECT_TRUE(log->post(LogSeverity::warning, "P", std::to_string(i).c_str()));
    EXPECT_FALSE(log->post(LogSeverity::warning, "P", "lost 1"));
    EXPECT_FALSE(log->post(LogSeverity::error, "P", "lost 2"));
    EXPECT_EQ(log->lost(), 2u);

    // The first burst goes out at once; the rest wait for the pace.
    auto lines = drain(*log, kStart);
    ASSERT_EQ(lines.size(), PluginLog::kBurstLines);
    EXPECT_EQ(message_of(lines.front()), "0");
    EXPECT_EQ(message_of(lines.back()), std::to_string(PluginLog::kBurstLines - 1));
    EXPECT_EQ(log->held_back(), PluginLog::kRecords - PluginLog::kBurstLines);
    // The drained records are free again.
    EXPECT_TRUE(log->post(LogSeverity::warning, "P", "after"));

    // One line's time later: what was not shown is told, then the next message.
    lines = drain(*log, kStart + PluginLog::kMsPerLine);
    ASSERT_EQ(lines.size(), 2u);
    const std::uint64_t untold = PluginLog::kRecords - PluginLog::kBurstLines + 2;  // held back, and lost
    EXPECT_EQ(lines[0], "ov-pluginhost: " + std::to_string(untold) + " more plug-in log messages not shown (too many)");
    EXPECT_EQ(message_of(lines[1]), "after");
}

TEST(PluginLog, PaceRefillsOverTimeAndToldOnceWhenQuiet) {
    auto log = std::make_unique<PluginLog>();
    auto post_many = [&](int count) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(log->post(LogSeverity::warning, "P", "m"));
    };
    post_many(PluginLog::kBurstLines + 5);
    EXPECT_EQ(drain(*log, kStart).size(), PluginLog::kBurstLines);
    // Quiet now: half a line's time gives nothing, a full one gives the summary alone.
    EXPECT_TRUE(drain(*log, kStart + PluginLog::kMsPerLine / 2).empty());
    auto lines = drain(*log, kStart + PluginLog::kMsPerLine);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ov-pluginhost: 5 more plug-in log messages not shown (too many)");
    EXPECT_TRUE(drain(*log, kStart + 100 * PluginLog::kMsPerLine).empty()) << "told once";
    // Long enough for a whole burst again, and no more than one.
    post_many(PluginLog::kBurstLines + 1);
    EXPECT_EQ(drain(*log, kStart + 200 * PluginLog::kMsPerLine).size(), PluginLog::kBurstLines);
}

TEST(PluginLog, PostingNeitherAllocatesNorLocks) {
    auto log = std::make_unique<PluginLog>();
    const std::string long_text(2 * PluginLog::kTextBytes, 'z');
    testing::arm_counters();
    for (int i = 0; i < 100; ++i) log->post(LogSeverity::host_misbehaving, "Some plug-in", long_text.c_str());
    const testing::Counts counts = testing::disarm_counters();
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.mutex_locks, 0u);
    EXPECT_EQ(log->lost(), 100u - PluginLog::kRecords);
}

TEST(PluginLog, ThreadsPostWhileTheMainThreadDrains) {
    auto log = std::make_unique<PluginLog>();
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::atomic<int> posted{0};
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const std::string text = "thread " + std::to_string(t);
            for (int i = 0; i < kEach; ++i)
                if (log->post(LogSeverity::warning, "P", text.c_str())) posted.fetch_add(1);
            running.fetch_sub(1);
        });
    // Drained with the pace far in the past each time, so that every message is written.
    std::uint64_t now = kStart;
    std::size_t written = 0;
    auto drain_all = [&] {
        now += 1000 * PluginLog::kMsPerLine;
        for (const auto& line : drain(*log, now))
            if (line.find(" more plug-in log messages") == std::string::npos) {
                ++written;
                EXPECT_EQ(message_of(line).rfind("thread ", 0), 0u) << line;
            }
    };
    while (running.load() > 0) drain_all();
    for (auto& thread : threads) thread.join();
    drain_all();
    drain_all();
    EXPECT_EQ(written + log->held_back(), static_cast<std::size_t>(posted.load()));
    EXPECT_EQ(posted.load() + static_cast<int>(log->lost()), kThreads * kEach);
}

}  // namespace
}  // namespace ovhost
