// The conversion unit over its whole domain, against a formulation of its own.
#include <gtest/gtest.h>

#include <string>

#include "colour_conversion.h"

namespace {

// The worked examples, checked by the compiler.
struct example {
    int r, g, b, y, u, v;
};
constexpr example examples[] = {
    {255, 255, 255, 0xeb, 0x80, 0x80},  // Y at its upper limit; white has no chroma
    {0, 0, 0, 0x10, 0x80, 0x80},        // Y at its lower limit
    {255, 0, 0, 0x51, 0x5b, 0xf0},      // a tap of 132 would give Y 82
    {0, 255, 0, 0x90, 0x36, 0x22},
    {0, 0, 255, 0x29, 0xf0, 0x6e},      // U reaches 240
    {128, 128, 128, 0x7e, 0x80, 0x80},  // grey: U = V = 128 though the U taps add to 1
    {0, 32, 20, 0x22, 0x80, 0x73},      // U sum is exactly -0.5 x 512: rounds up to 128
    {1, 8, 0, 0x14, 0x7e, 0x7e},        // V sum is exactly -2.5 x 512: 126, not 125
};

constexpr bool matches(const example& e) {
    const auto r = static_cast<std::uint8_t>(e.r), g = static_cast<std::uint8_t>(e.g),
               b = static_cast<std::uint8_t>(e.b);
    return y_conv(r, g, b) == e.y && u_conv(r, g, b) == e.u && v_conv(r, g, b) == e.v;
}

constexpr bool all_examples_match() {
    for (const example& e : examples)
        if (!matches(e)) return false;
    return true;
}
static_assert(all_examples_match());

static_assert(yuvconv::round_q9(-2 * 512 - 256) == -2, "-2.5 rounds toward plus infinity");
static_assert(yuvconv::round_q9(-256) == 0, "-0.5 rounds to 0");
static_assert(yuvconv::round_q9(256) == 1, "0.5 rounds to 1");
static_assert(yuvconv::round_q9(255) == 0);

// The reference: taps derived afresh from the real coefficients (in
// thousandths, times 512, truncated toward zero by integer division), the
// rounding by plain floor division, and no limits, so that the test also shows
// that the limits never take effect.
constexpr int tap(int thousandths) { return thousandths * 512 / 1000; }

constexpr int floor_div(int n, int d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

constexpr int reference(int coef_r, int coef_g, int coef_b, int offset, int r, int g, int b) {
    const int s = tap(coef_r) * r + tap(coef_g) * g + tap(coef_b) * b;
    return floor_div(s + 256, 512) + offset;
}

int reference_y(int r, int g, int b) { return reference(257, 504, 98, 16, r, g, b); }
int reference_u(int r, int g, int b) { return reference(-148, -291, 439, 128, r, g, b); }
int reference_v(int r, int g, int b) { return reference(439, -368, -71, 128, r, g, b); }

TEST(Conversion, TapsAreTruncatedCoefficients) {
    EXPECT_EQ(tap(257), 131);
    EXPECT_EQ(tap(-148), -75);
    EXPECT_EQ(tap(-291), -148);
    EXPECT_EQ(tap(439), 224);
    EXPECT_EQ(yuvconv::y_taps.on_r + yuvconv::y_taps.on_g + yuvconv::y_taps.on_b, 439);
    EXPECT_EQ(yuvconv::u_taps.on_r + yuvconv::u_taps.on_g + yuvconv::u_taps.on_b, 1);
    EXPECT_EQ(yuvconv::v_taps.on_r + yuvconv::v_taps.on_g + yuvconv::v_taps.on_b, 0);
}

TEST(Conversion, EveryTripleMatchesTheReferenceAndStaysInRange) {
    int min_y = 255, max_y = 0, min_u = 255, max_u = 0, min_v = 255, max_v = 0;
    int mismatches = 0;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const auto r8 = static_cast<std::uint8_t>(r), g8 = static_cast<std::uint8_t>(g),
                           b8 = static_cast<std::uint8_t>(b);
                const int y = y_conv(r8, g8, b8), u = u_conv(r8, g8, b8), v = v_conv(r8, g8, b8);
                const int ry = reference_y(r, g, b), ru = reference_u(r, g, b),
                          rv = reference_v(r, g, b);
                if (y != ry || u != ru || v != rv) {
                    if (++mismatches <= 10)
                        ADD_FAILURE() << "rgb " << r << ',' << g << ',' << b << ": got " << y
                                      << ',' << u << ',' << v << " want " << ry << ',' << ru
                                      << ',' << rv;
                }
                min_y = std::min(min_y, y), max_y = std::max(max_y, y);
                min_u = std::min(min_u, u), max_u = std::max(max_u, u);
                min_v = std::min(min_v, v), max_v = std::max(max_v, v);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The unlimited reference agrees everywhere, so these ranges are reached
    // without the limits taking effect.
    EXPECT_EQ(min_y, 16);
    EXPECT_EQ(max_y, 235);
    EXPECT_EQ(min_u, 17);
    EXPECT_EQ(max_u, 240);
    EXPECT_EQ(min_v, 16);
    EXPECT_EQ(max_v, 240);
}

TEST(Conversion, ExtremesAreWhereExpected) {
    EXPECT_EQ(u_conv(255, 255, 0), 17);
    EXPECT_EQ(v_conv(0, 255, 255), 16);
    for (int grey = 0; grey < 256; ++grey) {
        const auto c = static_cast<std::uint8_t>(grey);
        EXPECT_EQ(u_conv(c, c, c), 128) << grey;
        EXPECT_EQ(v_conv(c, c, c), 128) << grey;
    }
}

TEST(Conversion, LimitsClampValuesOutsideTheRow) {
    // Rows with other taps reach values that the real ones never do.
    constexpr yuvconv::tap_row high{512, 0, 0, 16, 16, 235};
    constexpr yuvconv::tap_row low{-512, 0, 0, 128, 16, 240};
    EXPECT_EQ(yuvconv::apply_taps(high, 255, 0, 0), 235);
    EXPECT_EQ(yuvconv::apply_taps(low, 255, 0, 0), 16);
}

TEST(Conversion, TapListing) {
    testing::internal::CaptureStdout();
    tap_test();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "----------------------------\n"
              "test start\n"
              "TAP(0.257) = 83\n"
              "TAP(0.504) = 102\n"
              "TAP(0.098) = 32\n"
              "TAP(-0.148) = 4b\n"
              "TAP(-0.291) = 94\n"
              "TAP(0.439) = e0\n"
              "TAP(-0.368) = bc\n"
              "TAP(-0.071) = 24\n"
              "test end\n"
              "----------------------------\n");
}

}  // namespace
