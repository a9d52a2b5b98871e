// The cause finder: results made by each faulty variant are named as that
// variant and no other; random faults, mixtures within a component and
// unknown digits are named by none; the wording of its lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "check/causes.h"

namespace {

using yuvconv::conversion_variants;
using yuvconv::tap_row;
using yuvconv::yuv_value;
using yuvconv::check::cause_finder;
using yuvconv::check::observed_entry;

struct stimulus_entry {
    std::uint32_t flag;
    std::uint8_t r, g, b;
};

// Entries that reach the corners of the conversion: the cube's edges, exact
// halves of every component's sum of either sign, negative sums, flags whose
// low byte is set with bit 0 clear, pass-through entries whose components all
// differ, and flags that only the whole 32-bit slot shows.
std::vector<stimulus_entry> corner_entries() {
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
    for (const tap_row& row : {yuvconv::y_taps, yuvconv::u_taps, yuvconv::v_taps})
        for (const bool negative : {false, true}) {
            int found = 0;
            for (std::uint32_t i = 0, rgb = 0; i < (1u << 24) && found < 24;
                 ++i, rgb = (rgb + 40503) & 0xffffff) {
                const int r = rgb >> 16, g = rgb >> 8 & 255, b = rgb & 255;
                const std::int32_t s = row.on_r * r + row.on_g * g + row.on_b * b;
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
    for (const std::uint32_t flag : {0x100u, 0x101u, 0x80000000u, 0x200u})
        for (int i = 0; i < 8; ++i) add(flag, 37 * i, 90 + i, 200 - 9 * i);
    return out;
}

const std::vector<stimulus_entry>& stimulus() {
    static const std::vector<stimulus_entry> entries = corner_entries();
    return entries;
}

using design = std::function<yuv_value(const stimulus_entry&, std::size_t index)>;

cause_finder run(const design& d, const std::vector<stimulus_entry>& entries) {
    cause_finder finder;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const stimulus_entry& e = entries[i];
        const yuv_value got = d(e, i);
        finder.add({e.flag, e.r, e.g, e.b, {got[0], got[1], got[2]}, 7});
    }
    return finder;
}

yuv_value model(const stimulus_entry& e) { return yuvconv::model_entry(e.flag, e.r, e.g, e.b); }

std::string text(const cause_finder& f) {
    std::string s(f.format(nullptr, 0), '\0');
    EXPECT_EQ(f.format(s.data(), s.size()), s.size());
    return s;
}

std::string names(std::uint64_t bits) {
    std::string s;
    for (std::size_t i = 0; i < cause_finder::variant_count; ++i)
        if (bits >> i & 1) s += std::string(s.empty() ? "" : "; ") + conversion_variants[i].name;
    return s.empty() ? "none" : s;
}

// Pairs that no stimulus can tell apart in one component: Y sums are never
// negative, so halves toward zero go downward; a swap of R and B leaves the G
// of a passed-through entry, which is U, where it was.
struct alias {
    int component;
    const char* first;
    const char* second;
};
constexpr alias aliases[] = {
    {0, "halves rounded toward zero", "halves rounded downward"},
    {1, "R and B swapped (converted entries)", "R and B swapped (every entry)"},
};

std::string expected_names(const char* name, int c) {
    for (const alias& a : aliases)
        if (a.component == c && (name == std::string(a.first) || name == std::string(a.second)))
            return std::string(a.first) + "; " + a.second;
    return name;
}

TEST(CauseFinder, EachVariantIsNamedAsItselfAlone) {
    const std::vector<stimulus_entry>& entries = stimulus();
    for (std::size_t i = 0; i < cause_finder::variant_count; ++i) {
        const auto& variant = conversion_variants[i];
        const cause_finder f = run(
            [&](const stimulus_entry& e, std::size_t) { return variant.convert(e.flag, e.r, e.g, e.b); },
            entries);
        EXPECT_EQ(f.entries(), entries.size());
        int components_wrong = 0;
        for (int c = 0; c < 3; ++c) {
            if (!f.mismatches(c)) {
                EXPECT_EQ(f.explained_by(c), 0u);
                continue;
            }
            ++components_wrong;
            EXPECT_EQ(names(f.explained_by(c)), expected_names(variant.name, c))
                << "component " << "YUV"[c];
        }
        EXPECT_GT(components_wrong, 0) << variant.name << " is the model on the stimulus";
    }
}

TEST(CauseFinder, TheModelGivesNoLine) {
    const cause_finder f = run([](const stimulus_entry& e, std::size_t) { return model(e); },
                               stimulus());
    EXPECT_EQ(f.format(nullptr, 0), 0u);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(f.mismatches(c), 0u);
}

// One bit flipped on a few entries, in a random place each time: no fault of
// the arithmetic explains that.
TEST(CauseFinder, RandomSingleBitFaultsAreNamedByNone) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        std::uint64_t state = seed * 0x9e3779b97f4a7c15ull;
        auto next = [&] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<std::uint32_t>(state >> 33);
        };
        const cause_finder f = run(
            [&](const stimulus_entry& e, std::size_t) {
                yuv_value v = model(e);
                if (next() % 64 == 0) {
                    const std::uint32_t bit = next() % 24;
                    v[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
                }
                return v;
            },
            stimulus());
        for (int c = 0; c < 3; ++c) {
            ASSERT_GT(f.mismatches(c), 3u) << "seed " << seed;
            EXPECT_EQ(f.explained_by(c), 0u) << "seed " << seed << ", component " << "YUV"[c]
                                             << ": " << names(f.explained_by(c));
        }
        EXPECT_EQ(text(f).find("explained by"), std::string::npos) << text(f);
    }
}

std::size_t index_of(const char* name) {
    for (std::size_t i = 0; i < cause_finder::variant_count; ++i)
        if (std::string(conversion_variants[i].name) == name) return i;
    ADD_FAILURE() << name;
    return 0;
}

yuv_value by(const char* name, const stimulus_entry& e) {
    return conversion_variants[index_of(name)].convert(e.flag, e.r, e.g, e.b);
}

// Two faults in different components are each named there; two faults in one
// component, each on part of the entries, are named by neither.
TEST(CauseFinder, Mixtures) {
    const std::vector<stimulus_entry>& entries = stimulus();
    const cause_finder apart = run(
        [](const stimulus_entry& e, std::size_t) {
            const yuv_value floor = by("rounding omitted (floor)", e);
            const yuv_value bt709 = by("BT.709 coefficients", e);
            return yuv_value{floor[0], model(e)[1], bt709[2]};
        },
        entries);
    EXPECT_EQ(names(apart.explained_by(0)), "rounding omitted (floor)");
    EXPECT_EQ(apart.mismatches(1), 0u);
    EXPECT_EQ(names(apart.explained_by(2)), "BT.709 coefficients");

    const cause_finder together = run(
        [](const stimulus_entry& e, std::size_t i) {
            return i % 2 ? by("rounding omitted (floor)", e) : by("halves rounded to even", e);
        },
        entries);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(together.mismatches(c), 0u);
        EXPECT_EQ(together.explained_by(c), 0u) << names(together.explained_by(c));
    }

    // A fault of the design on top of a variant's: the variant no longer explains it.
    const cause_finder plus_one = run(
        [](const stimulus_entry& e, std::size_t i) {
            yuv_value v = by("U and V swapped (converted entries)", e);
            if (i == 1000) v[1] ^= 1;
            return v;
        },
        entries);
    EXPECT_EQ(plus_one.explained_by(1), 0u);
    EXPECT_EQ(names(plus_one.explained_by(2)), "U and V swapped (converted entries)");
}

TEST(CauseFinder, Lines) {
    // Several names, in table order.
    const std::vector<stimulus_entry>& entries = stimulus();
    const cause_finder halves = run(
        [](const stimulus_entry& e, std::size_t) { return by("halves rounded toward zero", e); },
        entries);
    const std::string tried = " (tried on " + std::to_string(entries.size()) + " entries)\n";
    EXPECT_EQ(text(halves),
              "Y: all " + std::to_string(halves.mismatches(0)) +
                  " mismatches are explained by: halves rounded toward zero; halves rounded "
                  "downward" + tried +
                  "U: all " + std::to_string(halves.mismatches(1)) +
                  " mismatches are explained by: halves rounded toward zero" + tried +
                  "V: all " + std::to_string(halves.mismatches(2)) +
                  " mismatches are explained by: halves rounded toward zero" + tried);

    // Flag 2 read as clear: red passed through, in all three components.
    cause_finder f;
    f.add({2, 255, 0, 0, {0xff, 0x00, 0x00}, 7});
    const std::string flag_line =
        ": the 1 mismatch is explained by: flag read from bit 0 alone; converted entries passed "
        "through (tried on 1 entry)\n";
    EXPECT_EQ(text(f), "Y" + flag_line + "U" + flag_line + "V" + flag_line);

    // V two less than the model's on red: no variant gives that.
    cause_finder g;
    g.add({0, 1, 2, 3, {1, 2, 3}, 7});
    g.add({1, 255, 0, 0, {0x51, 0x5b, 0xee}, 7});
    EXPECT_EQ(text(g),
              "V: no known fault explains the 1 mismatch (20 known faults tried on 2 entries)\n");
    g.add({1, 255, 0, 0, {0x51, 0x5b, 0xf0}, 3});  // V has an unknown digit
    EXPECT_EQ(text(g), "V: no known fault explains all 2 mismatches, 1 with unknown digits (20 "
                       "known faults tried on 3 entries)\n");
    EXPECT_EQ(g.unknown(2), 1u);
    EXPECT_EQ(g.unknown(1), 0u);
    EXPECT_EQ(g.explained_by(2), 0u);

    // As snprintf: the whole length, whatever fits.
    const std::string all = text(f);
    char small[10];
    EXPECT_EQ(f.format(small, sizeof small), all.size());
    EXPECT_EQ(std::string(small, sizeof small), all.substr(0, sizeof small));
    std::string u(cause_finder::max_line, '\0');
    u.resize(f.format_component(1, u.data(), u.size()));
    EXPECT_EQ(u, "U" + flag_line);
    EXPECT_EQ(g.format_component(0, u.data(), u.size()), 0u);
}

// Entries that the caller found right, given as such, leave the finder as
// add would.
TEST(CauseFinder, MatchingEntriesGivenAsSuch) {
    for (std::size_t i = 0; i < cause_finder::variant_count; ++i) {
        cause_finder all, some;
        for (const stimulus_entry& e : stimulus()) {
            const yuv_value v = conversion_variants[i].convert(e.flag, e.r, e.g, e.b);
            const observed_entry o{e.flag, e.r, e.g, e.b, {v[0], v[1], v[2]}, 7};
            all.add(o);
            if (v == model(e))
                some.add_matching(e.flag, e.r, e.g, e.b);
            else
                some.add(o);
        }
        EXPECT_EQ(text(some), text(all)) << conversion_variants[i].name;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(some.explained_by(c), all.explained_by(c));
    }
}

TEST(CauseFinder, OneVariantOnManyEntries) {
    cause_finder f;
    std::uint64_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const auto bits = static_cast<std::uint32_t>(state >> 40);
        const stimulus_entry e{1, static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                               static_cast<std::uint8_t>(bits >> 16)};
        const yuv_value v = by("halves rounded to even", e);
        f.add({e.flag, e.r, e.g, e.b, {v[0], v[1], v[2]}, 7});
    }
    for (int c = 0; c < 3; ++c) EXPECT_EQ(names(f.explained_by(c)), "halves rounded to even");
    const std::string t = text(f);
    EXPECT_NE(t.find("are explained by: halves rounded to even (tried on 200000 entries)\n"),
              std::string::npos)
        << t;
    EXPECT_LE(t.size(), 3 * cause_finder::max_line);
}

}  // namespace
