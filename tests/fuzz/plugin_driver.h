/*
 * PluginFuzzer owns two long-lived sessions, one mono rig and one stereo rig, each with a loader
 * that sends built-in slots to the host's internal plug-ins and slots of the fuzzed kind to
 * FuzzFormat::slot_plugin. For each input, run splits the bytes between the two answer cursors,
 * may check the scan report, then drives the chosen session through a scripted series of protocol
 * requests. Every line the session writes passes through Session::request or Session::periodic,
 * which run the check_* functions on it. Each input ends by emptying the rack and clearing the
 * recorded lines, so the next input starts from the same state; uids_ and last_state_ carry values
 * only between steps of one input.
 */
#pragma once
// Drives a fuzzed plug-in (plugins/) through the host's own format code as the scan and the
// rack do, and checks what the host guarantees whatever a plug-in answers:
//   - the scan report is one protocol line of valid JSON in valid UTF-8, its numbers in range;
//   - every request gets exactly one reply, events are events, and all of them print as one
//     line of valid UTF-8 whose numbers the protocol can carry (normalized values 0..1 or
//     null, channel counts 1..8, editor sizes within limits);
//   - a bystander slot (a built-in plug-in) keeps its place and its audio through it all.
// The fuzz input feeds the script and the plug-in's answers on the main thread; its last
// bytes (as many as the second byte says) feed the plug-in's answers on the audio thread.
#include "formats.h"
#include "fuzz_check.h"
#include "internal/internal.h"
#include "main_loop.h"
#include "ov/text.h"
#include "plugins/answers.h"
#include "protocol_lines.h"
#include "rack_rig.h"
#include "scan.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace ovfuzz {

using namespace ovhost;

// How the target reaches its plug-in: the scan's candidates and a rack slot's plug-in, made
// from the in-process entry exactly as from a loaded file's.
struct FuzzFormat {
    // Compared with each requested slot's kind in the loader built by make_rig, and written into
    // every fuzzed slot and the scan report.
    std::string kind;  // "vst3" or "clap"
    std::string path;
    // A failed outcome makes check_scan return at once and leaves uids_ to be filled by pick_uid,
    // which also finds nothing.
    std::function<Outcome<std::vector<ScanCandidate>>()> candidates;
    std::function<Outcome<LoadedPlugin>(const std::string& uid, std::uint32_t channels)> slot_plugin;
};

// Fuzzed slots take keys 1 to 3 and script steps target keys 0 to 3, so the only requests that
// reach this slot are the ones check_bystander makes.
constexpr std::uint32_t kBystanderKey = 900;
// Scans that list more candidates than this are counted but not probed.
constexpr std::size_t kProbedClasses = 16;

// Recurses through every member of objects and arrays, checking member names as well as string
// values.
inline void check_text(const ov::Json& value) {
    if (value.is_string()) OV_FUZZ_CHECK(ov::text::is_valid_utf8(value.get_ref<const std::string&>()));
    if (value.is_structured())
        for (const auto& [name, member] : value.items()) {
            OV_FUZZ_CHECK(ov::text::is_valid_utf8(name));
            check_text(member);
        }
}

// Null passes; so does a finite number in the closed range, e.g. 1.0 passes while 1.0000001, NaN
// and infinities fail.
inline bool normalized_or_null(const ov::Json& value) {
    if (value.is_null()) return true;
    if (!value.is_number()) return false;
    const double v = value.get<double>();
    return std::isfinite(v) && v >= 0.0 && v <= 1.0;
}

// The sign of steps is not checked, only that it is an integer.
inline void check_param(const ov::Json& param) {
    OV_FUZZ_CHECK(param.is_object());
    OV_FUZZ_CHECK(param["id"].is_number_unsigned());
    OV_FUZZ_CHECK(param["name"].is_string() && param["units"].is_string() && param["text"].is_string());
    OV_FUZZ_CHECK(normalized_or_null(param["value"]) && normalized_or_null(param["default"]));
    OV_FUZZ_CHECK(param["steps"].is_number_integer());
}

// Negative numbers fail the unsigned test. Zero passes only when zero_allowed is set, e.g. n=0
// with zero_allowed false fails, and n=kMaxPluginChannels passes.
inline bool channel_count(const ov::Json& value, bool zero_allowed) {
    if (!value.is_number_unsigned()) return false;
    const auto n = value.get<std::uint64_t>();
    return (zero_allowed && n == 0) || (n >= 1 && n <= kMaxPluginChannels);
}

// A slot that failed to load may report zero channels; a loaded slot must report at least one on
// each side.
inline void check_slot_result(const ov::Json& slot) {
    OV_FUZZ_CHECK(slot.is_object() && slot["ok"].is_boolean());
    OV_FUZZ_CHECK(slot["name"].is_string() && slot["vendor"].is_string() && slot["adapt"].is_string());
    OV_FUZZ_CHECK(slot["error"].is_null() || slot["error"].is_string());
    OV_FUZZ_CHECK(slot["latency"].is_number_unsigned() && slot["params"].is_number_unsigned());
    const bool ok = slot["ok"].get<bool>();
    OV_FUZZ_CHECK(channel_count(slot["inputs"], !ok) && channel_count(slot["outputs"], !ok));
}

// Scan entries never allow zero channels, unlike failed rack slots.
inline void check_scan_entry(const ov::Json& entry) {
    OV_FUZZ_CHECK(entry.is_object());
    for (const char* key : {"name", "vendor", "kind", "path", "uid", "version", "category"})
        OV_FUZZ_CHECK(entry[key].is_string());
    OV_FUZZ_CHECK(entry["latency"].is_number_unsigned() && entry["params"].is_number_unsigned());
    OV_FUZZ_CHECK(channel_count(entry["inputs"], false) && channel_count(entry["outputs"], false));
    OV_FUZZ_CHECK(entry["monoOk"].is_boolean() && entry["stereoOk"].is_boolean() && entry["hasEditor"].is_boolean());
}

// One written line: prints as one protocol line of valid UTF-8 that reads back the same.
inline void check_line(const ov::Json& line) {
    // Reading the printed text back must give the same value, so nothing can be dropped or altered
    // when a value is escaped.
    const std::string text = format_line(line);
    OV_FUZZ_CHECK(text.find('\n') == std::string::npos);
    OV_FUZZ_CHECK(ov::text::is_valid_utf8(text));
    const auto back = read_line(text);
    OV_FUZZ_CHECK(back && *back == line);
    check_text(line);
}

// The missing ok key is what separates an event from a reply. Only param and latency events have
// their fields checked; any other event name passes on shape alone.
inline void check_event(const ov::Json& line) {
    OV_FUZZ_CHECK(line.is_object() && line["event"].is_string() && !line.contains("ok"));
    const std::string& name = line["event"].get_ref<const std::string&>();
    if (name == "param") {
        OV_FUZZ_CHECK(line["id"].is_number_unsigned() && normalized_or_null(line["value"]));
    } else if (name == "latency") {
        OV_FUZZ_CHECK(line["total"].is_number_unsigned());
    }
}

inline void check_reply(const ov::Json& request, const ov::Json& reply) {
    // A request sent without an id must get a reply whose id is null.
    OV_FUZZ_CHECK(reply.is_object() && reply["ok"].is_boolean() && reply["id"] == request.value("id", ov::Json()));
    // A failed reply must carry a non-empty error text and no result.
    if (!reply["ok"].get<bool>()) {
        OV_FUZZ_CHECK(reply["error"].is_string() && !reply.contains("result"));
        OV_FUZZ_CHECK(!reply["error"].get_ref<const std::string&>().empty());
        return;
    }
    const ov::Json& result = reply["result"];
    const std::string cmd = request.value("cmd", "");
    if (cmd == "setRack") {
        OV_FUZZ_CHECK(result.is_array());
        for (const auto& slot : result) check_slot_result(slot);
    } else if (cmd == "params") {
        OV_FUZZ_CHECK(result.is_array());
        for (const auto& param : result) check_param(param);
    } else if (cmd == "setParam") {
        check_param(result);
    } else if (cmd == "getState") {
        OV_FUZZ_CHECK(result["state"].is_string());
        OV_FUZZ_CHECK(decode_state_base64(result["state"].get_ref<const std::string&>()).ok());
    } else if (cmd == "editor" && result.value("open", false)) {
        for (const char* side : {"width", "height"}) {
            OV_FUZZ_CHECK(result[side].is_number_unsigned());
            OV_FUZZ_CHECK(result[side].get<std::uint64_t>() <= kMaxEditorSide);
        }
    }
}

class PluginFuzzer {
public:
    // Both rigs are built once and reused for every input; the loader lambdas capture this, so the
    // fuzzer has to outlive them.
    explicit PluginFuzzer(FuzzFormat format)
        : format_(std::move(format)),
          mono_(make_rig(1)),
          stereo_(make_rig(2)) {}

    // Layout example: with 10 bytes and data[1] = 3, the main cursor gets bytes 2 to 6 and the
    // audio cursor gets bytes 7 to 9. With data[1] = 200 the audio share is capped at 8, and the
    // main cursor gets nothing.
    int run(const std::uint8_t* data, std::size_t size) {
        if (size < 2) return 0;
        // Bit 0 of the first byte picks the stereo rig and bit 1 turns on the scan check.
        const bool stereo = data[0] % 2 == 1;
        const bool scan = (data[0] & 2) != 0;
        const std::size_t audio_bytes = std::min<std::size_t>(data[1], size - 2);
        main_answers().reset(data + 2, size - 2 - audio_bytes);
        audio_answers().reset(data + size - audio_bytes, audio_bytes);

        // Cleared here so that no uid or saved state from an earlier input is reused.
        uids_.clear();
        last_state_.clear();
        if (scan) check_scan();
        Session& session = stereo ? *stereo_ : *mono_;
        run_script(session, stereo ? 2 : 1);
        // The next input starts from an empty rack: whatever the plug-in did, it can be removed.
        const auto reply = session.request(ov::Json{{"cmd", "setRack"}, {"id", "end"}, {"slots", ov::Json::array()}});
        OV_FUZZ_CHECK(reply["ok"] == true && session.rig.rack->slots().empty());
        // Only recorded lines and window records are cleared; the rack itself was emptied by the
        // request above.
        session.reset();
        return 0;
    }

private:
    // Ties a rig to the RackSession that writes into it. The output callback appends every reply
    // and event to rig.lines in the order they are written. The callback captures this, so a
    // Session must stay at one address, which is why it lives behind a unique_ptr.
    struct Session {
        // rig is declared before session, so it is built first; session is constructed with
        // references to rig's rack and protocol.
        explicit Session(std::uint32_t channels, PluginLoader loader)
            : rig(channels, kTakeBackTimeoutMs, std::move(loader)),
              session(*rig.rack, *rig.protocol, [this](const ov::Json& line) { rig.lines.push_back(line); }) {}
        rig::RackRig rig;
        RackSession session;
        std::uint64_t block = 0;

        // Every new line is checked as a protocol line, and all new lines but the last must be
        // events. The last line must be this request's reply; an empty response fails the check.
        ov::Json request(const ov::Json& value) {
            const std::size_t before = rig.lines.size();
            rig.protocol->handle_line(format_line(value));
            OV_FUZZ_CHECK(rig.lines.size() > before);
            for (std::size_t i = before; i < rig.lines.size(); ++i) check_line(rig.lines[i]);
            for (std::size_t i = before; i + 1 < rig.lines.size(); ++i) check_event(rig.lines[i]);
            check_reply(value, rig.lines.back());
            return rig.lines.back();
        }
        // Periodic work may write nothing at all, and anything it does write must be an event.
        void periodic() {
            const std::size_t before = rig.lines.size();
            session.periodic_work();
            for (std::size_t i = before; i < rig.lines.size(); ++i) {
                check_line(rig.lines[i]);
                check_event(rig.lines[i]);
            }
        }
        // One block through the rack; the audio thread must answer it.
        void run_block() {
            // Each attempt uses a fresh sequence number, so a late answer to an earlier attempt
            // does not count. Attempts repeat until output_seq reaches the latest number or 5
            // seconds pass.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            do {
                rig.view.set_input_seq(++block);
                rig.event.set();
                if (rig::eventually([this] { return rig.view.output_seq() >= block; }, 20)) return;
            } while (std::chrono::steady_clock::now() < deadline);
            // A string literal is never null, so the negated literal is false and the check fails
            // with the text as its message.
            OV_FUZZ_CHECK(!"the audio thread answered no block for 5 s");
        }
        void reset() {
            rig.lines.clear();
            rig.windows.titles.clear();
            rig.windows.placements.clear();
            rig.windows.destroyed.clear();
            rig.windows.fronted.clear();
            rig.windows.sizes.clear();
        }
    };

    // Built-in slots load normally, slots of another kind fail with an error, and slots of the
    // fuzzed kind go to the format's slot_plugin.
    std::unique_ptr<Session> make_rig(std::uint32_t channels) {
        return std::make_unique<Session>(channels, [this](const SlotSpec& wanted, std::uint32_t rack_channels) {
            if (wanted.kind == "internal") return load_slot_plugin(wanted.kind, wanted.path, wanted.uid, rack_channels);
            if (wanted.kind != format_.kind) return Outcome<LoadedPlugin>::failure("not the fuzzed format");
            return format_.slot_plugin(wanted.uid, rack_channels);
        });
    }

    void check_scan() {
        auto candidates = format_.candidates();
        if (!candidates) return;
        // The uids are collected before the size checks, so pick_uid can use them even when
        // probing is skipped.
        for (const auto& candidate : candidates.value()) uids_.push_back(candidate.uid);
        OV_FUZZ_CHECK(candidates->size() <= kMaxPluginClasses);
        // A file that claims thousands of classes is listed up to the limit; probing every one
        // of them runs the same path thousands of times, so only small lists are probed here.
        if (candidates->size() > kProbedClasses) return;
        // Probes only the lists the limit above lets through; the report's scanned entries and
        // skipped entries are checked separately.
        const ov::Json report = probe_candidates(format_.kind, format_.path, candidates.value());
        check_line(report);
        for (const auto& entry : report["scan"]) check_scan_entry(entry);
        for (const auto& skipped : report["skipped"])
            OV_FUZZ_CHECK(skipped["name"].is_string() && skipped["error"].is_string());
    }

    // Fetches the candidates lazily when no scan ran. It falls back to "none" when there are none,
    // so the slot is still sent and its load is expected to fail.
    std::string pick_uid(Answers& a) {
        if (uids_.empty()) {
            auto candidates = format_.candidates();
            if (candidates)
                for (const auto& candidate : candidates.value()) uids_.push_back(candidate.uid);
        }
        if (uids_.empty()) return "none";
        // Once the main bytes are used up, below returns 0 and the first uid is picked.
        return uids_[a.below(static_cast<std::uint32_t>(uids_.size()))];
    }

    ov::Json slots(Answers& a) {
        ov::Json list = ov::Json::array();
        // Yields 1 to 3 slots, or 2 once the input is used up; keys run from 1 to count.
        const std::uint32_t count = a.below(3, 1) + 1;
        for (std::uint32_t i = 0; i < count; ++i) {
            ov::Json slot{{"key", i + 1}, {"kind", format_.kind}, {"path", format_.path}, {"uid", pick_uid(a)}};
            if (a.chance(4)) slot["bypass"] = true;
            if (a.chance(4)) slot["fold"] = "left";
            // last_state_ may still be empty if no getState has succeeded in this input.
            if (a.chance(5)) slot["state"] = a.chance(2) ? last_state_ : std::string("AAAA");
            list.push_back(std::move(slot));
        }
        // The bystander: a built-in gain, somewhere in the chain.
        const ov::Json bystander{{"key", kBystanderKey}, {"kind", "internal"}, {"path", "internal"}, {"uid", "gain"}};
        // The insertion index runs from 0 to the list size, so the bystander can go at either end;
        // once the input is used up it goes first.
        list.insert(list.begin() + a.below(static_cast<std::uint32_t>(list.size() + 1)), bystander);
        return list;
    }

    // The bystander must still be in the rack and must list exactly one parameter.
    void check_bystander(Session& s) {
        const auto& rack_slots = s.rig.rack->slots();
        const bool present = std::any_of(rack_slots.begin(), rack_slots.end(),
                                         [](const RackSlot& slot) { return slot.key == kBystanderKey; });
        OV_FUZZ_CHECK(present);
        const ov::Json reply = s.request(ov::Json{{"cmd", "params"}, {"id", "b"}, {"key", kBystanderKey}});
        OV_FUZZ_CHECK(reply["ok"] == true && reply["result"].size() == 1);
    }

    void run_script(Session& s, std::uint32_t channels) {
        Answers& a = main_answers();
        (void)channels;
        std::uint32_t next_id = 1;
        // Request ids increase from 1 within each input.
        auto request = [&](ov::Json value) {
            value["id"] = next_id++;
            return s.request(value);
        };
        const ov::Json first = request(ov::Json{{"cmd", "setRack"}, {"slots", slots(a)}});
        OV_FUZZ_CHECK(first["ok"] == true);
        check_bystander(s);
        // At most 32 steps; the loop stops as soon as the main bytes run out.
        for (int step = 0; step < 32 && !a.used_up(); ++step) {
            // Key 0 matches no slot, which exercises the error reply.
            const std::uint32_t key = a.below(4, 1);
            // Values 8 to 10 all fall through to periodic work.
            switch (a.byte() % 11) {
                case 0: request(ov::Json{{"cmd", "params"}, {"key", key}}); break;
                case 1: {
                    std::uint32_t param = a.below(4);
                    const ov::Json listed = request(ov::Json{{"cmd", "params"}, {"key", key}});
                    // Half the time the parameter id is taken from the plug-in's own list instead
                    // of a small guessed number.
                    if (listed["ok"] == true && !listed["result"].empty() && a.chance(2))
                        param = listed["result"][a.below(static_cast<std::uint32_t>(listed["result"].size()))]["id"];
                    double value = a.number(0.5);
                    // Only non-finite values are replaced; out-of-range values such as -1, 2 and
                    // 1e300 are still sent.
                    if (!std::isfinite(value)) value = 0.5;
                    request(ov::Json{{"cmd", "setParam"}, {"key", key}, {"param", param}, {"value", value}});
                    break;
                }
                case 2: {
                    const ov::Json saved = request(ov::Json{{"cmd", "getState"}, {"key", key}});
                    // Kept so that later slot lists can hand this state back to newly made
                    // plug-ins.
                    if (saved["ok"] == true) last_state_ = saved["result"]["state"];
                    break;
                }
                case 3: request(ov::Json{{"cmd", "getStates"}}); break;
                case 4: request(ov::Json{{"cmd", "editor"}, {"key", key}, {"open", true}}); break;
                case 5: request(ov::Json{{"cmd", "editor"}, {"key", key}, {"open", false}}); break;
                case 6: {
                    // Same slots again: states are applied only to new plug-ins; or a new set.
                    const ov::Json reply = request(ov::Json{{"cmd", "setRack"}, {"slots", slots(a)}});
                    OV_FUZZ_CHECK(reply["ok"] == true);
                    check_bystander(s);
                    break;
                }
                case 7: s.run_block(); break;
                default: s.periodic(); break;
            }
        }
        // Drains work queued by the last steps, runs one more block, drains again, then checks
        // that the bystander survived.
        s.periodic();
        s.run_block();
        s.periodic();
        check_bystander(s);
    }

    FuzzFormat format_;
    std::unique_ptr<Session> mono_;
    std::unique_ptr<Session> stereo_;
    // Uids offered by the current input's candidates.
    std::vector<std::string> uids_;
    // The last state text a getState reply returned in this input.
    std::string last_state_;
};

}  // namespace ovfuzz
