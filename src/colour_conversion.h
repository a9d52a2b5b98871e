// BT.601 studio-range YUV from full-range 8-bit RGB, in integer fixed point
// with 9 fractional bits.
//
// Each output component is a weighted sum of R, G and B, rounded to the
// nearest integer (halves upward), offset and limited. The weights (taps) are
// the real coefficients times 512 with the fraction cut off, not rounded.
// Everything here is constexpr, so results can be checked at compile time.
#ifndef YUVCONV_COLOUR_CONVERSION_H
#define YUVCONV_COLOUR_CONVERSION_H

#include <cstdint>

namespace yuvconv {

// One row of the tap table: the weights on R, G and B, the offset added to the
// rounded sum, and the limits of the result.
struct tap_row {
    std::int32_t on_r, on_g, on_b;
    std::int32_t offset, low, high;
};

// The tap table. Real coefficients in the comments; taps are coefficient x 512,
// truncated toward zero (0.257 x 512 = 131.584 gives 131, not 132).
//                               R      G     B  offset low high
inline constexpr tap_row y_taps{ 131,  258,   50,  16,  16, 235};  //  0.257  0.504  0.098
inline constexpr tap_row u_taps{ -75, -148,  224, 128,  16, 240};  // -0.148 -0.291  0.439
inline constexpr tap_row v_taps{ 224, -188,  -36, 128,  16, 240};  //  0.439 -0.368 -0.071

// Nearest integer to s / 512, an exact half going toward plus infinity:
// floor((s + 256) / 512). Both shifts are arithmetic (they floor), so negative
// sums round the same way as positive ones: -2.5 gives -2, -0.5 gives 0.
constexpr std::int32_t round_q9(std::int32_t s) {
    return (s >> 9) + ((s >> 8) & 1);
}

constexpr std::uint8_t apply_taps(const tap_row& row, std::uint8_t r,
                                  std::uint8_t g, std::uint8_t b) {
    const std::int32_t sum = row.on_r * r + row.on_g * g + row.on_b * b;
    std::int32_t value = round_q9(sum) + row.offset;
    if (value > row.high) value = row.high;
    if (value < row.low) value = row.low;
    return static_cast<std::uint8_t>(value);
}

}  // namespace yuvconv

// Y, 16 to 235.
constexpr std::uint8_t y_conv(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return yuvconv::apply_taps(yuvconv::y_taps, r, g, b);
}

// U (Cb), 16 to 240, 128 for no chroma.
constexpr std::uint8_t u_conv(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return yuvconv::apply_taps(yuvconv::u_taps, r, g, b);
}

// V (Cr), 16 to 240, 128 for no chroma.
constexpr std::uint8_t v_conv(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return yuvconv::apply_taps(yuvconv::v_taps, r, g, b);
}

// Writes the tap listing (every distinct coefficient and its tap) to
// standard output.
void tap_test();

#endif  // YUVCONV_COLOUR_CONVERSION_H
