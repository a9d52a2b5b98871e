#include "coverage_bins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "colour_list.h"

namespace yuvconv::coverage {

namespace {

struct named_table {
    std::array<coverage_bin, bin_count> bins{};
    char names[bin_count][32]{};
};

named_table make_table() {
    named_table t;
    const auto set = [&](std::size_t i, const char* name, const char* description, bin_kind kind) {
        std::snprintf(t.names[i], sizeof t.names[i], "%s", name);
        t.bins[i].name = t.names[i];
        t.bins[i].description = description;
        t.bins[i].kind = kind;
    };
    set(pass_through, "pass_through", "flag 0: R, G and B pass through", bin_kind::flag);
    set(pass_through_high_bits, "pass_through_high_bits",
        "flag's low byte 0 with higher bits set (100, 200, ...): passes through", bin_kind::flag);
    set(converted_flag_1, "converted_flag_1", "flag 1: converted", bin_kind::flag);
    set(converted_other_flag, "converted_other_flag",
        "flag's low byte not 0 and flag not 1 (2 to ff, or higher bits set): converted",
        bin_kind::flag);
    static const char* const corner_descriptions[8] = {
        "converted (0, 0, 0)",   "converted (ff, 0, 0)",  "converted (0, ff, 0)",
        "converted (ff, ff, 0)", "converted (0, 0, ff)",  "converted (ff, 0, ff)",
        "converted (0, ff, ff)", "converted (ff, ff, ff)"};
    for (std::size_t c = 0; c < 8; ++c) {
        char name[32] = "corner_";
        std::strncat(name, corner_names[c], sizeof name - 8);
        set(corner_first + c, name, corner_descriptions[c], bin_kind::corner);
        t.bins[corner_first + c].corner = static_cast<std::uint8_t>(c);
    }
    set(grey_axis, "grey_axis", "converted with R = G = B", bin_kind::grey);
    for (std::size_t row = 0; row < row_count; ++row)
        for (std::size_t k = 0; k < sum_test_count; ++k) {
            const auto test = static_cast<sum_test>(k);
            char name[32];
            std::strcpy(name, row_names[row]);
            std::strcat(name, "_");
            std::strcat(name, sum_test_names[k]);
            const std::size_t i = sum_bin(row, test);
            set(i, name, sum_test_descriptions[k], bin_kind::sum);
            t.bins[i].row = static_cast<std::uint8_t>(row);
            t.bins[i].test = test;
        }
    return t;
}

// Each row's limits for the counter: the component is at its smallest for
// sums below out_min_below, at its largest from out_max_from on. The limits
// never take effect (checked below), so the component follows the rounded
// sum alone; the tests hold the counter to a model of the bins on every
// triple.
struct row_limits {
    std::int32_t sum_min, sum_max, out_min_below, out_max_from;
};
constexpr row_limits limits_of(const tap_row& row) {
    const sum_range range = sums_of(row);
    return {range.low, range.high, (round_q9(range.low) + 1) * 512 - 256, round_q9(range.high) * 512 - 256};
}
static_assert(limits_never_bind(y_taps) && limits_never_bind(u_taps) && limits_never_bind(v_taps),
              "the limits can take effect: the counter's output limits must follow them");

// The tallies of one row over n entries' components, side by side. Always
// inlined, so that it is built for the target of its caller.
template <std::size_t row_index>
[[gnu::always_inline]] inline void tally_row(const std::int32_t* r, const std::int32_t* g, const std::int32_t* b, std::size_t n,
               std::uint64_t (&tallies)[bin_counter::row_tallies]) {
    constexpr const tap_row& taps = *rows[row_index];
    constexpr row_limits limits = limits_of(taps);
    std::uint32_t negative = 0, zero = 0, at_min = 0, at_max = 0, out_min = 0, out_max = 0;
    std::uint32_t below = 0, tie = 0, tie_negative = 0, above = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t s = taps.on_r * r[i] + taps.on_g * g[i] + taps.on_b * b[i];
        const std::int32_t near = fraction_of(s) - 255;  // 0, 1, 2 for 255, 256, 257
        negative += s < 0;
        zero += s == 0;
        at_min += s == limits.sum_min;
        at_max += s == limits.sum_max;
        out_min += s < limits.out_min_below;
        out_max += s >= limits.out_max_from;
        below += near == 0;
        tie += near == 1;
        tie_negative += (near == 1) & (s < 0);
        above += near == 2;
    }
    const std::uint32_t found[bin_counter::row_tallies] = {negative, zero,  at_min,       at_max, out_min,
                                                           out_max,  below, tie - tie_negative, tie_negative, above};
    for (std::size_t k = 0; k < bin_counter::row_tallies; ++k) tallies[k] += found[k];
}

// A triple that no row's tallies take (its sums positive, not extreme, far
// from a half): the tally loops give it to pass-through entries, so that
// they need no test of the flag.
struct plain_triple {
    std::uint32_t r, g, b;
};
constexpr bool tallied(const plain_triple& t) {
    for (const tap_row* row : rows) {
        const row_limits limits = limits_of(*row);
        const std::int32_t s = row->on_r * static_cast<std::int32_t>(t.r) + row->on_g * static_cast<std::int32_t>(t.g) +
                               row->on_b * static_cast<std::int32_t>(t.b);
        const std::int32_t near = fraction_of(s) - 255;
        if (s <= 0 || s == limits.sum_min || s == limits.sum_max || s < limits.out_min_below ||
            s >= limits.out_max_from || (near >= 0 && near <= 2))
            return true;
    }
    return false;
}
constexpr plain_triple untallied = [] {
    for (std::uint32_t r = 128; r < 256; ++r)
        for (std::uint32_t b = 0; b < 128; ++b)
            if (!tallied({r, 0, b})) return plain_triple{r, 0, b};
    return plain_triple{256, 0, 0};
}();
static_assert(untallied.r < 256 && !tallied(untallied), "no triple escapes the tallies");

}  // namespace

const std::array<coverage_bin, bin_count>& bins() {
    static const named_table table = make_table();
    return table.bins;
}

bool entry_in_bin(bin_id bin, std::uint32_t flag, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const bool converted = (flag & 0xff) != 0;
    switch (bin) {
    case pass_through: return flag == 0;
    case pass_through_high_bits: return !converted && flag != 0;
    case converted_flag_1: return flag == 1;
    case converted_other_flag: return converted && flag != 1;
    default: break;
    }
    if (!converted) return false;
    if (bin == grey_axis) return r == g && g == b;
    if (bin >= corner_first && bin < corner_first + 8) {
        const unsigned c = bin - corner_first;
        return r == (c & 1 ? 255 : 0) && g == (c & 2 ? 255 : 0) && b == (c & 4 ? 255 : 0);
    }
    const coverage_bin& the_bin = bins()[bin];
    const tap_row& row = *rows[the_bin.row];
    return sum_test_holds(the_bin.test, row, weighted_sum(row, r, g, b));
}

namespace {

// dst |= src shifted up by `shift` bits.
void shift_or(std::vector<std::uint64_t>& dst, const std::vector<std::uint64_t>& src, std::size_t shift) {
    const std::size_t words = shift / 64, bits = shift % 64;
    for (std::size_t i = 0; i < src.size() && i + words < dst.size(); ++i) {
        if (!src[i]) continue;
        dst[i + words] |= src[i] << bits;
        if (bits && i + words + 1 < dst.size()) dst[i + words + 1] |= src[i] >> (64 - bits);
    }
}

}  // namespace

reached_sums::reached_sums(const tap_row& row) : low_(sums_of(row).low), high_(sums_of(row).high) {
    const std::size_t width = static_cast<std::size_t>(high_ - low_) + 1;
    std::vector<std::uint64_t> set(width / 64 + 1, 0);
    // The sums over R alone, then R and G, then all three: each channel
    // adds its tap times 0 to 255 to every sum so far. Bit k stands for the
    // sum base + k, base being the smallest sum so far. Taken from the
    // smallest, the channel adds |tap| times 0 to 255, which is the sum of
    // |tap| times some of 1, 2, 4, ... 128: eight shifts, not 256.
    set[0] = 1;
    for (const std::int32_t tap : {row.on_r, row.on_g, row.on_b}) {
        const auto step = static_cast<std::size_t>(tap < 0 ? -tap : tap);
        for (std::size_t bit = 1; bit < 256; bit <<= 1) {
            const std::vector<std::uint64_t> before = set;
            shift_or(set, before, step * bit);
        }
    }
    std::copy(set.begin(), set.end(), words_.begin());
}

bool reached_sums::has(std::int32_t s) const {
    if (s < low_ || s > high_) return false;
    const auto k = static_cast<std::size_t>(s - low_);
    return words_[k / 64] >> (k % 64) & 1;
}

namespace {

// The sum bins of one row that some sum passes. The row a constant, so that
// the tests' extremes are worked out once, when built.
template <std::size_t row>
void reach_row(std::array<bool, bin_count>& r) {
    constexpr const tap_row& taps = *rows[row];
    const reached_sums sums(taps);
    for (std::size_t k = 0; k < sum_test_count; ++k) {
        const auto test = static_cast<sum_test>(k);
        bool any = false;
        for (std::int32_t s = sums.low(); s <= sums.high() && !any; ++s)
            any = sums.has(s) && sum_test_holds(test, taps, s);
        r[sum_bin(row, test)] = any;
    }
}

}  // namespace

const std::array<bool, bin_count>& reachable_bins() {
    static const std::array<bool, bin_count> reachable = [] {
        std::array<bool, bin_count> r{};
        for (std::size_t i = 0; i < sum_first; ++i) r[i] = true;
        static_assert(row_count == 3);
        reach_row<0>(r);
        reach_row<1>(r);
        reach_row<2>(r);
        return r;
    }();
    return reachable;
}

// ---- The counter -----------------------------------------------------------

// On x86-64 the counter is built twice, for AVX2 (whose 32-bit vector
// multiplications the rows' sums want) and for the baseline, and the loader
// picks one: 2.2 against 3.6 ns an entry, measured on every triple.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones) && !defined(__clang__)
#define YUVCONV_COUNTER_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef YUVCONV_COUNTER_CLONES
#define YUVCONV_COUNTER_CLONES
#endif

YUVCONV_COUNTER_CLONES void bin_counter::add(const entry_record* entries, std::size_t n) {
    // Runs of at most `run` entries, so that 32-bit tallies cannot overflow.
    constexpr std::size_t run = 1024;
    std::int32_t r[run], g[run], b[run];
    while (n != 0) {
        const std::size_t m = n < run ? n : run;
        std::uint32_t pass[2] = {}, converted[2] = {}, grey = 0, corners = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const std::uint32_t flag = entries[i].slots[flag_slot];
            const bool set = (flag & 0xff) != 0;
            pass[0] += flag == 0;
            pass[1] += !set & (flag != 0);
            converted[0] += flag == 1;
            converted[1] += set & (flag != 1);
            // A pass-through entry takes the triple that no row tallies, by
            // a mask rather than a choice, which keeps the loop in vectors.
            const std::uint32_t keep = 0u - static_cast<std::uint32_t>(set);
            r[i] = static_cast<std::int32_t>((entries[i].slots[r_slot] & 0xff & keep) | (untallied.r & ~keep));
            g[i] = static_cast<std::int32_t>((entries[i].slots[g_slot] & 0xff & keep) | (untallied.g & ~keep));
            b[i] = static_cast<std::int32_t>((entries[i].slots[b_slot] & 0xff & keep) | (untallied.b & ~keep));
            grey += set & (r[i] == g[i]) & (g[i] == b[i]);
            // A corner has each component 0 or ff: each plus one is 0 or 1.
            corners += set & ((((r[i] + 1) | (g[i] + 1) | (b[i] + 1)) & 0xfe) == 0);
        }
        tally_row<0>(r, g, b, m, rows_[0]);
        tally_row<1>(r, g, b, m, rows_[1]);
        tally_row<2>(r, g, b, m, rows_[2]);
        if (corners != 0)
            for (std::size_t i = 0; i < m; ++i)
                if ((entries[i].slots[flag_slot] & 0xff) != 0 && (((r[i] + 1) | (g[i] + 1) | (b[i] + 1)) & 0xfe) == 0)
                    ++corners_[(r[i] & 1) | (g[i] & 1) << 1 | (b[i] & 1) << 2];
        pass_[0] += pass[0];
        pass_[1] += pass[1];
        converted_[0] += converted[0];
        converted_[1] += converted[1];
        grey_ += grey;
        entries += m;
        n -= m;
    }
}

bin_counts bin_counter::counts() const {
    bin_counts c;
    c.hits[pass_through] = pass_[0];
    c.hits[pass_through_high_bits] = pass_[1];
    c.hits[converted_flag_1] = converted_[0];
    c.hits[converted_other_flag] = converted_[1];
    c.converted = converted_[0] + converted_[1];
    c.entries = c.converted + pass_[0] + pass_[1];
    for (std::size_t k = 0; k < 8; ++k) c.hits[corner_first + k] = corners_[k];
    c.hits[grey_axis] = grey_;
    for (std::size_t row = 0; row < row_count; ++row) {
        const std::uint64_t* t = rows_[row];
        const auto set = [&](sum_test test, std::uint64_t n) { c.hits[sum_bin(row, test)] = n; };
        set(sum_test::negative, t[0]);
        set(sum_test::zero, t[1]);
        set(sum_test::positive, c.converted - t[0] - t[1]);
        set(sum_test::sum_min, t[2]);
        set(sum_test::sum_max, t[3]);
        set(sum_test::output_min, t[4]);
        set(sum_test::output_max, t[5]);
        set(sum_test::below_half, t[6]);
        set(sum_test::tie_positive, t[7]);
        set(sum_test::tie_negative, t[8]);
        set(sum_test::above_half, t[9]);
    }
    return c;
}

}  // namespace yuvconv::coverage
