// The bins, their reachability, and the counter: loops for every target, and
// beside them AVX2 ones (x86-64), which count entries in about 1.5 ns each
// against 2.6 to 2.8 for the same loops built for AVX2 by the compiler (3.7
// to 4.6 for the baseline build; medians, entries in the cache).
#include "coverage_bins.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "colour_list.h"

#ifdef YUVCONV_COUNTER_AVX2
#include <immintrin.h>
#endif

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

// The sum bins of one row that some sum passes: every test on every sum in
// one pass, the row and each test a constant, so that the tests' extremes
// are worked out when built and no test is chosen at run time (about
// 1.5 ms a start where a scan per test took 2.5).
template <std::size_t row>
void reach_row(std::array<bool, bin_count>& r) {
    constexpr const tap_row& taps = *rows[row];
    const reached_sums sums(taps);
    bool any[sum_test_count] = {};
    [&]<std::size_t... k>(std::index_sequence<k...>) {
        for (std::int32_t s = sums.low(); s <= sums.high(); ++s) {
            const bool has = sums.has(s);
            ((any[k] |= has & sum_test_holds(static_cast<sum_test>(k), taps, s)), ...);
        }
    }(std::make_index_sequence<sum_test_count>{});
    for (std::size_t k = 0; k < sum_test_count; ++k) r[sum_bin(row, static_cast<sum_test>(k))] = any[k];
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

void bin_counter::add(const entry_record* entries, std::size_t n) {
    static const kernel best = supported(kernel::avx2) ? kernel::avx2 : kernel::portable;
    add(best, entries, n);
}

void bin_counter::add([[maybe_unused]] kernel k, const entry_record* entries, std::size_t n) {
    // Runs of at most `run` entries, so that 32-bit tallies cannot overflow.
    constexpr std::size_t run = 1024;
#ifdef YUVCONV_COUNTER_AVX2
    if (k == kernel::avx2) {
        if (held_count_ != 0) {
            const std::size_t take = std::min(n, 8 - held_count_);
            std::copy(entries, entries + take, held_ + held_count_);
            held_count_ += take;
            entries += take;
            n -= take;
            if (held_count_ < 8) return;
            add_avx2(held_, 8);
            held_count_ = 0;
        }
        for (; n >= 8; ) {
            const std::size_t m = std::min(n, run) / 8 * 8;
            add_avx2(entries, m);
            entries += m;
            n -= m;
        }
        std::copy(entries, entries + n, held_);
        held_count_ = n;
        return;
    }
#endif
    while (n != 0) {
        const std::size_t m = n < run ? n : run;
        add_portable(entries, m);
        entries += m;
        n -= m;
    }
}

void bin_counter::fold_lanes() {
    std::uint64_t total[lane_tallies] = {};
    for (std::size_t t = 0; t < lane_tallies; ++t)
        for (const std::uint32_t lane : lanes_[t]) total[t] += lane;
    const std::uint64_t zeros = total[0], ones = total[1], clears = total[2];
    pass_[0] += zeros;
    pass_[1] += clears - zeros;
    converted_[0] += ones;
    converted_[1] += lane_steps_ * 8 - clears - ones;
    grey_ += total[3];
    for (std::size_t row = 0; row < row_count; ++row) rows_[row][0] += total[4 + row];
    std::memset(lanes_, 0, sizeof lanes_);
    lane_steps_ = 0;
}

bool bin_counter::supported(kernel k) {
#ifdef YUVCONV_COUNTER_AVX2
    if (k == kernel::avx2) return __builtin_cpu_supports("avx2");
#endif
    return k == kernel::portable;
}

// The loops over up to 1024 entries, with no branch, which the compiler
// turns into vector code for the target it builds for.
void bin_counter::add_portable(const entry_record* entries, std::size_t m) {
    std::int32_t r[1024], g[1024], b[1024];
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
}

#ifdef YUVCONV_COUNTER_AVX2

namespace {

// The AVX2 counter: eight entries a step, their slots gathered by unpacking
// into a register each for flag, R, G and B, each row's sums from two
// pmaddwd on [R, G] and [B, 0] in 16-bit lanes. Only sum_negative is common
// among the sum bins that are tallied: the others and the corners are tested
// together, and the steps where some lane falls in one are noted and tallied
// in a second pass, which keeps the first free of calls and branches, its
// tallies and constants in registers.
[[gnu::target("avx2")]] inline __m256i load_lanes(const std::uint32_t (&lanes)[8]) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
}

// How many lanes of a mask are set.
[[gnu::target("avx2")]] inline unsigned lanes_set(__m256i mask) {
    return static_cast<unsigned>(std::popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)))));
}

// Each lane's low byte, or `instead` where `clear` is set.
[[gnu::target("avx2")]] inline __m256i low_byte_or(__m256i v, std::uint32_t instead, __m256i clear) {
    return _mm256_blendv_epi8(_mm256_and_si256(v, _mm256_set1_epi32(0xff)), _mm256_set1_epi32(static_cast<int>(instead)),
                              clear);
}

constexpr int tap_pair(std::int32_t low, std::int32_t high) {
    return static_cast<int>(static_cast<std::uint16_t>(low) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16);
}

// The pass-through lanes' triple is neither grey nor a corner, so that the
// grey and corner tests need not look at the flag.
static_assert(untallied.r != untallied.g && ((untallied.r + 1) | (untallied.g + 1) | (untallied.b + 1)) & 0xfe,
              "the pass-through triple must be neither grey nor a corner");

// Eight entries' slots, a register each (lanes hold entries 0 2 4 6 | 1 3 5
// 7), pass-through lanes' components replaced by the untallied triple, and
// R and G side by side in 16-bit halves.
struct eight_entries {
    __m256i flag, clear, r, g, b, rg;
};

[[gnu::target("avx2")]] inline eight_entries gather(const entry_record* entries) {
    static_assert(sizeof(entry_record) == 16 && flag_slot == 0 && r_slot == 1 && g_slot == 2 && b_slot == 3);
    const auto* at = reinterpret_cast<const __m256i*>(entries);
    const __m256i e01 = _mm256_loadu_si256(at), e23 = _mm256_loadu_si256(at + 1);
    const __m256i e45 = _mm256_loadu_si256(at + 2), e67 = _mm256_loadu_si256(at + 3);
    const __m256i fr0 = _mm256_unpacklo_epi32(e01, e23), fr1 = _mm256_unpacklo_epi32(e45, e67);
    const __m256i gb0 = _mm256_unpackhi_epi32(e01, e23), gb1 = _mm256_unpackhi_epi32(e45, e67);
    eight_entries e;
    e.flag = _mm256_unpacklo_epi64(fr0, fr1);
    e.clear = _mm256_cmpeq_epi32(_mm256_and_si256(e.flag, _mm256_set1_epi32(0xff)), _mm256_setzero_si256());
    e.r = low_byte_or(_mm256_unpackhi_epi64(fr0, fr1), untallied.r, e.clear);
    e.g = low_byte_or(_mm256_unpacklo_epi64(gb0, gb1), untallied.g, e.clear);
    e.b = low_byte_or(_mm256_unpackhi_epi64(gb0, gb1), untallied.b, e.clear);
    e.rg = _mm256_or_si256(e.r, _mm256_slli_epi32(e.g, 16));
    return e;
}

// The lanes at a corner: each component 0 or ff, so each plus one is 0 or 1
// (R and G in their halves of rg: neither carries into the other).
[[gnu::target("avx2")]] inline __m256i corner_lanes(const eight_entries& e) {
    const __m256i plus_one = _mm256_or_si256(_mm256_add_epi32(e.rg, _mm256_set1_epi32(0x10001)),
                                             _mm256_add_epi32(e.b, _mm256_set1_epi32(1)));
    return _mm256_cmpeq_epi32(_mm256_and_si256(plus_one, _mm256_set1_epi32(0xfe00fe)), _mm256_setzero_si256());
}

template <std::size_t row_index>
[[gnu::target("avx2")]] inline __m256i row_sums(const eight_entries& e) {
    constexpr const tap_row& taps = *rows[row_index];
    return _mm256_add_epi32(_mm256_madd_epi16(e.rg, _mm256_set1_epi32(tap_pair(taps.on_r, taps.on_g))),
                            _mm256_madd_epi16(e.b, _mm256_set1_epi32(tap_pair(taps.on_b, 0))));
}

// Whether a row's sums can be negative at all.
template <std::size_t row_index>
inline constexpr bool has_negative_sums = limits_of(*rows[row_index]).sum_min < 0;

template <std::size_t row_index>
[[gnu::target("avx2")]] inline __m256i negative_lanes(__m256i s) {
    if constexpr (has_negative_sums<row_index>) return _mm256_cmpgt_epi32(_mm256_setzero_si256(), s);
    return _mm256_setzero_si256();
}

// A row's sums beyond its output limits (which hold the extreme sums):
// s - out_min_below, unsigned, above the width of [out_min_below,
// out_max_from); compared signed with both sides moved by 2^31.
template <std::size_t row_index>
[[gnu::target("avx2")]] inline __m256i beyond_lanes(__m256i s) {
    constexpr row_limits limits = limits_of(*rows[row_index]);
    static_assert(limits.sum_min < limits.out_min_below && limits.out_min_below < limits.out_max_from &&
                  limits.out_max_from <= limits.sum_max);
    constexpr std::uint32_t width = static_cast<std::uint32_t>(limits.out_max_from - 1 - limits.out_min_below);
    const __m256i moved = _mm256_add_epi32(
        s, _mm256_set1_epi32(static_cast<int>(0x80000000u - static_cast<std::uint32_t>(limits.out_min_below))));
    return _mm256_cmpgt_epi32(moved, _mm256_set1_epi32(static_cast<int>(0x80000000u + width)));
}

// A row's (s - 255) mod 512: below 3 for a fraction of 255 to 257.
[[gnu::target("avx2")]] inline __m256i from_half(__m256i s) {
    return _mm256_and_si256(_mm256_sub_epi32(s, _mm256_set1_epi32(255)), _mm256_set1_epi32(511));
}

// Whether a row needs a test of zero sums of its own: not when zero lies
// below its output's limit.
template <std::size_t row_index>
inline constexpr bool tests_zero = limits_of(*rows[row_index]).out_min_below <= 0;

// The lanes where some row's sum falls in a tallied bin other than
// sum_negative: zero, beyond the output limits, or a fraction of 255 to 257.
// The rows' distances from a half meet in one unsigned minimum, their zero
// sums in another.
[[gnu::target("avx2")]] inline __m256i rare_lanes(const __m256i (&s)[row_count]) {
    static_assert(row_count == 3);
    const __m256i nearest = _mm256_min_epu32(_mm256_min_epu32(from_half(s[0]), from_half(s[1])), from_half(s[2]));
    const __m256i half = _mm256_cmpgt_epi32(_mm256_set1_epi32(3), nearest);
    const __m256i beyond = _mm256_or_si256(_mm256_or_si256(beyond_lanes<0>(s[0]), beyond_lanes<1>(s[1])), beyond_lanes<2>(s[2]));
    __m256i least = _mm256_set1_epi32(-1);
    if constexpr (tests_zero<0>) least = _mm256_min_epu32(least, s[0]);
    if constexpr (tests_zero<1>) least = _mm256_min_epu32(least, s[1]);
    if constexpr (tests_zero<2>) least = _mm256_min_epu32(least, s[2]);
    return _mm256_or_si256(_mm256_or_si256(half, beyond), _mm256_cmpeq_epi32(least, _mm256_setzero_si256()));
}

// Every tally of a row but sum_negative's, in the order of row_tallies.
template <std::size_t row_index>
[[gnu::target("avx2")]] inline void rare_tallies(__m256i s, std::uint64_t (&t)[bin_counter::row_tallies]) {
    constexpr row_limits limits = limits_of(*rows[row_index]);
    const __m256i negative = negative_lanes<row_index>(s);
    const __m256i f = _mm256_and_si256(s, _mm256_set1_epi32(511));
    const __m256i tie = _mm256_cmpeq_epi32(f, _mm256_set1_epi32(256));
    t[1] += lanes_set(_mm256_cmpeq_epi32(s, _mm256_setzero_si256()));
    t[2] += lanes_set(_mm256_cmpeq_epi32(s, _mm256_set1_epi32(limits.sum_min)));
    t[3] += lanes_set(_mm256_cmpeq_epi32(s, _mm256_set1_epi32(limits.sum_max)));
    t[4] += lanes_set(_mm256_cmpgt_epi32(_mm256_set1_epi32(limits.out_min_below), s));
    t[5] += lanes_set(_mm256_cmpgt_epi32(s, _mm256_set1_epi32(limits.out_max_from - 1)));
    t[6] += lanes_set(_mm256_cmpeq_epi32(f, _mm256_set1_epi32(255)));
    t[7] += lanes_set(_mm256_andnot_si256(negative, tie));
    t[8] += lanes_set(_mm256_and_si256(negative, tie));
    t[9] += lanes_set(_mm256_cmpeq_epi32(f, _mm256_set1_epi32(257)));
}

}  // namespace

[[gnu::target("avx2")]] void bin_counter::add_avx2(const entry_record* entries, std::size_t m) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    static_assert(row_count == 3 && lane_tallies == 7);
    __m256i flag_zero = load_lanes(lanes_[0]), flag_one = load_lanes(lanes_[1]), low_zero = load_lanes(lanes_[2]);
    __m256i grey = load_lanes(lanes_[3]);
    __m256i negatives[row_count] = {load_lanes(lanes_[4]), load_lanes(lanes_[5]), load_lanes(lanes_[6])};
    // The first pass: the common tallies, and where the rare steps are.
    std::uint16_t rare_steps[1024 / 8];
    std::size_t rares = 0;
    for (std::size_t i = 0; i + 8 <= m; i += 8) {
        const eight_entries e = gather(entries + i);
        flag_zero = _mm256_sub_epi32(flag_zero, _mm256_cmpeq_epi32(e.flag, zero));
        flag_one = _mm256_sub_epi32(flag_one, _mm256_cmpeq_epi32(e.flag, one));
        low_zero = _mm256_sub_epi32(low_zero, e.clear);
        grey = _mm256_sub_epi32(grey, _mm256_and_si256(_mm256_cmpeq_epi32(e.r, e.g), _mm256_cmpeq_epi32(e.g, e.b)));
        const __m256i s[row_count] = {row_sums<0>(e), row_sums<1>(e), row_sums<2>(e)};
        negatives[0] = _mm256_sub_epi32(negatives[0], negative_lanes<0>(s[0]));
        negatives[1] = _mm256_sub_epi32(negatives[1], negative_lanes<1>(s[1]));
        negatives[2] = _mm256_sub_epi32(negatives[2], negative_lanes<2>(s[2]));
        const __m256i rare = _mm256_or_si256(rare_lanes(s), corner_lanes(e));
        rare_steps[rares] = static_cast<std::uint16_t>(i);
        rares += !_mm256_testz_si256(rare, rare);
    }
    const __m256i kept[lane_tallies] = {flag_zero, flag_one, low_zero, grey, negatives[0], negatives[1], negatives[2]};
    for (std::size_t t = 0; t < lane_tallies; ++t) _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes_[t]), kept[t]);
    lane_steps_ += m / 8;
    if (lane_steps_ >= std::uint64_t{1} << 31) fold_lanes();
    // The second: the rare steps again, every tally.
    for (std::size_t k = 0; k < rares; ++k) {
        const eight_entries e = gather(entries + rare_steps[k]);
        rare_tallies<0>(row_sums<0>(e), rows_[0]);
        rare_tallies<1>(row_sums<1>(e), rows_[1]);
        rare_tallies<2>(row_sums<2>(e), rows_[2]);
        const __m256i corner = corner_lanes(e);
        if (!_mm256_testz_si256(corner, corner)) {
            alignas(32) std::uint32_t rs[8], gs[8], bs[8], is[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(rs), e.r);
            _mm256_store_si256(reinterpret_cast<__m256i*>(gs), e.g);
            _mm256_store_si256(reinterpret_cast<__m256i*>(bs), e.b);
            _mm256_store_si256(reinterpret_cast<__m256i*>(is), corner);
            for (unsigned j = 0; j < 8; ++j)
                if (is[j]) ++corners_[(rs[j] & 1) | (gs[j] & 1) << 1 | (bs[j] & 1) << 2];
        }
    }
}

#endif  // YUVCONV_COUNTER_AVX2

bin_counts bin_counter::counts() const {
    bin_counter all = *this;
    all.add_portable(all.held_, all.held_count_);
    all.fold_lanes();
    return all.own_counts();
}

bin_counts bin_counter::own_counts() const {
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
