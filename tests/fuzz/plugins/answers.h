#pragma once
// Where the fuzzed plug-ins take every answer from: a cursor over the fuzz input. Values are
// drawn so that the awkward ones (zero, -1, the extremes of each type, NaN, infinities, texts
// without a terminating zero, invalid UTF-8 and UTF-16) come up often. Once the input is used
// up, every answer is the plain one a well-behaved plug-in would give, so that each input ends.
//
// Two cursors: one for the calls the host makes on its main thread, one for those made on the
// audio thread (processing), so that each thread reads its own bytes.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace ovfuzz {

class Answers {
public:
    void reset(const std::uint8_t* data, std::size_t size) {
        data_ = data;
        size_ = size;
        position_ = 0;
    }
    bool used_up() const { return position_ >= size_; }

    std::uint8_t byte(std::uint8_t plain = 0) { return position_ < size_ ? data_[position_++] : plain; }
    // True about one time in `one_in` (1 < one_in < 256); never for a zero byte, nor once
    // the input is used up.
    bool chance(unsigned one_in) { return byte() % one_in == 1; }
    // Small counts and indices: 0..limit-1, `plain` when used up.
    std::uint32_t below(std::uint32_t limit, std::uint32_t plain = 0) {
        if (used_up()) return plain;
        return limit == 0 ? 0 : byte() % limit;
    }

    std::uint32_t u32(std::uint32_t plain) {
        switch (byte() % 10) {
            case 0: return plain;
            case 1: return byte();
            case 2: return raw<std::uint32_t>(plain);
            case 3: return 0;
            case 4: return std::numeric_limits<std::uint32_t>::max();
            case 5: return 0x7FFFFFFFu;
            case 6: return 0x80000000u;
            case 7: return 1;
            case 8: return plain + 1;
            default: return plain;
        }
    }
    std::int32_t i32(std::int32_t plain) {
        switch (byte() % 10) {
            case 0: return plain;
            case 1: return static_cast<std::int8_t>(byte());
            case 2: return raw<std::int32_t>(plain);
            case 3: return 0;
            case 4: return -1;
            case 5: return std::numeric_limits<std::int32_t>::max();
            case 6: return std::numeric_limits<std::int32_t>::min();
            case 7: return 1;
            case 8: return static_cast<std::int32_t>(static_cast<std::uint32_t>(plain) + 1);
            default: return plain;
        }
    }
    double number(double plain) {
        switch (byte() % 14) {
            case 0: return plain;
            case 1: return raw<double>(plain);
            case 2: return std::numeric_limits<double>::quiet_NaN();
            case 3: return std::numeric_limits<double>::infinity();
            case 4: return -std::numeric_limits<double>::infinity();
            case 5: return -1.0;
            case 6: return 2.0;
            case 7: return 1e300;
            case 8: return -1e300;
            case 9: return std::numeric_limits<double>::denorm_min();
            case 10: return byte() / 255.0;
            case 11: return static_cast<double>(static_cast<std::int8_t>(byte()));
            case 12: return 4294967296.0;
            default: return plain;
        }
    }

    // Fills a fixed-size text array the way a plug-in might: the plain text, raw bytes with
    // no terminating zero, bytes that are not UTF-8, or nothing at all.
    void text(char* out, std::size_t size, std::string_view plain) {
        std::memset(out, 0, size);
        switch (byte() % 6) {
            case 1:  // every byte set, no terminator
                for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(byte('x') | 1);
                return;
            case 2: {  // a few raw bytes
                const std::size_t count = std::min<std::size_t>(byte(), size);
                for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<char>(byte('y'));
                return;
            }
            case 3: {  // broken sequences: a lead byte without its continuation, a lone continuation
                static constexpr char kBroken[] = "\xC3(\x80\xE2\x82\xF0\x9F\x98\xED\xA0\x80\xC0\xAF\xFF";
                const std::size_t count = std::min(size, sizeof kBroken - 1);
                std::memcpy(out, kBroken, count);
                return;
            }
            case 4: return;  // empty
            default: std::memcpy(out, plain.data(), std::min(plain.size(), size > 0 ? size - 1 : 0));
        }
    }
    // The same for UTF-16 arrays: unpaired surrogates, no terminator.
    void text16(char16_t* out, std::size_t units, std::string_view plain) {
        std::fill_n(out, units, u'\0');
        switch (byte() % 6) {
            case 1:
                for (std::size_t i = 0; i < units; ++i) out[i] = static_cast<char16_t>(0xD800 + byte());
                return;
            case 2: {
                const std::size_t count = std::min<std::size_t>(byte(), units);
                for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<char16_t>(raw<std::uint16_t>(u'z'));
                return;
            }
            case 3:
                for (std::size_t i = 0; i < units; ++i) out[i] = static_cast<char16_t>(i % 2 ? 0xDC00 : u'a');
                return;
            case 4: return;
            default:
                for (std::size_t i = 0; i < plain.size() && i + 1 < units; ++i) out[i] = static_cast<char16_t>(plain[i]);
        }
    }

private:
    template <class T>
    T raw(T plain) {
        if (position_ + sizeof(T) > size_) {
            position_ = size_;
            return plain;
        }
        T value;
        std::memcpy(&value, data_ + position_, sizeof(T));
        position_ += sizeof(T);
        return value;
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t position_ = 0;
};

// The cursor of the host's main thread and the cursor of its audio thread.
inline Answers& main_answers() {
    static Answers answers;
    return answers;
}
inline Answers& audio_answers() {
    static Answers answers;
    return answers;
}

}  // namespace ovfuzz
