// One 24-bit value as the checker compares them: three components of two hex
// digits each. A simulator writes x or z for a digit whose bits are unknown
// or floating (X or Z when only some of its bits are); such a digit has no
// value, and a value with one never matches.
#ifndef YUVCONV_CHECK_RESULT_VALUE_H
#define YUVCONV_CHECK_RESULT_VALUE_H

#include <cstdint>

namespace yuvconv::check {

inline constexpr int value_digits = 6;

// Sixteen bytes, so that a copy is one move, not pieces that overlap (which
// make the next read of it wait).
struct alignas(16) result_value {
    std::uint32_t bits = 0;      // the six digits, Y first; 0 where a digit is unknown
    bool known = true;           // no digit is unknown
    char unknown[8] = {};        // digit by digit: 'x', 'X', 'z' or 'Z' as written, else 0

    static constexpr result_value of(std::uint32_t bits) {
        result_value v;
        v.set_known(bits);
        return v;
    }
    // In place, field by field: what reads it next reads it field by field.
    constexpr void set_known(std::uint32_t known_bits) {
        bits = known_bits & 0xffffff;
        known = true;
        for (char& c : unknown) c = 0;
    }
};

// The digits as yuvconv writes them, "yy_uu_vv", unknown digits as written;
// no newline. out needs 8 bytes.
inline void format_value(const result_value& v, char* out) {
    constexpr char digits[] = "0123456789abcdef";
    for (int i = 0, at = 0; i < value_digits; ++i, ++at) {
        if (i == 2 || i == 4) out[at++] = '_';
        const int shift = 4 * (value_digits - 1 - i);
        out[at] = v.unknown[i] ? v.unknown[i] : digits[(v.bits >> shift) & 15];
    }
}

// Component c (0 Y, 1 U, 2 V) of a value.
constexpr std::uint8_t component(const result_value& v, int c) {
    return static_cast<std::uint8_t>(v.bits >> (16 - 8 * c));
}
constexpr bool component_known(const result_value& v, int c) {
    return !v.unknown[2 * c] && !v.unknown[2 * c + 1];
}

constexpr bool same_value(const result_value& expected, const result_value& got) {
    return got.known && expected.known && expected.bits == got.bits;
}

}  // namespace yuvconv::check

#endif  // YUVCONV_CHECK_RESULT_VALUE_H
