// Expected values for a test bench, from the installed conversion unit.
#include <yuvconv/colour_conversion.h>

#include <cstdio>

// The tap for 0.257 is 131, so the sum is 131 * 255 = 33405; rounding gives 65, and the offset of
// 16 makes 81, which is 0x51.
static_assert(y_conv(255, 0, 0) == 0x51, "usable at compile time");

int main() {
    struct { unsigned r, g, b, y, u, v; } const cases[] = {
        {255, 0, 0, 0x51, 0x5b, 0xf0},
        {0, 255, 0, 0x90, 0x36, 0x22},
        {0, 0, 255, 0x29, 0xf0, 0x6e},
        {128, 128, 128, 0x7e, 0x80, 0x80},
    };
    int failures = 0;
    for (const auto& c : cases) {
        const auto r = static_cast<std::uint8_t>(c.r), g = static_cast<std::uint8_t>(c.g),
                   b = static_cast<std::uint8_t>(c.b);
        if (y_conv(r, g, b) != c.y || u_conv(r, g, b) != c.u || v_conv(r, g, b) != c.v) ++failures;
    }
    tap_test();
    std::printf("%s\n", failures ? "MISMATCH" : "consumer ok");
    // A nonzero status is what tells the caller of a mismatch.
    return failures ? 1 : 0;
}
