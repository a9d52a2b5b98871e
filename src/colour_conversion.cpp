#include "colour_conversion.h"

#include <cstdio>

namespace {

// The sign of a negative coefficient stands in its label only: the listing
// shows the magnitude of the tap. 0.439 serves U from B and V from R with the
// same tap, so it is listed once.
struct tap_line {
    const char* label;
    std::int32_t tap;
};

constexpr std::int32_t magnitude(std::int32_t tap) { return tap < 0 ? -tap : tap; }

constexpr tap_line listing[] = {
    {"0.257", magnitude(yuvconv::y_taps.on_r)},
    {"0.504", magnitude(yuvconv::y_taps.on_g)},
    {"0.098", magnitude(yuvconv::y_taps.on_b)},
    {"-0.148", magnitude(yuvconv::u_taps.on_r)},
    {"-0.291", magnitude(yuvconv::u_taps.on_g)},
    {"0.439", magnitude(yuvconv::u_taps.on_b)},
    {"-0.368", magnitude(yuvconv::v_taps.on_g)},
    {"-0.071", magnitude(yuvconv::v_taps.on_b)},
};

static_assert(yuvconv::u_taps.on_b == yuvconv::v_taps.on_r,
              "0.439 has one tap, listed once");

}  // namespace

void tap_test() {
    std::fputs("----------------------------\n", stdout);
    std::fputs("test start\n", stdout);
    for (const tap_line& line : listing)
        std::printf("TAP(%s) = %x\n", line.label, static_cast<unsigned>(line.tap));
    std::fputs("test end\n", stdout);
    std::fputs("----------------------------\n", stdout);
}
