// The coverage bins of the conversion: the places of the arithmetic where
// conversion hardware breaks (exact halves, negative sums, the largest sums,
// the output extremes, the flag's decoding), each a pure predicate over an
// entry or a row's weighted sum, all derived from the tap table.
#ifndef YUVCONV_COVERAGE_BINS_H
#define YUVCONV_COVERAGE_BINS_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "colour_conversion.h"
#include "entry_record.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define YUVCONV_COUNTER_AVX2 1
#endif

namespace yuvconv::coverage {

// ---- The rows and their sums ----------------------------------------------

inline constexpr std::size_t row_count = 3;
inline constexpr const tap_row* rows[row_count] = {&y_taps, &u_taps, &v_taps};
inline constexpr const char* row_names[row_count] = {"y", "u", "v"};

// Step 1 of the conversion: the weighted sum s, whose rounding, offset and
// limits give the component.
constexpr std::int32_t weighted_sum(const tap_row& row, std::uint8_t r, std::uint8_t g,
                                    std::uint8_t b) {
    return row.on_r * r + row.on_g * g + row.on_b * b;
}

// The component that a sum gives (steps 2 to 5), exactly as apply_taps.
constexpr std::int32_t output_of_sum(const tap_row& row, std::int32_t s) {
    std::int32_t value = round_q9(s) + row.offset;
    if (value > row.high) value = row.high;
    if (value < row.low) value = row.low;
    return value;
}

// The smallest and the largest sum over all triples. The sum is linear in R,
// G and B, so both lie at corners of the RGB cube, and are reached there.
struct sum_range {
    std::int32_t low, high;
};
constexpr sum_range sums_of(const tap_row& row) {
    sum_range range{INT32_MAX, INT32_MIN};
    for (int corner = 0; corner < 8; ++corner) {
        const std::int32_t s = weighted_sum(row, corner & 1 ? 255 : 0, corner & 2 ? 255 : 0,
                                            corner & 4 ? 255 : 0);
        if (s < range.low) range.low = s;
        if (s > range.high) range.high = s;
    }
    return range;
}

// The fraction of s / 512 in 512ths, 0 to 511, for negative sums as well
// (-256, which is -0.5, has the fraction 256: a tie).
constexpr std::int32_t fraction_of(std::int32_t s) { return s & 511; }

// ---- The bins --------------------------------------------------------------

// What a sum bin asks of a row's sum s (converted entries only).
enum class sum_test : std::uint8_t {
    negative,       // s < 0
    zero,           // s == 0
    positive,       // s > 0
    tie_positive,   // s > 0, fraction exactly 1/2: rounds up
    tie_negative,   // s < 0, fraction exactly 1/2: rounds up, toward zero
    below_half,     // fraction 255/512: rounds down
    above_half,     // fraction 257/512: rounds up
    sum_min,        // the smallest sum that occurs
    sum_max,        // the largest sum that occurs
    output_min,     // the smallest component that occurs
    output_max,     // the largest component that occurs
};
inline constexpr std::size_t sum_test_count = 11;

constexpr bool sum_test_holds(sum_test test, const tap_row& row, std::int32_t s) {
    switch (test) {
    case sum_test::negative: return s < 0;
    case sum_test::zero: return s == 0;
    case sum_test::positive: return s > 0;
    case sum_test::tie_positive: return s > 0 && fraction_of(s) == 256;
    case sum_test::tie_negative: return s < 0 && fraction_of(s) == 256;
    case sum_test::below_half: return fraction_of(s) == 255;
    case sum_test::above_half: return fraction_of(s) == 257;
    case sum_test::sum_min: return s == sums_of(row).low;
    case sum_test::sum_max: return s == sums_of(row).high;
    case sum_test::output_min: return output_of_sum(row, s) == output_of_sum(row, sums_of(row).low);
    case sum_test::output_max: return output_of_sum(row, s) == output_of_sum(row, sums_of(row).high);
    }
    return false;
}

// Every bin, in the order of the coverage table. The flag bins look at the
// whole flag slot (32 bits); all others count converted entries (the flag's
// low byte not zero) and look at the low bytes of R, G and B.
enum bin_id : std::uint8_t {
    pass_through,            // flag 0
    pass_through_high_bits,  // low byte 0, higher bits set (100, 200, ...)
    converted_flag_1,        // flag exactly 1
    converted_other_flag,    // low byte not 0, flag not 1 (2 to ff, or higher bits)
    corner_first,            // corner_black: the eight corners of the cube,
    grey_axis = corner_first + 8,  // R = G = B
    sum_first,               // y_sum_negative: each row's sum tests, row by row
    bin_count = sum_first + row_count * sum_test_count,
};

enum class bin_kind : std::uint8_t { flag, corner, grey, sum };

struct coverage_bin {
    const char* name;
    const char* description;
    bin_kind kind;
    std::uint8_t row;    // sum bins: 0 for Y, 1 for U, 2 for V
    sum_test test;       // sum bins
    std::uint8_t corner; // corner bins: bit 0 R, bit 1 G, bit 2 B at 255
};

// The corners by name, in the order of their index (bit 0 R, bit 1 G, bit 2 B).
inline constexpr const char* corner_names[8] = {"black", "red",  "green", "yellow",
                                                "blue",  "magenta", "cyan", "white"};

inline constexpr const char* sum_test_names[sum_test_count] = {
    "sum_negative", "sum_zero",   "sum_positive", "tie_positive", "tie_negative", "below_half",
    "above_half",   "sum_min",    "sum_max",      "output_min",   "output_max"};

inline constexpr const char* sum_test_descriptions[sum_test_count] = {
    "weighted sum s < 0",
    "weighted sum s = 0",
    "weighted sum s > 0",
    "s > 0 and s/512 ends in exactly one half (rounds up)",
    "s < 0 and s/512 ends in exactly one half (rounds up, toward zero)",
    "s/512 ends in 255/512, one below a half (rounds down)",
    "s/512 ends in 257/512, one above a half (rounds up)",
    "s at the smallest sum that occurs",
    "s at the largest sum that occurs",
    "the component at its smallest value that occurs",
    "the component at its largest value that occurs"};

// The table of every bin, in bin_id order. A sum bin is named by its row
// and its test: y_sum_negative, u_tie_negative, v_output_max.
const std::array<coverage_bin, bin_count>& bins();

// The bin a sum test of a row is.
constexpr bin_id sum_bin(std::size_t row, sum_test test) {
    return static_cast<bin_id>(sum_first + row * sum_test_count + static_cast<std::size_t>(test));
}

// The generic predicate: whether an entry (the whole record after its data
// line) falls in a bin. The authority for the bins' meaning; the counter
// below is tested against it.
bool entry_in_bin(bin_id bin, std::uint32_t flag, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Whether some entry can fall in each bin. The flag, corner and grey bins
// always can; a sum bin can when some triple's sum passes its test. Decided
// from the set of sums that the row's taps reach over all triples, worked
// out on first use (about a millisecond); the test suite checks it against
// all 2^24 triples.
const std::array<bool, bin_count>& reachable_bins();

// The sums that a row reaches, as a bit set from sums_of(row).low: whether
// sum s occurs is bit s - low.
class reached_sums {
public:
    explicit reached_sums(const tap_row& row);
    bool has(std::int32_t s) const;
    std::int32_t low() const { return low_; }
    std::int32_t high() const { return high_; }

private:
    std::int32_t low_, high_;
    static constexpr std::size_t widest = [] {
        std::int32_t w = 0;
        for (const tap_row* row : rows) w = std::max(w, sums_of(*row).high - sums_of(*row).low);
        return static_cast<std::size_t>(w);
    }();
    std::array<std::uint64_t, widest / 64 + 1> words_{};
};

// ---- Counting ---------------------------------------------------------------

struct bin_counts {
    std::array<std::uint64_t, bin_count> hits{};
    std::uint64_t entries = 0;
    std::uint64_t converted = 0;
};

// Counts the bins of a stream of entries, a run at a time: the fast form of
// entry_in_bin over every bin. The converted entries' components are laid
// out side by side and each row's tests run over all of them in loops
// without a branch, which the compiler turns into vector code. Runs may be
// of any length: what a short run leaves of a step is held for the next.
class bin_counter {
public:
    void add(const entry_record* entries, std::size_t n);
    bin_counts counts() const;

    // The ways of counting, for the tests: the portable loops, and the AVX2
    // ones on x86-64 processors that have it. add() takes the best of them.
    enum class kernel : std::uint8_t { portable, avx2 };
    static bool supported(kernel k);
    void add(kernel k, const entry_record* entries, std::size_t n);

    // Per row: s < 0, s == 0, s at its minimum, at its maximum, the component
    // at its minimum, at its maximum, fraction 255, 256 (s >= 0), 256 (s <
    // 0), 257.
    static constexpr std::size_t row_tallies = 10;

private:
    void add_portable(const entry_record* entries, std::size_t n);  // n up to 1024
    void add_avx2(const entry_record* entries, std::size_t n);      // n up to 1024, a multiple of 8
    void fold_lanes();
    bin_counts own_counts() const;  // the totals alone

    // The AVX2 kernel's common tallies stay in lanes from run to run (flag
    // 0, flag 1, low byte 0, grey, each row's negative sums), folded into
    // the totals before a lane can overflow; the entries of a last step
    // short of eight wait for the next run. counts() takes both in.
    static constexpr std::size_t lane_tallies = 4 + row_count;
    std::uint32_t lanes_[lane_tallies][8] = {};
    std::uint64_t lane_steps_ = 0;  // steps of eight in lanes_
    entry_record held_[8];
    std::size_t held_count_ = 0;

    std::uint64_t pass_[2] = {};       // flag 0; only higher bits
    std::uint64_t converted_[2] = {};  // flag 1; another flag
    std::uint64_t corners_[8] = {};
    std::uint64_t grey_ = 0;
    std::uint64_t rows_[row_count][row_tallies] = {};
};

}  // namespace yuvconv::coverage

#endif  // YUVCONV_COVERAGE_BINS_H
