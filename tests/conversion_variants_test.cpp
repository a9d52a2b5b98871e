// The faulty variants of the conversion over the whole domain of triples,
// each against a formulation of its own here: taps derived afresh from the
// real coefficients, rounding by exact division with the tie rule spelled out.
// Then the facts that tell them apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conversion_variants.h"

namespace {

using yuvconv::conversion_variant;
using yuvconv::conversion_variants;
using yuvconv::yuv_value;

// ---- The reference.

// A row of real coefficients, as integers over a scale (thousandths or
// millionths), with the offset and limits of its component.
struct real_row {
    // 64-bit, so that a coefficient in millionths can be shifted up by the tap bits, or multiplied
    // by a pixel value, without overflow.
    std::int64_t on_r, on_g, on_b, scale;
    // The offset is in output units, and low and high bound the result after the offset has been
    // added.
    int offset, low, high;
};
struct real_table {
    real_row y, u, v;
};
// Cut to 9 bits these become the taps 131, 258, 50 for Y, -75, -148, 224 for U and 224, -188, -36
// for V.
constexpr real_table bt601{{257, 504, 98, 1000, 16, 16, 235},
                           {-148, -291, 439, 1000, 128, 16, 240},
                           {439, -368, -71, 1000, 128, 16, 240}};
// Offsets, limits and row totals equal those of bt601 (859 thousandths for Y, 0 for U and V), so a
// saturated colour shows the change more clearly than a grey does.
constexpr real_table bt709{{183, 614, 62, 1000, 16, 16, 235},
                           {-101, -338, 439, 1000, 128, 16, 240},
                           {439, -399, -40, 1000, 128, 16, 240}};
// The limits still matter here: full blue has a U tap of 256, giving 128 + 128 = 256, which is
// held to 255.
constexpr real_table jfif{{299000, 587000, 114000, 1000000, 0, 0, 255},
                          {-168736, -331264, 500000, 1000000, 128, 0, 255},
                          {500000, -418688, -81312, 1000000, 128, 0, 255}};

enum class taps_by { cutting, rounding };
// Floor is not a tie rule but the absence of rounding; it sits here so that one argument of divide
// covers every rounding fault.
enum class tie { up, down, toward_zero, away_from_zero, to_even, floor };

// The coefficient times 2^bits, cut toward zero (C++ division truncates) or
// rounded to the nearest integer.
std::int64_t tap(std::int64_t c, std::int64_t scale, int bits, taps_by how) {
    // Working on the magnitude and restoring the sign at the end makes both modes symmetric about
    // zero: -148 thousandths at 9 bits is -75.776, cut to -75 and rounded to -76.
    const std::int64_t m = c < 0 ? -c : c;
    // The rounding branch computes (2 * m * 2^bits + scale) / (2 * scale), which adds a half
    // without fractions. For 257 thousandths at 9 bits, cutting gives 131584 / 1000 = 131 and
    // rounding gives 264168 / 2000 = 132.
    const std::int64_t t = how == taps_by::cutting ? (m << bits) / scale
                                                   : ((m << (bits + 1)) + scale) / (2 * scale);
    return c < 0 ? -t : t;
}

// s / d to an integer: floor, or the nearest with an exact half going by rule.
std::int64_t divide(std::int64_t s, std::int64_t d, tie rule) {
    // Requires d > 0. Division truncates toward zero, so a negative s with a remainder must step
    // down once to become the floor: -1280 / 512 gives -2, corrected to -3.
    std::int64_t q = s / d;
    if (s % d != 0 && s < 0) --q;
    const std::int64_t twice_rest = 2 * (s - q * d);  // 0 <= rest < d
    // Doubling the rest compares it with a half in integers, so a tie is recognised exactly. Only
    // a tie gets past the next two returns.
    if (rule == tie::floor || twice_rest < d) return q;
    if (twice_rest > d) return q + 1;
    // The value lies halfway between q and q + 1. For -1280 / 512, which is -2.5, q is -3: up,
    // toward_zero and to_even give -2, while down and away_from_zero give -3.
    switch (rule) {
    case tie::up: return q + 1;
    case tie::down: return q;
    // The sign of q stands for the sign of the value: on a tie, q >= 0 means a positive half, and
    // -0.5 has q = -1.
    case tie::toward_zero: return q >= 0 ? q : q + 1;
    case tie::away_from_zero: return q >= 0 ? q + 1 : q;
    // For a negative odd q the remainder is -1, so the test has to be against 0 and not against 1.
    case tie::to_even: return q % 2 == 0 ? q : q + 1;
    case tie::floor: break;
    }
    return q;
}

// Clamps while the value is still 64 bits wide and narrows afterwards, so the cast cannot lose
// anything.
int limit(std::int64_t v, const real_row& row) {
    return static_cast<int>(v < row.low ? row.low : v > row.high ? row.high : v);
}

// The defaults are the model itself: bt601, 9 fractional bits, taps cut toward zero, halves up. A
// fault overrides one member, so changing a default here changes the reference for the model and
// for almost every variant at once.
struct arithmetic {
    // A pointer, so that a constexpr arithmetic can name another table of static storage.
    const real_table* table = &bt601;
    int bits = 9;
    taps_by taps = taps_by::cutting;
    tie rounding = tie::up;
    bool logical_shift = false;
};

int sum(const real_row& row, const arithmetic& a, int r, int g, int b) {
    // The narrowing is harmless for the tables and widths used here: at 9 bits the largest Y sum
    // of bt601 is 439 * 255 = 111945, and 10 bits only about doubles it.
    return static_cast<int>(tap(row.on_r, row.scale, a.bits, a.taps) * r +
                            tap(row.on_g, row.scale, a.bits, a.taps) * g +
                            tap(row.on_b, row.scale, a.bits, a.taps) * b);
}

int component(const real_row& row, const arithmetic& a, int r, int g, int b) {
    const int s = sum(row, a, r, g, b);
    // A negative sum shifted as an unsigned one is huge: the upper limit.
    if (a.logical_shift && s < 0) return row.high;
    // Rounding comes before the offset, because the tie rules that depend on sign must see the
    // sign of the sum. A U sum of -0.5 rounded away from zero gives -1 + 128 = 127; with the
    // offset added first, 127.5 would go to 128.
    return limit(divide(s, std::int64_t{1} << a.bits, a.rounding) + row.offset, row);
}

// Also carries a passed-through entry, with r, g and b in the places of y, u and v. Members are
// int, so a value outside 8 bits would be seen and not wrapped.
struct triple {
    int y, u, v;
    bool operator==(const triple&) const = default;
};

triple convert(const arithmetic& a, int r, int g, int b) {
    return {component(a.table->y, a, r, g, b), component(a.table->u, a, r, g, b),
            component(a.table->v, a, r, g, b)};
}

triple model(int r, int g, int b) { return convert(arithmetic{}, r, g, b); }

// Only the low byte counts: 2 and 0x80 ask for conversion, 0x100 does not. The variants that
// misread the flag have readings of their own below.
bool flag_set(std::uint32_t flag) { return (flag & 0xff) != 0; }

triple entry(bool converting, const arithmetic& a, int r, int g, int b) {
    return converting ? convert(a, r, g, b) : triple{r, g, b};
}

// What the variant's name says, for one entry.
using reference_fn = triple (*)(std::uint32_t flag, int r, int g, int b);

// The faults of the arithmetic, each the model's with one thing changed.
constexpr arithmetic floor_rounding{.rounding = tie::floor};
constexpr arithmetic halves_toward_zero{.rounding = tie::toward_zero};
constexpr arithmetic halves_away_from_zero{.rounding = tie::away_from_zero};
constexpr arithmetic halves_to_even{.rounding = tie::to_even};
constexpr arithmetic halves_down{.rounding = tie::down};
constexpr arithmetic logical_shift{.logical_shift = true};
constexpr arithmetic rounded_taps{.taps = taps_by::rounding};
constexpr arithmetic eight_bits{.bits = 8};
constexpr arithmetic ten_bits{.bits = 10};
constexpr arithmetic bt709_taps{.table = &bt709};
constexpr arithmetic full_range{.table = &jfif};

// Taking the arithmetic as a template argument makes each fault a separate plain function, which
// fits reference_fn without captured state. The argument must therefore be an object with static
// storage.
template <const arithmetic& a>
triple faulty(std::uint32_t f, int r, int g, int b) {
    return entry(flag_set(f), a, r, g, b);
}

// The real coefficients exactly, in thousandths: the nearest integer, halves up.
int exact_real(const real_row& row, int r, int g, int b) {
    // The offset is scaled into the sum, which is harmless with halves going up, since a whole
    // number does not move a tie. Full red gives Y as 65535 + 16000 = 81535 thousandths, which
    // rounds to 82 where the model has 81.
    const std::int64_t t = row.on_r * r + row.on_g * g + row.on_b * b + row.offset * row.scale;
    return limit(divide(t, row.scale, tie::up), row);
}
// Tells whether the unrounded value ends in exactly .5. The offset is left out because it adds
// whole multiples of scale, and the second remainder brings negative sums into 0 to scale - 1:
// -500 becomes 500, and twice that is 1000.
bool exact_half(const real_row& row, int r, int g, int b) {
    const std::int64_t t = row.on_r * r + row.on_g * g + row.on_b * b;
    return 2 * (((t % row.scale) + row.scale) % row.scale) == row.scale;
}
triple real_coefficients(std::uint32_t f, int r, int g, int b) {
    if (!flag_set(f)) return {r, g, b};
    return {exact_real(bt601.y, r, g, b), exact_real(bt601.u, r, g, b),
            exact_real(bt601.v, r, g, b)};
}

// A passed-through entry keeps its order here, which is the one difference from uv_swapped_all.
triple uv_swapped_converted(std::uint32_t f, int r, int g, int b) {
    if (!flag_set(f)) return {r, g, b};
    const triple m = model(r, g, b);
    return {m.y, m.v, m.u};
}
// The swap follows the choice of entry, so it also exchanges g and b of a passed-through one: 12
// 34 56 becomes 12 56 34.
triple uv_swapped_all(std::uint32_t f, int r, int g, int b) {
    const triple m = flag_set(f) ? model(r, g, b) : triple{r, g, b};
    return {m.y, m.v, m.u};
}
// The swap is on the inputs of the conversion, so full blue comes out with the values of full red.
triple rb_swapped_converted(std::uint32_t f, int r, int g, int b) {
    return flag_set(f) ? model(b, g, r) : triple{r, g, b};
}
triple rb_swapped_all(std::uint32_t f, int r, int g, int b) {
    return flag_set(f) ? model(b, g, r) : triple{b, g, r};
}
// Departs from the model for even flags with a nonzero low byte, such as 2. For 0x100 and 0x101
// both readings agree.
triple bit_0(std::uint32_t f, int r, int g, int b) {
    return f % 2 ? model(r, g, b) : triple{r, g, b};
}
// Departs from the model only when the low byte is zero and a higher bit is set, as in 0x100.
triple whole_word(std::uint32_t f, int r, int g, int b) {
    return f != 0 ? model(r, g, b) : triple{r, g, b};
}
triple always(std::uint32_t, int r, int g, int b) { return model(r, g, b); }
triple never(std::uint32_t, int r, int g, int b) { return {r, g, b}; }

// Ties a variant to its reference by name, so the text must equal the name in conversion_variants
// exactly. The letters of differs_in must stand in the order Y, U, V, because the sweep builds its
// string in that order.
struct variant_case {
    std::string name;
    reference_fn reference;
    std::string differs_in;  // the components in which it differs from the model somewhere
};

// The order is free, since entries are looked up by name, but the number of entries has to equal
// conversion_variant_count.
const variant_case cases[] = {
    {"rounding omitted (floor)", faulty<floor_rounding>, "YUV"},
    {"halves rounded toward zero", faulty<halves_toward_zero>, "YUV"},
    {"halves rounded away from zero", faulty<halves_away_from_zero>, "UV"},  // Y sums >= 0
    {"halves rounded to even", faulty<halves_to_even>, "YUV"},
    {"halves rounded downward", faulty<halves_down>, "YUV"},
    {"logical shift of negative sums", faulty<logical_shift>, "UV"},
    {"taps rounded to nearest, not cut (132, 76, 149, 225)", faulty<rounded_taps>, "YUV"},
    // The V taps at 8 bits are half those at 9: the same results.
    {"8 fractional bits", faulty<eight_bits>, "YU"},
    {"10 fractional bits", faulty<ten_bits>, "YUV"},
    {"floating-point coefficients", real_coefficients, "YUV"},
    {"BT.709 coefficients", faulty<bt709_taps>, "YUV"},
    {"full range (no offset, no limits)", faulty<full_range>, "YUV"},
    {"U and V swapped (converted entries)", uv_swapped_converted, "UV"},
    {"U and V swapped (every entry)", uv_swapped_all, "UV"},
    {"R and B swapped (converted entries)", rb_swapped_converted, "YUV"},
    {"R and B swapped (every entry)", rb_swapped_all, "YUV"},
    {"flag read from bit 0 alone", bit_0, "YUV"},
    {"flag read as the whole word", whole_word, "YUV"},
    {"pass-through entries converted", always, "YUV"},
    {"converted entries passed through", never, "YUV"},
};

// Returns nullptr for an unknown name, which callers test for. The pointer refers to the static
// table and stays valid.
const variant_case* case_named(const std::string& name) {
    for (const variant_case& c : cases)
        if (c.name == name) return &c;
    return nullptr;
}

triple of(const yuv_value& v) { return {v[0], v[1], v[2]}; }

std::string show(const triple& t) {
    return std::to_string(t.y) + " " + std::to_string(t.u) + " " + std::to_string(t.v);
}

// Flags that tell the readings of the flag apart, tried on a spread of
// triples; 0 and 1 are tried on every triple.
constexpr std::uint32_t odd_flags[] = {2, 3, 0x80, 0xfe, 0xff, 0x100, 0x101, 0x1000000,
                                       0x80000000, 0xffffffff};

// ---- The tests.

TEST(ConversionVariants, TheReferenceIsTheModel) {
    // The step is odd, so the low byte still runs through all 256 values while about 2.4 million
    // triples are tried instead of 16.7 million.
    for (int rgb = 0; rgb < 1 << 24; rgb += 7) {
        const int r = rgb >> 16, g = rgb >> 8 & 255, b = rgb & 255;
        ASSERT_EQ(model(r, g, b), of(yuvconv::model_entry(1, r, g, b))) << r << " " << g << " " << b;
    }
}

TEST(ConversionVariants, EveryVariantHasAReferenceAndANameOfItsOwn) {
    // Equal counts, names without repeats and a reference found for each name together make the
    // match one to one, so no reference is left without a variant.
    ASSERT_EQ(yuvconv::conversion_variant_count, std::size(cases));
    for (std::size_t i = 0; i < yuvconv::conversion_variant_count; ++i) {
        const std::string name = conversion_variants[i].name;
        EXPECT_NE(case_named(name), nullptr) << name;
        EXPECT_EQ(name.find(';'), std::string::npos) << name << ": ';' separates names";
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(name, conversion_variants[j].name);
    }
}

// One entry of a variant against its reference; records where it differs
// from the model.
struct sweep {
    const conversion_variant& variant;
    const variant_case& reference;
    // Set by check and not cleared again, so after the sweep each element says whether that
    // component differed from the model anywhere.
    bool differs[3] = {};
    std::uint64_t halves_moved = 0;

    // A failed ASSERT returns from this function alone, so callers must wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop their own loops.
    void check(std::uint32_t flag, int r, int g, int b) {
        const triple t = of(variant.convert(flag, static_cast<std::uint8_t>(r),
                                            static_cast<std::uint8_t>(g),
                                            static_cast<std::uint8_t>(b)));
        const triple want = reference.reference(flag, r, g, b);
        // The function pointer identifies the floating-point variant, the one case allowed to miss
        // its reference. Each differing component must be an exact half and exactly one too low;
        // anything else fails.
        if (reference.reference == real_coefficients && t != want) {
            // On an exact half the sum of doubles may land below it.
            const real_row* rows[] = {&bt601.y, &bt601.u, &bt601.v};
            const int got3[] = {t.y, t.u, t.v}, want3[] = {want.y, want.u, want.v};
            for (int k = 0; k < 3; ++k)
                if (got3[k] != want3[k]) {
                    ASSERT_TRUE(exact_half(*rows[k], r, g, b) && got3[k] == want3[k] - 1)
                        << variant.name << " at " << r << " " << g << " " << b;
                    ++halves_moved;
                }
        } else {
            ASSERT_EQ(t, want) << variant.name << " at flag " << flag << ", " << r << " " << g
                               << " " << b << ": got " << show(t) << ", want " << show(want);
        }
        // The model's answer for the same flag, which is the input itself when the low byte of the
        // flag is zero.
        const triple m = flag_set(flag) ? model(r, g, b) : triple{r, g, b};
        differs[0] |= t.y != m.y, differs[1] |= t.u != m.u, differs[2] |= t.v != m.v;
        const unsigned conditions = yuvconv::entry_conditions(
            flag, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
            static_cast<std::uint8_t>(b));
        // An entry that shares no condition with differs_on must equal the model. The check runs
        // one way: an entry that does share one may still agree, since a fault need not show on
        // each such triple.
        if (!(variant.differs_on & conditions)) {
            ASSERT_EQ(t, m) << variant.name << " differs where it is said not to, at flag "
                            << flag << ", " << r << " " << g << " " << b;
        }
    }
};

// The parameter is an index into conversion_variants, so each variant runs and reports as a test
// of its own.
class EveryTriple : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EveryTriple, MatchesItsReferenceAndDiffersFromTheModelWhereItSays) {
    const conversion_variant& variant = conversion_variants[GetParam()];
    const variant_case* c = case_named(variant.name);
    ASSERT_NE(c, nullptr) << variant.name;
    sweep s{variant, *c};
    for (int rgb = 0; rgb < 1 << 24; ++rgb) {
        const int r = rgb >> 16, g = rgb >> 8 & 255, b = rgb & 255;
        // Stops at the first mismatch; without the wrapper a broken variant could report millions
        // of failures.
        for (std::uint32_t flag : {0u, 1u}) ASSERT_NO_FATAL_FAILURE(s.check(flag, r, g, b));
        // The ten odd flags are tried on every 997th triple, about 16,800 of them, which keeps the
        // cost small beside the two flags tried on all.
        if (rgb % 997 != 0) continue;
        for (std::uint32_t flag : odd_flags) ASSERT_NO_FATAL_FAILURE(s.check(flag, r, g, b));
    }
    std::string differs_in;
    for (int k = 0; k < 3; ++k)
        if (s.differs[k]) differs_in += "YUV"[k];
    // Compares for equality, so a component that differs unexpectedly fails just as one that was
    // expected to differ and did not.
    EXPECT_EQ(differs_in, c->differs_in) << variant.name;
    unsigned bits = 0;
    // Component k is bit k, so Y is 1, U is 2 and V is 4; a variant that differs in U and V must
    // have 6 in the table.
    for (int k = 0; k < 3; ++k) bits |= s.differs[k] ? 1u << k : 0u;
    EXPECT_EQ(variant.differs_in, bits) << variant.name << ": the table's components";
    if (s.halves_moved)
        std::printf("%llu exact halves went down\n",
                    static_cast<unsigned long long>(s.halves_moved));
}

INSTANTIATE_TEST_SUITE_P(Variants, EveryTriple,
                         ::testing::Range(std::size_t{0}, yuvconv::conversion_variant_count),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and needs them distinct, so two variants must not differ in
                             // punctuation or spaces alone.
                             std::string name;
                             for (const char ch : std::string(conversion_variants[info.param].name))
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

// No variant is another under a different name, nor the model: over a sample
// of entries, each pair differs somewhere.
TEST(ConversionVariants, EachDiffersFromEveryOtherAndFromTheModel) {
    constexpr std::size_t n = yuvconv::conversion_variant_count;
    // Index n stands for the model. Only the cells with j < i are used, one for each unordered
    // pair.
    std::vector<std::vector<bool>> apart(n + 1, std::vector<bool>(n + 1, false));
    // Flags 2 and 0x100 are needed because the misread-flag variants equal the model on 0 and 1.
    const std::uint32_t flags[] = {0, 1, 2, 0x100};
    for (int rgb = 0; rgb < 1 << 24; rgb += 101)
        for (std::uint32_t flag : flags) {
            const auto r = static_cast<std::uint8_t>(rgb >> 16),
                       g = static_cast<std::uint8_t>(rgb >> 8), b = static_cast<std::uint8_t>(rgb);
            // Filled in table order with the model last, so positions here match the indices of
            // apart.
            std::vector<yuv_value> values;
            for (const conversion_variant& v : conversion_variants)
                values.push_back(v.convert(flag, r, g, b));
            values.push_back(yuvconv::model_entry(flag, r, g, b));
            for (std::size_t i = 0; i <= n; ++i)
                for (std::size_t j = 0; j < i; ++j)
                    if (values[i] != values[j]) apart[i][j] = true;
        }
    // As j stays below i, and i is at most n, j is always a valid variant index; only i can mean
    // the model.
    for (std::size_t i = 0; i <= n; ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_TRUE(apart[i][j]) << (i < n ? conversion_variants[i].name : "the model")
                                     << " and " << conversion_variants[j].name;
}

// Compares the text of the names, not the pointers. An unknown name records a failure and yields a
// value-initialised result, so the caller carries on.
yuv_value run(const char* name, std::uint32_t flag, int r, int g, int b) {
    for (const conversion_variant& v : conversion_variants)
        if (std::string(v.name) == name)
            return v.convert(flag, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                             static_cast<std::uint8_t>(b));
    ADD_FAILURE() << "no variant " << name;
    return {};
}

// The inputs that show each fault, as a designer would try them.
TEST(ConversionVariants, NamedExamples) {
    struct example {
        const char* name;
        std::uint32_t flag;
        int r, g, b;
        yuv_value yuv;
    };
    // The values are written out by hand, independent of the reference above. BT.709 on full red,
    // for instance, has a Y tap of 93: 93 * 255 = 23715 rounds to 46, and 46 + 16 = 62 is 0x3e.
    const example examples[] = {
        // U sum -0.5 x 512 (the model gives 128) and V sum -2.5 x 512 (126).
        {"rounding omitted (floor)", 1, 0, 32, 20, {0x22, 0x7f, 0x72}},
        {"rounding omitted (floor)", 1, 1, 8, 0, {0x14, 0x7d, 0x7d}},
        {"halves rounded toward zero", 1, 1, 8, 0, {0x14, 0x7e, 0x7e}},
        {"halves rounded away from zero", 1, 0, 32, 20, {0x22, 0x7f, 0x73}},
        {"halves rounded away from zero", 1, 1, 8, 0, {0x14, 0x7e, 0x7d}},
        {"halves rounded to even", 1, 0, 32, 20, {0x22, 0x80, 0x73}},
        {"halves rounded to even", 1, 1, 8, 0, {0x14, 0x7e, 0x7e}},
        {"halves rounded downward", 1, 0, 32, 20, {0x22, 0x7f, 0x73}},
        // Green's U and V sums are negative: the logical shift makes them 240.
        {"logical shift of negative sums", 1, 0, 255, 0, {0x90, 0xf0, 0xf0}},
        {"logical shift of negative sums", 1, 255, 0, 0, {0x51, 0xf0, 0xf0}},
        // 132 on red gives Y 82, not 81; so does 0.257 itself (81.535).
        {"taps rounded to nearest, not cut (132, 76, 149, 225)", 1, 255, 0, 0, {0x52, 0x5a, 0xf0}},
        {"floating-point coefficients", 1, 255, 0, 0, {0x52, 0x5a, 0xf0}},
        {"BT.709 coefficients", 1, 255, 0, 0, {0x3e, 0x67, 0xf0}},
        {"full range (no offset, no limits)", 1, 255, 255, 255, {0xff, 0x80, 0x80}},
        {"full range (no offset, no limits)", 1, 0, 0, 0, {0x00, 0x80, 0x80}},
        {"full range (no offset, no limits)", 1, 0, 0, 255, {0x1d, 0xff, 0x6c}},
        {"U and V swapped (converted entries)", 1, 255, 0, 0, {0x51, 0xf0, 0x5b}},
        {"U and V swapped (converted entries)", 0, 0x12, 0x34, 0x56, {0x12, 0x34, 0x56}},
        {"U and V swapped (every entry)", 0, 0x12, 0x34, 0x56, {0x12, 0x56, 0x34}},
        {"R and B swapped (converted entries)", 1, 0, 0, 255, {0x51, 0x5b, 0xf0}},
        {"R and B swapped (converted entries)", 0, 0x12, 0x34, 0x56, {0x12, 0x34, 0x56}},
        {"R and B swapped (every entry)", 0, 0x12, 0x34, 0x56, {0x56, 0x34, 0x12}},
        {"flag read from bit 0 alone", 2, 255, 0, 0, {0xff, 0x00, 0x00}},
        {"flag read from bit 0 alone", 0x101, 255, 0, 0, {0x51, 0x5b, 0xf0}},
        {"flag read as the whole word", 0x100, 255, 0, 0, {0x51, 0x5b, 0xf0}},
        {"flag read as the whole word", 2, 255, 0, 0, {0x51, 0x5b, 0xf0}},
        {"pass-through entries converted", 0, 255, 0, 0, {0x51, 0x5b, 0xf0}},
        {"converted entries passed through", 1, 255, 0, 0, {0xff, 0x00, 0x00}},
    };
    for (const example& e : examples)
        EXPECT_EQ(run(e.name, e.flag, e.r, e.g, e.b), e.yuv)
            << e.name << " at " << e.flag << " " << e.r << " " << e.g << " " << e.b;
}

// Exact halves of either sign, found in the domain: each tie rule moves the
// ones its name says and no other.
TEST(ConversionVariants, TieRulesOnPositiveAndNegativeHalves) {
    // Left at its defaults, so the ties are looked for in the model's own sums.
    const arithmetic a;
    for (const bool negative : {false, true}) {
        int found = 0;
        for (int rgb = 0; rgb < 1 << 24 && found < 50; rgb += 1) {
            const int r = rgb >> 16, g = rgb >> 8 & 255, b = rgb & 255;
            const int s = sum(bt601.v, a, r, g, b);
            // Masking a negative sum gives its distance above the floor multiple of 512, so one
            // test finds ties of both signs: -1280 is -3 * 512 + 256, and its low nine bits are
            // 256.
            if ((s & 511) != 256 || (s < 0) != negative) continue;
            ++found;
            const int model_v = model(r, g, b).v;
            // Widened to int, so that the expected values can be formed by plain subtraction from
            // model_v.
            auto v_of = [&](const char* name) { return int{run(name, 1, r, g, b)[2]}; };
            // The shift floors negative sums too: -1280 gives q = -3, and the model's V is -2 +
            // 128 = 126. There, away from zero, downward and floor give 125, while toward zero and
            // to even stay at 126.
            const int q = s >> 9;  // the tie lies between q and q + 1; the model takes q + 1
            EXPECT_EQ(v_of("halves rounded toward zero"), model_v - (negative ? 0 : 1));
            EXPECT_EQ(v_of("halves rounded away from zero"), model_v - (negative ? 1 : 0));
            EXPECT_EQ(v_of("halves rounded to even"), model_v - (q % 2 == 0 ? 1 : 0));
            EXPECT_EQ(v_of("halves rounded downward"), model_v - 1);
            EXPECT_EQ(v_of("rounding omitted (floor)"), model_v - 1);
        }
        // Without this count the test would pass even if the search found no ties at all.
        EXPECT_EQ(found, 50) << (negative ? "negative" : "positive") << " V halves";
    }
}

// The register width of the logical shift does not matter from 17 bits up.
TEST(ConversionVariants, LogicalShiftIsTheSameInEveryWidthThatHoldsTheSums) {
    // The ends are the lowest V sum, with taps -188 and -36 at 255, and the highest Y sum, with
    // 131 + 258 + 50 = 439 at 255. The U sums lie between them.
    for (std::int32_t s = -255 * 224; s <= 255 * 439; ++s) {
        const std::int32_t q = yuvconv::variants::logical_shift_q9<32>(s);
        // The widths give different large numbers for a negative sum, so only the side of the
        // upper limit is compared; clamping to 240 hides the rest. Modulo 2^17, -57120 is 73952,
        // which shifts to 144, and 144 + 128 is above 240.
        ASSERT_EQ(yuvconv::variants::logical_shift_q9<17>(s) + 128 > 240, q + 128 > 240) << s;
        ASSERT_EQ(yuvconv::variants::logical_shift_q9<18>(s) + 128 > 240, q + 128 > 240) << s;
        ASSERT_EQ(yuvconv::variants::logical_shift_q9<24>(s) + 128 > 240, q + 128 > 240) << s;
        if (s >= 0) {
            // For sums that are not negative the logical shift must be the model's own rounding,
            // so the fault is confined to negative ones.
            ASSERT_EQ(q, yuvconv::round_q9(s)) << s;
        }
    }
}

}  // namespace
