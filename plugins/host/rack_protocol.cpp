/*
 * Turns each protocol line into one JSON reply. The line's payload is parsed and matched by its
 * "cmd" string against a fixed table of member handlers, and each handler's Outcome becomes a
 * reply object with the request's id, "ok", and either "result" or "error". Handlers read integer
 * fields through small helpers, find slots through the Rack, and make every call into a plug-in
 * through Rack::call_slot. Only setRack reads the raw request text instead of the parsed object.
 * Parameter values and defaults leave through normalized_json.
 */
#include "rack_protocol.h"

#include "protocol_lines.h"
#include "slots_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace ovhost {

namespace {

using Result = Outcome<ov::Json>;

// A request that is not an object gives null just as a missing member does, so an array or number
// request fails later as "missing" and not with a type error.
const ov::Json* member(const ov::Json& request, const char* name) {
    if (!request.is_object()) return nullptr;
    const auto found = request.find(name);
    return found == request.end() ? nullptr : &*found;
}

// An integer field of value 0 or more (a number with a fraction or exponent does not count);
// its low 32 bits.
std::optional<std::uint32_t> id_field(const ov::Json& request, const char* name) {
    const ov::Json* value = member(request, name);
    if (!value) return std::nullopt;
    // For example, a key of 4294967297 (2^32 + 1) keeps only its low bits and so finds slot 1.
    if (value->is_number_unsigned()) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    // A negative integer falls through to nullopt, and callers report it as a missing field.
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return static_cast<std::uint32_t>(value->get<std::int64_t>());
    return std::nullopt;
}

// An integer field that fits a signed 64-bit value.
std::optional<std::int64_t> signed_field(const ov::Json& request, const char* name) {
    const ov::Json* value = member(request, name);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto unsigned_value = value->get<std::uint64_t>();
        // Values above 9223372036854775807 are rejected; they do not wrap around to negative
        // numbers.
        if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(unsigned_value);
    }
    // A number with a fraction is not an integer here, so it ends up as nullopt.
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return std::nullopt;
}

// Produces messages such as `missing "key"`, always with the field name in double quotes.
Result missing(const char* field) { return Result::failure(std::string("missing \"") + field + "\""); }

}  // namespace

ov::Json normalized_json(double value) {
    // For example, 1.5 is sent as 1 and -0.2 as 0.
    if (!std::isfinite(value)) return ov::Json(nullptr);
    return ov::Json(std::clamp(value, 0.0, 1.0));
}

// The C++ field names map to protocol names: default_value becomes "default" and read_only becomes
// "readOnly".
ov::Json param_info_json(const ParamInfo& info) {
    return ov::Json{
        {"id", info.id},
        {"name", info.name},
        {"units", info.units},
        {"value", normalized_json(info.value)},
        {"text", info.text},
        {"steps", info.steps},
        {"default", normalized_json(info.default_value)},
        {"automatable", info.automatable},
        {"readOnly", info.read_only},
    };
}

RackProtocol::RackProtocol(Rack& rack, LineWriter writer, std::uint32_t process_id)
    : rack_(rack), writer_(std::move(writer)), process_id_(process_id) {}

// A line with no protocol payload, or with a payload that does not parse, gets no reply at all,
// not even an error.
RackProtocol::LineResult RackProtocol::handle_line(std::string_view line) {
    const auto payload = line_payload(line);
    if (!payload) return LineResult::ignored;
    auto parsed = ov::parse_json(*payload);
    if (!parsed.value) return LineResult::ignored;
    const ov::Json& request = *parsed.value;
    // "quit" is checked before any reply is built, so it gets no reply even when it carries an id.
    // A missing or non-string "cmd" goes on to reply_to.
    if (const ov::Json* cmd = member(request, "cmd"); cmd && cmd->is_string() && cmd->get_ref<const std::string&>() == "quit")
        return LineResult::quit;
    // The payload text is passed along so that set_rack can read the slot list from the text
    // itself.
    writer_(reply_to(request, *payload));
    return LineResult::replied;
}

ov::Json RackProtocol::reply_to(const ov::Json& request, std::string_view request_text) {
    const ov::Json* id = member(request, "id");
    const ov::Json* cmd = member(request, "cmd");
    const std::string name = cmd && cmd->is_string() ? cmd->get<std::string>() : std::string();
    auto result = run_command(name, request, request_text);
    // The id is echoed back unchanged, whatever its JSON type, and is null when absent. The caller
    // matches replies to requests by this id.
    ov::Json reply{{"id", id ? *id : ov::Json(nullptr)}, {"ok", result.ok()}};
    if (result) {
        reply["result"] = std::move(result.value());
    } else {
        reply["error"] = result.error();
    }
    return reply;
}

Result RackProtocol::run_command(std::string_view name, const ov::Json& request, std::string_view request_text) {
    using Handler = Result (RackProtocol::*)(const ov::Json&, std::string_view);
    struct Command {
        std::string_view name;
        Handler handler;
    };
    // Names are compared exactly, including case. A new command needs a handler declaration and a
    // larger array size as well as an entry here.
    static constexpr std::array<Command, 8> kCommands{{
        {"ping", &RackProtocol::ping},
        {"hello", &RackProtocol::hello},
        {"setRack", &RackProtocol::set_rack},
        {"params", &RackProtocol::params},
        {"setParam", &RackProtocol::set_param},
        {"getState", &RackProtocol::get_state},
        {"getStates", &RackProtocol::get_states},
        {"editor", &RackProtocol::editor},
    }};
    for (const auto& command : kCommands) {
        if (command.name == name) return (this->*command.handler)(request, request_text);
    }
    // A request with no usable "cmd" has an empty name and gets `unknown command ""`.
    return Result::failure("unknown command \"" + std::string(name) + "\"");
}

Outcome<RackSlot*> RackProtocol::slot_for(const ov::Json& request) {
    const auto key = id_field(request, "key");
    // An absent, negative or fractional key all give this same message.
    if (!key) return Outcome<RackSlot*>::failure("missing \"key\"");
    return slot_with_key(*key);
}

Outcome<RackSlot*> RackProtocol::slot_with_key(std::uint32_t key) {
    RackSlot* slot = rack_.find(key);
    // Rack::find returns the first slot with the key, so a duplicated key always resolves to the
    // earlier slot.
    if (!slot) return Outcome<RackSlot*>::failure("no plugin in slot " + decimal_text(key));
    return slot;
}

Result RackProtocol::ping(const ov::Json&, std::string_view) { return ov::Json{{"pong", true}}; }

Result RackProtocol::hello(const ov::Json&, std::string_view) {
    // "pid" is the process_id passed to the constructor; "version" is fixed at 1.
    return ov::Json{{"pid", process_id_}, {"version", 1}};
}

Result RackProtocol::set_rack(const ov::Json&, std::string_view request_text) {
    // Slot-list errors get the "bad slots: " prefix. Rack failures, such as too many slots or a
    // stuck audio thread, pass through unprefixed below.
    auto wanted_slots = read_slot_specs(request_text);
    if (!wanted_slots) return Result::failure("bad slots: " + wanted_slots.error());
    auto results = rack_.set_rack(wanted_slots.value());
    if (!results) return Result::failure(results.error());
    ov::Json list = ov::Json::array();
    // The results stay in the order Rack::set_rack returned them.
    for (const auto& result : results.value()) list.push_back(slot_result_json(result));
    return list;
}

Result RackProtocol::params(const ov::Json& request, std::string_view) {
    auto slot = slot_for(request);
    if (!slot) return Result::failure(slot.error());
    RackSlot& found = *slot.value();
    // call_slot shows the slot's key while params() runs and resets it to -1 when the call ends.
    const auto infos = rack_.call_slot(found.key, [&] { return found.instance->params(); });
    ov::Json list = ov::Json::array();
    for (const auto& info : infos) list.push_back(param_info_json(info));
    return list;
}

// Every field is checked, in the order key, param, value, before the slot is looked up.
Result RackProtocol::set_param(const ov::Json& request, std::string_view) {
    const auto key = id_field(request, "key");
    if (!key) return missing("key");
    const auto param = id_field(request, "param");
    if (!param) return missing("param");
    const ov::Json* value = member(request, "value");
    // A value that is present but not a number, such as the string "0.5", is also reported as
    // `missing "value"`.
    if (!value || !value->is_number()) return missing("value");
    auto slot = slot_with_key(*key);
    if (!slot) return Result::failure(slot.error());
    RackSlot& found = *slot.value();
    // The value goes to the plug-in as sent, without clamping; only the returned record passes
    // through normalized_json.
    const double normalized = value->get<double>();
    auto info = rack_.call_slot(found.key, [&] { return found.instance->set_param(*param, normalized); });
    if (!info) return Result::failure(info.error());
    return param_info_json(info.value());
}

Result RackProtocol::get_state(const ov::Json& request, std::string_view) {
    auto slot = slot_for(request);
    if (!slot) return Result::failure(slot.error());
    RackSlot& found = *slot.value();
    auto state = rack_.call_slot(found.key, [&] { return found.instance->save_state(); });
    if (!state) return Result::failure(state.error());
    return ov::Json{{"state", encode_state_base64(state.value())}};
}

Result RackProtocol::get_states(const ov::Json&, std::string_view) {
    ov::Json states = ov::Json::object();
    for (auto& slot : rack_.slots()) {
        // A slot whose save_state fails is silently left out; it does not fail the whole command.
        auto state = rack_.call_slot(slot.key, [&] { return slot.instance->save_state(); });
        const std::string key = decimal_text(slot.key);
        // With a key given twice the first slot's state stands, as for every other command.
        if (state && !states.contains(key)) states[key] = encode_state_base64(state.value());
    }
    return states;
}

Result RackProtocol::editor(const ov::Json& request, std::string_view) {
    auto slot = slot_for(request);
    if (!slot) return Result::failure(slot.error());
    RackSlot& found = *slot.value();
    const ov::Json* open = member(request, "open");
    // Only an explicit false closes the editor. A missing "open", true, or a non-boolean value all
    // open it.
    if (open && open->is_boolean() && !open->get<bool>()) {
        rack_.close_editor(found);
        return ov::Json{{"open", false}};
    }
    WindowPlacement placement;
    placement.owner = signed_field(request, "owner");
    const auto x = signed_field(request, "x");
    const auto y = signed_field(request, "y");
    // A position is used only when x and y are both integers; one without the other is dropped,
    // keeping the rule that both or neither are set.
    if (x && y) {
        // Casting through uint32 keeps the low 32 bits: both -10 and 4294967286 become -10.
        placement.x = static_cast<std::int32_t>(static_cast<std::uint32_t>(*x));
        placement.y = static_cast<std::int32_t>(static_cast<std::uint32_t>(*y));
    }
    auto size = rack_.open_editor(found, placement);
    if (!size) return Result::failure(size.error());
    // Width and height are the client size that open_editor reports.
    return ov::Json{{"open", true}, {"width", size->width}, {"height", size->height}};
}

}  // namespace ovhost
