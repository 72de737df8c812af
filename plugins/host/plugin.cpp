/*
 * Holds the rules for an instance's state changes and the base64 codec for plug-in state.
 * instance_step_allowed encodes which moves between created, active, processing, inactive and torn
 * down are legal. Encoding writes standard padded base64. Decoding looks every byte up in a table
 * built at compile time: line breaks, spaces and '=' are skipped wherever they stand, and any
 * other byte outside the alphabet makes it fail.
 */
#include "plugin.h"

#include <array>

namespace ovhost {

namespace {

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Symbol value of every byte: 0..63, kSkip for separators that may stand anywhere, kInvalid
// for everything else.
constexpr int kSkip = -1;
constexpr int kInvalid = -2;

// Each alphabet character maps to its index; every other byte starts as kInvalid, and the four
// separators are then marked kSkip.
constexpr std::array<int, 256> make_symbol_values() {
    std::array<int, 256> values{};
    for (auto& value : values) value = kInvalid;
    for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) {
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int>(i);
    }
    for (char skipped : {'\n', '\r', ' ', '='}) values[static_cast<unsigned char>(skipped)] = kSkip;
    return values;
}

constexpr std::array<int, 256> kSymbolValues = make_symbol_values();

}  // namespace

bool instance_step_allowed(InstanceState from, InstanceState to) {
    using S = InstanceState;
    switch (from) {
        // A creation whose activation fails is torn down; a reactivation whose activation
        // fails leaves the instance inactive.
        case S::created: return to == S::active || to == S::inactive || to == S::torn_down;
        // Deactivated for a reactivation, started by the audio thread, or torn down.
        case S::active: return to == S::created || to == S::processing || to == S::torn_down;
        // Only stopping leaves processing: a processing plug-in is never deactivated or
        // destroyed.
        case S::processing: return to == S::active;
        // An inactive instance can only be activated again or torn down.
        case S::inactive: return to == S::active || to == S::torn_down;
        case S::torn_down: return false;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

const char* instance_state_name(InstanceState state) {
    switch (state) {
        case InstanceState::created: return "created";
        case InstanceState::active: return "active";
        case InstanceState::processing: return "processing";
        case InstanceState::inactive: return "inactive";
        case InstanceState::torn_down: return "torn down";
    }
    return "unknown";
}

// Output size is 4 characters per started group of 3 bytes. Example: bytes 0x4D,0x61 give "TWE=".
std::string encode_state_base64(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        text.push_back(kBase64Alphabet[(group >> 18) & 63]);
        text.push_back(kBase64Alphabet[(group >> 12) & 63]);
        text.push_back(kBase64Alphabet[(group >> 6) & 63]);
        text.push_back(kBase64Alphabet[group & 63]);
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        // For a tail of 1 byte, two characters and "==" are written; for 2 bytes, three characters
        // and "=".
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (left == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        text.push_back(kBase64Alphabet[(group >> 18) & 63]);
        text.push_back(kBase64Alphabet[(group >> 12) & 63]);
        text.push_back(left == 2 ? kBase64Alphabet[(group >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

// Each symbol adds 6 bits; whenever 8 or more are waiting, the top 8 become a byte. Tracing
// "TWE=": T(19) and W(22) make 12 bits and byte 0x4D with 4 bits left, E(4) makes 10 bits and byte
// 0x61 with 2 left, and '=' is skipped.
Outcome<std::vector<std::uint8_t>> decode_state_base64(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    int waiting_bits = 0;
    for (const char c : text) {
        const int value = kSymbolValues[static_cast<unsigned char>(c)];
        if (value == kSkip) continue;
        if (value == kInvalid) {
            return Outcome<std::vector<std::uint8_t>>::failure("the plugin state is not valid base64");
        }
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        waiting_bits += 6;
        if (waiting_bits >= 8) {
            waiting_bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(accumulator >> waiting_bits));
            // Masking keeps the accumulator under 8 bits between symbols, so shifting in 6 more
            // can never overflow 32 bits.
            accumulator &= (1u << waiting_bits) - 1;  // keep only the bits still waiting
        }
    }
    // Fewer than 8 bits left over are dropped without complaint.
    return bytes;
}

// The count and the limit are both written into the error text.
std::string too_many_buses_message(std::uint64_t buses) {
    return "the plugin has " + std::to_string(buses) + " audio buses in one direction; at most " +
           std::to_string(kMaxPluginBuses) + " are supported";
}

}  // namespace ovhost
