// The conversion as faulty designs compute it: each variant is the model with
// one mistake that hardware conversion blocks are known to make (rounding, the
// shift's sign, the taps, a swapped pair of wires, the flag). Comparing a
// design's results with them names the likely cause of its mismatches.
#ifndef YUVCONV_CONVERSION_VARIANTS_H
#define YUVCONV_CONVERSION_VARIANTS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "colour_conversion.h"

namespace yuvconv {

// Y, U, V of one entry.
using yuv_value = std::array<std::uint8_t, 3>;

constexpr yuv_value passed_through(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {r, g, b};
}

// What the model makes of an entry: converted when the flag's low byte is not
// zero, passed through unchanged when it is.
constexpr yuv_value model_entry(std::uint32_t flag, std::uint8_t r, std::uint8_t g,
                                std::uint8_t b) {
    return (flag & 0xff) ? yuv_value{y_conv(r, g, b), u_conv(r, g, b), v_conv(r, g, b)}
                         : passed_through(r, g, b);
}

namespace variants {

// ---- The rounding of s / 512, each as a design might get it wrong. All keep
// the model's taps, offsets and limits.

// Rounding omitted: the arithmetic shift alone, floor(s / 512).
constexpr std::int32_t floor_q9(std::int32_t s) { return s >> 9; }

// Nearest, an exact half toward zero (down for positive sums, up for negative).
constexpr std::int32_t halves_toward_zero(std::int32_t s) {
    return s >= 0 ? (s + 255) >> 9 : -((-s + 255) >> 9);
}

// Nearest, an exact half away from zero (rounding the magnitude, then the
// sign): -2.5 gives -3, where the model gives -2.
constexpr std::int32_t halves_away_from_zero(std::int32_t s) {
    return s >= 0 ? (s + 256) >> 9 : -((-s + 256) >> 9);
}

// Nearest, an exact half to the even neighbour (IEEE style): 2.5 gives 2.
constexpr std::int32_t halves_to_even(std::int32_t s) {
    const std::int32_t q = s >> 9, rest = s & 511;
    return rest < 256 ? q : rest > 256 ? q + 1 : q + (q & 1);
}

// Nearest, an exact half downward: floor((s + 255) / 512), the half's 256
// written as 255.
constexpr std::int32_t halves_downward(std::int32_t s) { return (s + 255) >> 9; }

// The model's two shifts made logical (Verilog's >> on a signed sum where >>>
// was meant), the sum held in a register of `width` bits. A negative sum then
// reads as 2^width + s, and the shifted value as 2^(width - 9) + floor(s / 512)
// plus the rounding bit: a large positive number, which the upper limit makes
// 240. Every width from 17 bits (the least that holds every U and V sum) to 32
// gives the same results; Y sums are never negative.
template <int width = 32>
constexpr std::int32_t logical_shift_q9(std::int32_t s) {
    static_assert(width >= 17 && width <= 32, "a register that holds every sum");
    const std::uint32_t mask = width == 32 ? 0xffffffffu : (1u << width) - 1;
    const std::uint32_t u = static_cast<std::uint32_t>(s) & mask;
    return static_cast<std::int32_t>((u >> 9) + ((u >> 8) & 1));
}

// The model's rounding at 8 and 10 fractional bits: floor((s + half) / one).
template <int bits>
constexpr std::int32_t round_q(std::int32_t s) {
    return (s >> bits) + ((s >> (bits - 1)) & 1);
}

// One component: the weighted sum of a row, a rounding, the offset, the limits.
template <std::int32_t (*round)(std::int32_t)>
constexpr std::uint8_t component(const tap_row& row, std::uint8_t r, std::uint8_t g,
                                 std::uint8_t b) {
    const std::int32_t sum = row.on_r * r + row.on_g * g + row.on_b * b;
    std::int32_t value = round(sum) + row.offset;
    if (value > row.high) value = row.high;
    if (value < row.low) value = row.low;
    return static_cast<std::uint8_t>(value);
}

// ---- Tap tables other than the model's (which is in colour_conversion.h).
struct tap_table {
    tap_row y, u, v;
};

// The model's coefficients times 512, rounded to nearest instead of cut:
// 0.257 gives 132, 0.148 gives 76, 0.291 gives 149, 0.439 gives 225.
inline constexpr tap_table rounded_taps{{132, 258, 50, 16, 16, 235},
                                        {-76, -149, 225, 128, 16, 240},
                                        {225, -188, -36, 128, 16, 240}};
// The coefficients times 256, cut (8 fractional bits).
inline constexpr tap_table taps_q8{{65, 129, 25, 16, 16, 235},
                                   {-37, -74, 112, 128, 16, 240},
                                   {112, -94, -18, 128, 16, 240}};
// The coefficients times 1024, cut (10 fractional bits).
inline constexpr tap_table taps_q10{{263, 516, 100, 16, 16, 235},
                                    {-151, -297, 449, 128, 16, 240},
                                    {449, -376, -72, 128, 16, 240}};
// BT.709 studio range, 9 bits, cut as the model's are: Y 0.183 0.614 0.062,
// U -0.101 -0.338 0.439, V 0.439 -0.399 -0.040.
inline constexpr tap_table bt709_taps{{93, 314, 31, 16, 16, 235},
                                      {-51, -173, 224, 128, 16, 240},
                                      {224, -204, -20, 128, 16, 240}};
// Full range as JFIF defines it, 9 bits, cut: Y 0.299 0.587 0.114 with no
// offset, U -0.168736 -0.331264 0.5 and V 0.5 -0.418688 -0.081312 around 128;
// no studio limits, only those of a byte (0 to 255; U and V of 255.5 and more
// would otherwise give 256).
inline constexpr tap_table full_range_taps{{153, 300, 58, 0, 0, 255},
                                           {-86, -169, 256, 128, 0, 255},
                                           {256, -214, -41, 128, 0, 255}};
inline constexpr tap_table model_taps{y_taps, u_taps, v_taps};

template <std::int32_t (*round)(std::int32_t)>
constexpr yuv_value convert(const tap_table& t, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {component<round>(t.y, r, g, b), component<round>(t.u, r, g, b),
            component<round>(t.v, r, g, b)};
}

// An arithmetic fault touches converted entries alone; pass-through entries
// go as the model sends them.
template <std::int32_t (*round)(std::int32_t), const tap_table& taps = model_taps>
constexpr yuv_value arithmetic(std::uint32_t flag, std::uint8_t r, std::uint8_t g,
                               std::uint8_t b) {
    return (flag & 0xff) ? convert<round>(taps, r, g, b) : passed_through(r, g, b);
}

// The real coefficients (0.257 ...) in double precision, the products summed in
// the order R, G, B and then the offset, rounded to nearest with halves up (as
// C's round and SystemVerilog's int' do for these positive values), limited as
// the model's. Each step is a statement of its own, so no compiler fuses them.
constexpr std::uint8_t real_component(double on_r, double on_g, double on_b, double offset,
                                      int high, std::uint8_t r, std::uint8_t g,
                                      std::uint8_t b) {
    double x = on_r * r;
    const double xg = on_g * g;
    x = x + xg;
    const double xb = on_b * b;
    x = x + xb;
    x = x + offset;
    int value = static_cast<int>(x);  // x is above 16: truncation is floor
    if (x - value >= 0.5) ++value;
    if (value > high) value = high;
    if (value < 16) value = 16;
    return static_cast<std::uint8_t>(value);
}

constexpr yuv_value floating_point(std::uint32_t flag, std::uint8_t r, std::uint8_t g,
                                   std::uint8_t b) {
    if (!(flag & 0xff)) return passed_through(r, g, b);
    return {real_component(0.257, 0.504, 0.098, 16, 235, r, g, b),
            real_component(-0.148, -0.291, 0.439, 128, 240, r, g, b),
            real_component(0.439, -0.368, -0.071, 128, 240, r, g, b)};
}

constexpr yuv_value converted(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return model_entry(1, r, g, b);
}

// ---- Wiring faults.
constexpr yuv_value swapped_uv_converted(std::uint32_t flag, std::uint8_t r, std::uint8_t g,
                                         std::uint8_t b) {
    const yuv_value m = model_entry(flag, r, g, b);
    return (flag & 0xff) ? yuv_value{m[0], m[2], m[1]} : m;
}
// Swapped behind the pass-through choice: a passed-through entry gives R, B, G.
constexpr yuv_value swapped_uv_all(std::uint32_t flag, std::uint8_t r, std::uint8_t g,
                                   std::uint8_t b) {
    const yuv_value m = model_entry(flag, r, g, b);
    return {m[0], m[2], m[1]};
}
// R and B swapped at the converter's input: the pass-through is right.
constexpr yuv_value swapped_rb_converted(std::uint32_t flag, std::uint8_t r, std::uint8_t g,
                                         std::uint8_t b) {
    return (flag & 0xff) ? converted(b, g, r) : passed_through(r, g, b);
}
// R and B swapped at the design's input: a passed-through entry gives B, G, R.
constexpr yuv_value swapped_rb_all(std::uint32_t flag, std::uint8_t r, std::uint8_t g,
                                   std::uint8_t b) {
    return model_entry(flag, b, g, r);
}

// ---- Faults of the convert flag.
constexpr yuv_value flag_bit_0(std::uint32_t flag, std::uint8_t r, std::uint8_t g,
                               std::uint8_t b) {
    return (flag & 1) ? converted(r, g, b) : passed_through(r, g, b);
}
constexpr yuv_value flag_whole_word(std::uint32_t flag, std::uint8_t r, std::uint8_t g,
                                    std::uint8_t b) {
    return flag ? converted(r, g, b) : passed_through(r, g, b);
}
constexpr yuv_value always_converted(std::uint32_t, std::uint8_t r, std::uint8_t g,
                                     std::uint8_t b) {
    return converted(r, g, b);
}
constexpr yuv_value never_converted(std::uint32_t, std::uint8_t r, std::uint8_t g,
                                    std::uint8_t b) {
    return passed_through(r, g, b);
}

}  // namespace variants

// What sets an entry apart, as far as the faults care. Each variant differs
// from the model only on entries that have one of its conditions, so a search
// among them need not compute it on the others.
enum entry_condition : unsigned {
    converted_entry = 1,   // the flag's low byte is set
    passed_entry = 2,      // it is clear
    rounded_up = 4,        // converted, and bit 8 of a sum is set (a fraction of 1/2 or more)
    exact_half = 8,        // converted, and a sum's fraction is exactly 1/2
    negative_sum = 16,     // converted, and the U or V sum is negative
    bit_0_disagrees = 32,  // bit 0 of the flag says otherwise than its low byte
    word_disagrees = 64,   // the whole flag says otherwise than its low byte
    condition_count = 7,
};

// The conditions that the flag alone decides, and those of the sums of a
// converted entry.
constexpr unsigned flag_conditions(std::uint32_t flag) {
    const bool set = (flag & 0xff) != 0;
    unsigned c = set ? converted_entry : passed_entry;
    if ((flag & 1) != set) c |= bit_0_disagrees;
    if ((flag != 0) != set) c |= word_disagrees;
    return c;
}
inline constexpr unsigned sum_conditions_mask = rounded_up | exact_half | negative_sum;
constexpr unsigned sum_conditions(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::int32_t y = y_taps.on_r * r + y_taps.on_g * g + y_taps.on_b * b;
    const std::int32_t u = u_taps.on_r * r + u_taps.on_g * g + u_taps.on_b * b;
    const std::int32_t v = v_taps.on_r * r + v_taps.on_g * g + v_taps.on_b * b;
    unsigned c = 0;
    if ((y | u | v) & 256) c |= rounded_up;
    if ((y & 511) == 256 || (u & 511) == 256 || (v & 511) == 256) c |= exact_half;
    if ((u | v) < 0) c |= negative_sum;
    return c;
}
constexpr unsigned entry_conditions(std::uint32_t flag, std::uint8_t r, std::uint8_t g,
                                    std::uint8_t b) {
    const unsigned c = flag_conditions(flag);
    return c & converted_entry ? c | sum_conditions(r, g, b) : c;
}

inline constexpr unsigned on_y = 1, on_u = 2, on_v = 4;
inline constexpr unsigned on_yuv = on_y | on_u | on_v, on_uv = on_u | on_v;

// A faulty variant: its name, as reports print it; Y, U, V of an entry (flag,
// R, G, B) as it computes them, the flag being the whole 32-bit slot; the
// components in which it differs from the model on some entry (bit c for
// component c); the conditions of the entries where it may (entry_condition).
struct conversion_variant {
    const char* name;
    yuv_value (*convert)(std::uint32_t flag, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    unsigned differs_in;
    unsigned differs_on;
};

// The variants, in the order reports list them. Names hold no ';', which
// separates them where several are listed. Y sums are never negative, so the
// faults of negative sums leave Y alone; the V taps at 8 bits are exactly half
// those at 9 and give the same V.
inline constexpr unsigned any_entry = converted_entry | passed_entry;
inline constexpr conversion_variant conversion_variants[] = {
    {"rounding omitted (floor)", variants::arithmetic<variants::floor_q9>, on_yuv, rounded_up},
    {"halves rounded toward zero", variants::arithmetic<variants::halves_toward_zero>, on_yuv,
     exact_half},
    {"halves rounded away from zero", variants::arithmetic<variants::halves_away_from_zero>,
     on_uv, exact_half},
    {"halves rounded to even", variants::arithmetic<variants::halves_to_even>, on_yuv,
     exact_half},
    {"halves rounded downward", variants::arithmetic<variants::halves_downward>, on_yuv,
     exact_half},
    {"logical shift of negative sums", variants::arithmetic<variants::logical_shift_q9<32>>,
     on_uv, negative_sum},
    {"taps rounded to nearest, not cut (132, 76, 149, 225)",
     variants::arithmetic<round_q9, variants::rounded_taps>, on_yuv, converted_entry},
    {"8 fractional bits", variants::arithmetic<variants::round_q<8>, variants::taps_q8>,
     on_y | on_u, converted_entry},
    {"10 fractional bits", variants::arithmetic<variants::round_q<10>, variants::taps_q10>,
     on_yuv, converted_entry},
    {"floating-point coefficients", variants::floating_point, on_yuv, converted_entry},
    {"BT.709 coefficients", variants::arithmetic<round_q9, variants::bt709_taps>, on_yuv,
     converted_entry},
    {"full range (no offset, no limits)",
     variants::arithmetic<round_q9, variants::full_range_taps>, on_yuv, converted_entry},
    {"U and V swapped (converted entries)", variants::swapped_uv_converted, on_uv,
     converted_entry},
    {"U and V swapped (every entry)", variants::swapped_uv_all, on_uv, any_entry},
    {"R and B swapped (converted entries)", variants::swapped_rb_converted, on_yuv,
     converted_entry},
    {"R and B swapped (every entry)", variants::swapped_rb_all, on_yuv, any_entry},
    {"flag read from bit 0 alone", variants::flag_bit_0, on_yuv, bit_0_disagrees},
    {"flag read as the whole word", variants::flag_whole_word, on_yuv, word_disagrees},
    {"pass-through entries converted", variants::always_converted, on_yuv, passed_entry},
    {"converted entries passed through", variants::never_converted, on_yuv, converted_entry},
};

inline constexpr std::size_t conversion_variant_count =
    sizeof conversion_variants / sizeof conversion_variants[0];

}  // namespace yuvconv

#endif  // YUVCONV_CONVERSION_VARIANTS_H
