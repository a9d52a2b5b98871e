// The likely cause of a design's mismatches: its results compared, entry by
// entry, with the faulty variants of the conversion (conversion_variants.h).
// A variant is named for a component when it gives the design's value on
// every entry where that component is wrong and the model's value wherever it
// is right. One line for each component that has mismatches:
//
//   V: all 1975 mismatches are explained by: rounding omitted (floor) (tried on 5028 entries)
//   U: the 1 mismatch is explained by: halves rounded to even; halves rounded downward (tried on 9 entries)
//   Y: no known fault explains all 12 mismatches (20 known faults tried on 5028 entries)
//   Y: no known fault explains all 12 mismatches, 3 with unknown digits (20 known ...)
//
// Several variants that explain a component are listed in table order,
// separated by "; ". A component with an unknown (x or z) digit on some entry
// is explained by none. Each variant drops out at its first disagreement, so
// the cost per entry is that of the variants still possible, and the memory is
// constant however many entries are added.
#ifndef YUVCONV_CHECK_CAUSES_H
#define YUVCONV_CHECK_CAUSES_H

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
    void add(const observed_entry& e);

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
    // snprintf does: max_line bytes a line always suffice.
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
    static constexpr std::uint64_t all_variants =
        variant_count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << variant_count) - 1;

    std::uint64_t entries_ = 0;
    std::uint64_t mismatches_[components] = {};
    std::uint64_t unknown_[components] = {};
    std::uint64_t possible_[components] = {all_variants, all_variants, all_variants};
};

}  // namespace yuvconv::check

#endif  // YUVCONV_CHECK_CAUSES_H
