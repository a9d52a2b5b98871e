// The likely cause of a design's mismatches: its results held, entry by
// entry, against the faulty variants of the conversion (conversion_variants.h),
// each dropped at its first disagreement; constant memory, and per entry the
// cost of the variants still possible.
#ifndef YUVCONV_CHECK_CAUSES_H
#define YUVCONV_CHECK_CAUSES_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "conversion_variants.h"

namespace yuvconv::check {

// One entry as the design answered it.
struct observed_entry {
    std::uint32_t flag;    // the stimulus record's convert flag, all 32 bits
    std::uint8_t r, g, b;  // the record's components (low bytes)
    std::uint8_t got[3];   // the design's Y, U, V
    std::uint8_t known;    // bit c set when component c of got has no x or z digit
};

class cause_finder {
public:
    static constexpr int components = 3;  // Y, U, V
    static constexpr std::size_t variant_count = conversion_variant_count;
    static_assert(variant_count <= 64, "one bit a variant");

    // Entries in input order; the model's value is computed here.
    void add(const observed_entry& e) {
        const yuv_value model = model_entry(e.flag, e.r, e.g, e.b);
        const unsigned wrong = unsigned{e.got[0] != model[0]} | unsigned{e.got[1] != model[1]} << 1 |
                               unsigned{e.got[2] != model[2]} << 2;
        add_compared(e.flag, e.r, e.g, e.b, std::uint32_t{e.got[0]} << 16 | std::uint32_t{e.got[1]} << 8 | e.got[2],
                     e.known, wrong);
    }

    // The same for an entry that the caller has held against the model's
    // value, given as its fields: got is the design's Y << 16 | U << 8 | V,
    // and wrong has bit c set where component c of got differs from the
    // model's (an unknown digit, bit c of known clear, may or may not set it).
    void add_compared(std::uint32_t flag, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t got,
                      std::uint8_t known, unsigned wrong) {
        ++entries_;
        if (known != 7) wrong |= unknown_in(known);
        for (unsigned left = wrong; left; left &= left - 1) ++mismatches_[std::countr_zero(left)];
        if (possible_[0] | possible_[1] | possible_[2]) narrow(flag, r, g, b, wrong, got);
    }

    // The same for an entry that the caller has found equal to the model's
    // value in all three components, every digit known: what add does with
    // it, without computing the model while no variant needs it.
    void add_matching(std::uint32_t flag, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        ++entries_;
        if (possible_[0] | possible_[1] | possible_[2]) narrow(flag, r, g, b, 0, of_model);
    }

    // Entries added so far.
    std::uint64_t entries() const { return entries_; }
    // Entries whose component c (0 Y, 1 U, 2 V) differs from the model's, and
    // how many of those have an unknown digit.
    std::uint64_t mismatches(int c) const { return mismatches_[c]; }
    std::uint64_t unknown(int c) const { return unknown_[c]; }
    // Bit i set: conversion_variants[i] explains every mismatch of component
    // c and agrees with the model on the rest. 0 when c has no mismatch.
    std::uint64_t explained_by(int c) const { return mismatches_[c] ? possible_[c] : 0; }
    static const char* variant_name(std::size_t i) { return conversion_variants[i].name; }

    // The cause line of component c ("" when it has no mismatch), or the lines
    // of all three in the order Y, U, V; each line ends with a newline. Write
    // at most room bytes (no NUL) and return the length of the whole text, as
    // snprintf does: max_line bytes a line always suffice. The lines:
    //
    //   V: all 1975 mismatches are explained by: rounding omitted (floor) (tried on 5028 entries)
    //   U: the 1 mismatch is explained by: halves rounded to even; halves rounded downward (tried on 9 entries)
    //   Y: no known fault explains all 12 mismatches (20 known faults tried on 5028 entries)
    //   Y: no known fault explains all 12 mismatches, 3 with unknown digits (20 known ...)
    //
    // A variant is named when it gives the design's value on every entry added
    // where the component is wrong and the model's wherever it is right; the
    // count is of the entries added (a caller may add a sample of those that
    // match). Several are listed in table order, separated by "; ". An
    // unknown (x or z) digit is explained by none.
    std::size_t format_component(int c, char* out, std::size_t room) const;
    std::size_t format(char* out, std::size_t room) const;

    static constexpr std::size_t max_line = [] {
        std::size_t n = 160;  // the wording and three 20-digit counts
        for (const conversion_variant& v : conversion_variants) {
            std::size_t length = 2;  // "; "
            while (v.name[length - 2]) ++length;
            n += length;
        }
        return n;
    }();

private:
    // For each set of entry conditions, the variants that may differ from the
    // model on an entry that has them.
    static constexpr std::array<std::uint64_t, 1u << condition_count> differing_on = [] {
        std::array<std::uint64_t, 1u << condition_count> of{};
        for (unsigned set = 0; set < of.size(); ++set)
            for (std::size_t i = 0; i < variant_count; ++i)
                if (conversion_variants[i].differs_on & set) of[set] |= std::uint64_t{1} << i;
        return of;
    }();
    // The variants whose differences come with some condition of the sums.
    static constexpr std::uint64_t needing_sums = [] {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < variant_count; ++i)
            if (conversion_variants[i].differs_on & sum_conditions_mask)
                bits |= std::uint64_t{1} << i;
        return bits;
    }();

    // Counts the unknown components (bit c of known clear) and rules out every
    // variant for them; returns them as bits.
    unsigned unknown_in(std::uint8_t known);

    // Drops the variants that disagree with the entry, while some are still
    // possible: wrong has bit c set when component c differs from the model's,
    // got is the design's value as add_compared takes it (of_model: the
    // model's). The variants that are
    // the model on this entry explain no mismatch of it; only the others, of
    // those still possible, are computed.
    void narrow(std::uint32_t flag, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                unsigned wrong, std::uint32_t got) {
        const std::uint64_t open = possible_[0] | possible_[1] | possible_[2];
        if (wrong || (open & needing_sums)) return narrow_fully(flag, r, g, b, wrong, got);
        // A right entry, and only faults of the flag left to look for.
        const std::uint64_t may_differ = open & differing_on[flag_conditions(flag)];
        if (may_differ) compute(flag, r, g, b, got, may_differ);
    }
    void narrow_fully(std::uint32_t flag, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                      unsigned wrong, std::uint32_t got) {
        const std::uint64_t open = possible_[0] | possible_[1] | possible_[2];
        // The conditions of the sums cost their products: only while a variant
        // that depends on them is still open.
        unsigned conditions = flag_conditions(flag);
        if ((conditions & converted_entry) && (open & needing_sums))
            conditions |= sum_conditions(r, g, b);
        const std::uint64_t may_differ = differing_on[conditions];
        for (int c = 0; c < components; ++c)
            if (wrong >> c & 1) possible_[c] &= may_differ;
        if (open & may_differ) compute(flag, r, g, b, got, open & may_differ);
    }

    // Computes the variants given (bit i for conversion_variants[i]) on the
    // entry and drops each from the components where it disagrees with got.
    void compute(std::uint32_t flag, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                 std::uint32_t got, std::uint64_t variants);
    static constexpr std::uint32_t of_model = 1u << 24;  // no value of three bytes

    // The variants that differ from the model in component c somewhere: the
    // others never explain a mismatch of it.
    static constexpr std::uint64_t differing_in(int c) {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < variant_count; ++i)
            if (conversion_variants[i].differs_in >> c & 1) bits |= std::uint64_t{1} << i;
        return bits;
    }

    std::uint64_t entries_ = 0;
    std::uint64_t mismatches_[components] = {};
    std::uint64_t unknown_[components] = {};
    std::uint64_t possible_[components] = {differing_in(0), differing_in(1), differing_in(2)};
};

}  // namespace yuvconv::check

#endif  // YUVCONV_CHECK_CAUSES_H
