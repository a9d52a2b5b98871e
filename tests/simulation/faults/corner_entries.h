// Stimulus entries that reach the corners of the conversion: the cube's edges,
// exact halves of every component's sum of either sign, negative sums, flags
// whose low byte is set with bit 0 clear, and pass-through entries whose
// components all differ. Tests only: the seeded-fault designs and the cause
// finder's tests run on it.
#ifndef YUVCONV_TESTS_CORNER_ENTRIES_H
#define YUVCONV_TESTS_CORNER_ENTRIES_H

#include <cstdint>
#include <vector>

#include "colour_conversion.h"

namespace yuvconv::testing_support {

struct stimulus_entry {
    std::uint32_t flag;
    std::uint8_t r, g, b;
};

inline std::int32_t tap_sum(const tap_row& row, int r, int g, int b) {
    return row.on_r * r + row.on_g * g + row.on_b * b;
}

// Flags of at most two digits, so that a testbench reading a word of 32 bits
// ({flag, r, g, b}) sees them whole.
inline std::vector<stimulus_entry> corner_entries() {
    std::vector<stimulus_entry> out;
    auto add = [&](std::uint32_t flag, int r, int g, int b) {
        out.push_back({flag, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                       static_cast<std::uint8_t>(b)});
    };
    const int edges[] = {0, 1, 127, 128, 254, 255};
    for (const std::uint32_t flag : {1u, 0u})
        for (int r : edges)
            for (int g : edges)
                for (int b : edges) add(flag, r, g, b);

    // Exact halves (the sum's low 9 bits are 256), positive and negative, for
    // each component, spread over the domain by a step prime to its size.
    const tap_row* rows[] = {&y_taps, &u_taps, &v_taps};
    for (const tap_row* row : rows)
        for (const bool negative : {false, true}) {
            int found = 0;
            for (std::uint32_t i = 0, rgb = 0; i < (1u << 24) && found < 24;
                 ++i, rgb = (rgb + 40503) & 0xffffff) {
                const int r = rgb >> 16, g = rgb >> 8 & 255, b = rgb & 255;
                const std::int32_t s = tap_sum(*row, r, g, b);
                if ((s & 511) == 256 && (s < 0) == negative) {
                    add(1, r, g, b);
                    ++found;
                }
            }
        }

    // Pseudo-random colours under flags of every kind.
    const std::uint32_t flags[] = {1, 1, 0, 1, 2, 1, 0x80, 1, 0xff, 0};
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 4000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const auto bits = static_cast<std::uint32_t>(state >> 40);
        add(flags[i % 10], bits & 255, bits >> 8 & 255, bits >> 16 & 255);
    }
    return out;
}

}  // namespace yuvconv::testing_support

#endif  // YUVCONV_TESTS_CORNER_ENTRIES_H
