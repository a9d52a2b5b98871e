// What the x86 paths share: the class bits of a byte from two 16-entry
// look-ups (pshufb) on its nibbles, and the taps as 16-bit lanes for pmaddwd.
// Internal to the fast paths.
#ifndef YUVCONV_FAST_PATHS_NIBBLE_CLASSES_H
#define YUVCONV_FAST_PATHS_NIBBLE_CLASSES_H

#include <array>
#include <cstdint>

#include "entry_record.h"

namespace yuvconv::fast_paths {

// Taps and constant for one row in 16-bit lanes, to multiply [R, G, B, 4]:
// 4 x (256 + offset x 512) / 4 both rounds and offsets before the shift by 9,
// since the offset's multiple of 512 passes through the floor unchanged.
constexpr std::int16_t row_constant(const tap_row& row) {
    return static_cast<std::int16_t>((256 + row.offset * 512) / 4);
}
static_assert((256 + y_taps.offset * 512) % 4 == 0 && (256 + u_taps.offset * 512) % 4 == 0 &&
              (256 + v_taps.offset * 512) % 4 == 0);

// The vector conversion leaves the limits out, as the packed rows of
// entry_record.h do: the assertion there stops the build should the table
// ever change so that they can take effect.

// Class bits of a byte.
enum : std::uint8_t {
    b_digit = 1, b_letter = 2, b_control_space = 4, b_blank = 8, b_underscore = 16,
    b_newline = 32, b_x = 64, b_sign = 128,
    b_hex = b_digit | b_letter, b_separator = b_control_space | b_blank | b_underscore,
};

// Each class is a set of high nibbles times a set of low nibbles: a byte has
// a class bit when both of its nibbles' entries have it.
inline constexpr char sign_bit = static_cast<char>(b_sign);
inline constexpr std::array<char, 16> classes_by_low_nibble = {
    b_digit | b_blank, b_hex, b_hex, b_hex, b_hex, b_hex, b_hex, b_digit, b_digit | b_x,
    b_digit | b_control_space, b_newline, b_control_space | sign_bit, b_control_space,
    b_control_space | sign_bit, 0, b_underscore};
inline constexpr std::array<char, 16> classes_by_high_nibble = {
    b_control_space | b_newline, 0, b_blank | sign_bit, b_digit, b_letter, b_underscore | b_x,
    b_letter, b_x, 0, 0, 0, 0, 0, 0, 0, 0};
// Added to a letter's low nibble, its value as a digit.
inline constexpr std::array<char, 16> letter_by_high_nibble = {0, 0, 0, 0, 9, 0, 9, 0,
                                                              0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace yuvconv::fast_paths

#endif  // YUVCONV_FAST_PATHS_NIBBLE_CLASSES_H
