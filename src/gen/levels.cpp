// The stimulus levels: every triple, the bins' corners, random triples, and
// ramps. Each is deterministic: the same options give the same bytes.
#include <algorithm>
#include <array>
#include <numeric>
#include <cstdio>
#include <string>
#include <vector>

#include "coverage_bins.h"
#include "gen/gen.h"

namespace yuvconv::gen {

namespace {

void heading(output_file& out, const char* level, const level_options& options, const char* what) {
    out.comment((std::string("yuvconv-gen ") + level + options.command_line + ": " + what).c_str());
    if (options.pass_through != 0)
        out.comment((std::to_string(options.pass_through) +
                     "% of the entries pass through: flag 0, or higher flag bits only")
                        .c_str());
}

constexpr std::size_t exhaustive_block = 256 * 11;  // one (R, G): 256 lines "1_rr_gg_bb\n"

}  // namespace

void write_exhaustive(output_file& out, const level_options& options) {
    heading(out, "exhaustive", options, "every RGB triple, flag 1, R, then G, then B from 00 to ff");
    if (options.pass_through != 0) {
        entry_writer w(out, options.pass_through);
        for (unsigned r = 0; r < 256 && !out.failed(); ++r)
            for (unsigned g = 0; g < 256; ++g)
                for (unsigned b = 0; b < 256; ++b)
                    w.converted(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                static_cast<std::uint8_t>(b));
        return;
    }
    // The 256 lines of one R and G differ in B alone: a block of them is
    // made once, its R and G digits set for each pair, and copied whole.
    char block[exhaustive_block];
    for (unsigned b = 0; b < 256; ++b)
        output_file::write_entry(block + 11 * b, 1, 0, 0, static_cast<std::uint8_t>(b));
    for (unsigned r = 0; r < 256 && !out.failed(); ++r) {
        for (unsigned g = 0; g < 256; ++g) {
            const char rr[2] = {output_digits[r >> 4], output_digits[r & 15]};
            const char gg[2] = {output_digits[g >> 4], output_digits[g & 15]};
            for (unsigned b = 0; b < 256; ++b) {
                char* line = block + 11 * b;
                line[2] = rr[0];
                line[3] = rr[1];
                line[5] = gg[0];
                line[6] = gg[1];
            }
            out.put(block, sizeof block);
        }
    }
}

void write_random(output_file& out, const level_options& options) {
    heading(out, "random", options, "uniform triples from splitmix64");
    splitmix64 rng(options.seed);
    for (std::uint64_t i = 0; i < options.count; ++i) {
        // Bits 0 to 23 give R, G and B; 24 to 31 the kind of a clear flag;
        // 32 to 63 whether the entry passes through.
        const std::uint64_t z = rng.next();
        std::uint32_t flag = 1;
        if (options.pass_through != 0 && (z >> 32) % 100 < options.pass_through)
            flag = (z >> 24 & 1) ? static_cast<std::uint32_t>(0x100 * (1 + (z >> 25 & 0x7f) % 15)) : 0;
        out.entry(flag, static_cast<std::uint8_t>(z), static_cast<std::uint8_t>(z >> 8),
                  static_cast<std::uint8_t>(z >> 16));
        if (i % 4096 == 0 && out.failed()) return;
    }
}

void write_ramps(output_file& out, const level_options& options) {
    heading(out, "ramps", options, "the grey axis, and each component from 00 to ff with the others at 00 and at ff");
    entry_writer w(out, options.pass_through);
    out.comment("grey axis: R = G = B from 00 to ff");
    for (unsigned v = 0; v < 256; ++v) {
        const auto c = static_cast<std::uint8_t>(v);
        w.converted(c, c, c);
    }
    static const char* const names[3] = {"R", "G", "B"};
    static const char* const others[3] = {"G and B", "R and B", "R and G"};
    for (unsigned channel = 0; channel < 3; ++channel)
        for (const unsigned rest : {0u, 255u}) {
            out.comment((std::string(names[channel]) + " from 00 to ff, " + others[channel] +
                         (rest ? " at ff" : " at 00"))
                            .c_str());
            for (unsigned v = 0; v < 256; ++v) {
                std::uint8_t t[3] = {static_cast<std::uint8_t>(rest), static_cast<std::uint8_t>(rest),
                                     static_cast<std::uint8_t>(rest)};
                t[channel] = static_cast<std::uint8_t>(v);
                w.converted(t[0], t[1], t[2]);
            }
        }
}

// ---- corners ---------------------------------------------------------------
//
// Every reachable bin at least K times, in few entries: the cube's corners
// first (which hold every sum's and every component's extremes), then, bin
// by bin, the triple among a bin's candidates that most bins still short of
// K fall in, until the bin has K. A bin's candidates come from sums spread
// over its range, each sum's triples found by solving for B.

namespace {

using namespace coverage;

struct triple {
    std::uint8_t r, g, b;
    bool operator==(const triple&) const = default;
};

// Some triple whose row sum is s, if any: of all (R, G) whose B solves it,
// the one `pick` selects (modulo their number), for variety.
bool triple_of_sum(const tap_row& row, std::int32_t s, std::uint64_t pick, triple& found) {
    std::vector<triple> all;
    for (std::int32_t r = 0; r < 256; ++r)
        for (std::int32_t g = 0; g < 256; ++g) {
            const std::int32_t rest = s - row.on_r * r - row.on_g * g;
            if (rest % row.on_b != 0) continue;
            const std::int32_t b = rest / row.on_b;
            if (b >= 0 && b <= 255)
                all.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
        }
    if (all.empty()) return false;
    found = all[pick % all.size()];
    return true;
}

// Up to `most` distinct triples in a sum bin, from as many distinct sums,
// walked across the bin's range by a stride that visits every sum once.
std::vector<triple> candidates(std::size_t row_index, sum_test test, std::size_t most) {
    const tap_row& row = *rows[row_index];
    const reached_sums sums(row);
    const auto width = static_cast<std::uint64_t>(sums.high() - sums.low()) + 1;
    // A stride near the golden section of the width, prime to it.
    std::uint64_t stride = width * 618 / 1000 | 1;
    while (std::gcd(stride, width) != 1) stride += 2;
    std::vector<triple> found;
    std::uint64_t at = 0;
    for (std::uint64_t k = 0; k < width && found.size() < most; ++k, at = (at + stride) % width) {
        const std::int32_t s = sums.low() + static_cast<std::int32_t>(at);
        if (!sums.has(s) || !sum_test_holds(test, row, s)) continue;
        triple t;
        if (triple_of_sum(row, s, k * 0x9e3779b97f4a7c15 >> 40, t) &&
            std::find(found.begin(), found.end(), t) == found.end())
            found.push_back(t);
    }
    return found;
}

constexpr triple corner_triple(unsigned c) {
    return {static_cast<std::uint8_t>(c & 1 ? 255 : 0), static_cast<std::uint8_t>(c & 2 ? 255 : 0),
            static_cast<std::uint8_t>(c & 4 ? 255 : 0)};
}

// Flags other than 1 that convert, for the entries of converted_other_flag.
constexpr std::uint32_t other_flags[] = {2, 0x80, 0xff, 0x101, 0x1ff, 0x3, 0x7f, 0xf01};

// A triple for the flag sections, the n-th of a fixed walk.
constexpr triple walk_triple(unsigned n) {
    return {static_cast<std::uint8_t>(n * 73 + 17), static_cast<std::uint8_t>(n * 151 + 90),
            static_cast<std::uint8_t>(n * 29 + 200)};
}

}  // namespace

void write_corners(output_file& out, const level_options& options) {
    const unsigned k = options.per_bin;
    const std::string what = "every reachable bin of the arithmetic at least " + std::to_string(k) + " times";
    heading(out, "corners", options, what.c_str());
    entry_writer w(out, options.pass_through);
    const auto& reachable = reachable_bins();
    std::array<std::uint64_t, bin_count> hits{};
    const auto count = [&](const triple& t, std::uint32_t flag) {
        for (std::size_t bin = 0; bin < bin_count; ++bin)
            hits[bin] += entry_in_bin(static_cast<bin_id>(bin), flag, t.r, t.g, t.b);
    };
    const auto emit = [&](const triple& t, std::uint32_t flag) {
        w.converted(t.r, t.g, t.b, flag);
        count(t, flag);
    };

    for (unsigned c = 0; c < 8; ++c) {
        out.comment((std::string("corner_") + corner_names[c]).c_str());
        for (unsigned i = 0; i < k; ++i) emit(corner_triple(c), 1);
    }
    out.comment("converted_other_flag: flags 2 to ff, and with higher bits set");
    for (unsigned i = 0; i < k; ++i) emit(walk_triple(i), other_flags[i % std::size(other_flags)]);

    // Grey triples spread along the axis, should the corners not do.
    if (reachable[grey_axis] && hits[grey_axis] < k) {
        out.comment("grey_axis");
        for (unsigned i = 0; hits[grey_axis] < k; ++i) {
            const auto v = static_cast<std::uint8_t>(0x11 * (i % 15 + 1));
            emit({v, v, v}, 1);
        }
    }

    const auto short_of = [&](const triple& t) {
        unsigned n = 0;
        for (std::size_t bin = 0; bin < bin_count; ++bin)
            n += reachable[bin] && hits[bin] < k && entry_in_bin(static_cast<bin_id>(bin), 1, t.r, t.g, t.b);
        return n;
    };
    for (std::size_t row = 0; row < row_count; ++row)
        for (std::size_t i = 0; i < sum_test_count; ++i) {
            const auto test = static_cast<sum_test>(i);
            const bin_id bin = sum_bin(row, test);
            if (!reachable[bin] || hits[bin] >= k) continue;
            out.comment(bins()[bin].name);
            std::vector<triple> pool = candidates(row, test, std::min<std::size_t>(4 * k + 8, 64));
            std::vector<bool> used(pool.size(), false);
            while (hits[bin] < k && !pool.empty()) {
                // The best unused candidate; once all are used, they again.
                std::size_t best = pool.size();
                unsigned best_score = 0;
                for (std::size_t j = 0; j < pool.size(); ++j) {
                    if (used[j]) continue;
                    const unsigned score = short_of(pool[j]);
                    if (best == pool.size() || score > best_score) best = j, best_score = score;
                }
                if (best == pool.size()) {
                    used.assign(pool.size(), false);
                    continue;
                }
                used[best] = true;
                emit(pool[best], 1);
            }
        }

    out.comment("pass_through: flag 0");
    for (unsigned i = 0; i < k; ++i) {
        const triple t = walk_triple(i + 100);
        out.entry(0, t.r, t.g, t.b);
    }
    out.comment("pass_through_high_bits: flag's low byte 0, higher bits set");
    for (unsigned i = 0; i < k; ++i) {
        const triple t = walk_triple(i + 200);
        out.entry(0x100 * (1 + i % 15), t.r, t.g, t.b);
    }
}

}  // namespace yuvconv::gen
