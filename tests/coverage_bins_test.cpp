// The coverage bins against their definitions written again (gen_bin_model.h):
// which bins can be hit at all, decided over all 2^24 triples; the fast
// counter and the generic predicate on every triple and on every flag class.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "colour_list.h"
#include "coverage_bins.h"
#include "gen_bin_model.h"

namespace {

using namespace yuvconv;
using namespace yuvconv::coverage;
using yuvconv::testing_support::bin_model;

TEST(CoverageBins, TableNamesAreTheDefinedOnesInOrder) {
    const bin_model& model = bin_model::get();
    ASSERT_EQ(model.names().size(), bin_count);
    std::set<std::string> seen;
    for (std::size_t i = 0; i < bin_count; ++i) {
        EXPECT_EQ(bins()[i].name, model.names()[i]) << i;
        EXPECT_TRUE(seen.insert(bins()[i].name).second) << "twice: " << bins()[i].name;
        EXPECT_NE(std::string(bins()[i].description), "");
    }
}

// Reachability as the program works it out (from the set of sums the taps
// reach) against a count over every triple.
TEST(CoverageBins, ReachableBinsAreThoseSomeTripleHits) {
    const bin_model& model = bin_model::get();
    std::vector<std::string> unreachable;
    for (std::size_t i = 0; i < bin_count; ++i) {
        EXPECT_EQ(reachable_bins()[i], model.reachable()[i]) << model.names()[i];
        if (!model.reachable()[i]) unreachable.push_back(model.names()[i]);
    }
    // What the counts come to: Y's sum is never negative, V's taps are all
    // multiples of four.
    EXPECT_EQ(unreachable, (std::vector<std::string>{"y_sum_negative", "y_tie_negative", "v_below_half",
                                                      "v_above_half"}));
    EXPECT_EQ(model.min_output(0), 16);
    EXPECT_EQ(model.max_output(0), 235);
    EXPECT_EQ(model.min_output(1), 17);
    EXPECT_EQ(model.max_output(1), 240);
    EXPECT_EQ(model.min_output(2), 16);
    EXPECT_EQ(model.max_output(2), 240);
    EXPECT_EQ(model.min_sum(1), -223 * 255);
}

TEST(CoverageBins, SumRangeAndReachedSumsAreTheTriplesOwn) {
    const bin_model& model = bin_model::get();
    for (int k = 0; k < 3; ++k) {
        const reached_sums sums(*rows[k]);
        EXPECT_EQ(sums.low(), model.min_sum(k));
        EXPECT_EQ(sums.high(), model.max_sum(k));
        std::vector<bool> seen(static_cast<std::size_t>(sums.high() - sums.low() + 1));
        for (int r = 0; r < 256; ++r)
            for (int g = 0; g < 256; ++g)
                for (int b = 0; b < 256; ++b) seen[static_cast<std::size_t>(bin_model::sum(k, r, g, b) - sums.low())] = true;
        for (std::int32_t s = sums.low() - 3; s <= sums.high() + 3; ++s) {
            const bool expected = s >= sums.low() && s <= sums.high() && seen[static_cast<std::size_t>(s - sums.low())];
            ASSERT_EQ(sums.has(s), expected) << "row " << k << " sum " << s;
        }
    }
}

// Each way of counting that this processor runs.
std::vector<bin_counter::kernel> kernels() {
    std::vector<bin_counter::kernel> k;
    for (const auto each : {bin_counter::kernel::portable, bin_counter::kernel::avx2})
        if (bin_counter::supported(each)) k.push_back(each);
    return k;
}

TEST(CoverageBins, CounterOnEveryTripleMatchesTheModel) {
    const bin_model& model = bin_model::get();
    EXPECT_TRUE(bin_counter::supported(bin_counter::kernel::portable));
    for (const bin_counter::kernel kernel : kernels()) {
        SCOPED_TRACE(static_cast<int>(kernel));
        bin_counter counter;
        std::vector<entry_record> run(256);
        for (unsigned r = 0; r < 256; ++r)
            for (unsigned g = 0; g < 256; ++g) {
                for (unsigned b = 0; b < 256; ++b) run[b].slots[0] = 1, run[b].slots[1] = r, run[b].slots[2] = g, run[b].slots[3] = b;
                counter.add(kernel, run.data(), run.size());
            }
        const bin_counts counts = counter.counts();
        EXPECT_EQ(counts.entries, 1u << 24);
        EXPECT_EQ(counts.converted, 1u << 24);
        for (std::size_t i = 0; i < bin_count; ++i) EXPECT_EQ(counts.hits[i], model.exhaustive()[i]) << model.names()[i];
    }
}

// Entries of every flag class, with higher bits in R, G and B too (only the
// low bytes count), against the model, by the counter and by entry_in_bin.
TEST(CoverageBins, CounterAndPredicateMatchTheModelOnRandomEntries) {
    const bin_model& model = bin_model::get();
    std::mt19937_64 rng(24);
    const std::uint32_t flags[] = {0, 1, 2, 0xff, 0x100, 0x200, 0x101, 0xffffff00, 0xffffffff, 0x80};
    std::vector<entry_record> entries(200000);
    bin_model::counts expected{};
    for (std::size_t n = 0; n < entries.size(); ++n) {
        entry_record& e = entries[n];
        const std::uint64_t z = rng();
        e.slots[0] = n % 3 ? flags[z % std::size(flags)] : static_cast<std::uint32_t>(z >> 32);
        e.slots[1] = static_cast<std::uint32_t>(z >> 8) & (n % 5 ? 0xff : 0xfff);
        e.slots[2] = static_cast<std::uint32_t>(z >> 16) & 0xff;
        e.slots[3] = static_cast<std::uint32_t>(z >> 24) & 0xff;
        // Corners and the grey axis now and then.
        if (n % 7 == 0) e.slots[2] = e.slots[3] = e.slots[1] & 0xff;
        if (n % 11 == 0) e.slots[1] = z & 1 ? 255 : 0, e.slots[2] = z & 2 ? 255 : 0, e.slots[3] = z & 4 ? 255 : 0;
        bin_model::counts one{};
        const int r = e.slots[1] & 0xff, g = e.slots[2] & 0xff, b = e.slots[3] & 0xff;
        model.count(e.slots[0], r, g, b, one);
        for (std::size_t i = 0; i < bin_count; ++i) {
            expected[i] += one[i];
            ASSERT_EQ(entry_in_bin(static_cast<bin_id>(i), e.slots[0], static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                   static_cast<std::uint8_t>(b)),
                      one[i] != 0)
                << model.names()[i] << " flag " << e.slots[0] << " " << r << "," << g << "," << b;
        }
    }
    for (const bin_counter::kernel kernel : kernels()) {
        SCOPED_TRACE(static_cast<int>(kernel));
        bin_counter counter;
        // In runs of every length, as the entry stream hands them over.
        for (std::size_t at = 0, len = 1; at < entries.size(); at += len, len = len % 1500 + 1)
            counter.add(kernel, entries.data() + at, std::min(len, entries.size() - at));
        const bin_counts counts = counter.counts();
        EXPECT_EQ(counts.entries, entries.size());
        for (std::size_t i = 0; i < bin_count; ++i) EXPECT_EQ(counts.hits[i], expected[i]) << model.names()[i];
    }
}

// Short runs, and counts taken between them: what a run leaves of a step of
// eight waits for the next, yet every count so far includes it, and taking
// the counts changes nothing. Each kernel against the portable one.
TEST(CoverageBins, CountsBetweenShortRunsIncludeEveryEntrySoFar) {
    std::mt19937_64 rng(8);
    std::vector<entry_record> entries(6000);
    for (entry_record& e : entries) {
        const std::uint64_t z = rng();
        e.slots[0] = z % 5 ? 1 : static_cast<std::uint32_t>(z >> 40) & 0x1ff;
        e.slots[1] = z >> 8 & 0xff, e.slots[2] = z >> 16 & 0xff, e.slots[3] = z >> 24 & 0xff;
        if (z % 13 == 0) e.slots[1] = e.slots[2] = e.slots[3] = z & 1 ? 0xff : 0;
    }
    for (const bin_counter::kernel kernel : kernels()) {
        SCOPED_TRACE(static_cast<int>(kernel));
        bin_counter counter, each_alone;
        for (std::size_t at = 0, len = 1; at < entries.size(); at += len, len = len % 21 + 1) {
            const std::size_t n = std::min(len, entries.size() - at);
            counter.add(kernel, entries.data() + at, n);
            for (std::size_t i = 0; i < n; ++i) each_alone.add(bin_counter::kernel::portable, entries.data() + at + i, 1);
            const bin_counts got = counter.counts(), expected = each_alone.counts();
            ASSERT_EQ(got.entries, at + n);
            ASSERT_EQ(got.converted, expected.converted);
            for (std::size_t i = 0; i < bin_count; ++i) ASSERT_EQ(got.hits[i], expected.hits[i]) << bins()[i].name << " after " << at + n;
        }
    }
}

}  // namespace
