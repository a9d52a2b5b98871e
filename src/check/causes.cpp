/*
 * Narrows, for each component, the set of variants that could account for its errors, and words
 * the outcome. The header's inline add functions count entries and call in here: an unknown digit
 * empties a component's set at once, and computing the open variants removes those that disagree.
 * Bits are only ever cleared, so a variant once dropped stays out. Formatting only reads this
 * state.
 */
#include "check/causes.h"

#include <bit>
#include <charconv>
#include <cstring>

namespace yuvconv::check {

namespace {

constexpr char component_names[] = "YUV";

char* put(char* p, const char* text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(p, text, n);
    return p + n;
}

// The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
char* put(char* p, std::uint64_t n) { return std::to_chars(p, p + 20, n).ptr; }

// "all 12 mismatches" or "the 1 mismatch".
char* put_mismatches(char* p, std::uint64_t n) {
    p = put(p, n == 1 ? "the " : "all ");
    p = put(p, n);
    return put(p, n == 1 ? " mismatch" : " mismatches");
}

std::size_t deliver(const char* text, std::size_t length, char* out, std::size_t room) {
    if (room) std::memcpy(out, text, length < room ? length : room);
    return length;
}

}  // namespace

// With known 5 (binary 101) only U is unknown, and the result is 2; the caller merges it into
// wrong, so the entry also counts as a mismatch.
unsigned cause_finder::unknown_in(std::uint8_t known) {
    unsigned bits = 0;
    for (int c = 0; c < components; ++c)
        if (!(known >> c & 1)) {
            ++unknown_[c];
            possible_[c] = 0;  // no variant gives an unknown digit
            bits |= 1u << c;
        }
    return bits;
}

void cause_finder::compute(std::uint32_t flag, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                           std::uint32_t got, std::uint64_t variants) {
    const yuv_value want = got == of_model ? model_entry(flag, r, g, b)
                                           : yuv_value{static_cast<std::uint8_t>(got >> 16),
                                                       static_cast<std::uint8_t>(got >> 8),
                                                       static_cast<std::uint8_t>(got)};
    for (; variants; variants &= variants - 1) {
        const int i = std::countr_zero(variants);
        const yuv_value v = conversion_variants[i].convert(flag, r, g, b);
        const std::uint64_t bit = std::uint64_t{1} << i;
        // Each component is judged alone: a variant that misses U can still explain Y.
        for (int c = 0; c < components; ++c)
            if (v[c] != want[c]) possible_[c] &= ~bit;
    }
}

std::size_t cause_finder::format_component(int c, char* out, std::size_t room) const {
    if (!mismatches_[c]) return 0;
    // The line is built whole here, so its full length is known even when room is short.
    char line[max_line];
    char* p = line;
    *p++ = component_names[c];
    p = put(p, ": ");
    if (const std::uint64_t named = possible_[c]) {
        p = put_mismatches(p, mismatches_[c]);
        p = put(p, mismatches_[c] == 1 ? " is explained by: " : " are explained by: ");
        for (std::uint64_t left = named; left; left &= left - 1) {
            if (left != named) p = put(p, "; ");
            p = put(p, variant_name(static_cast<std::size_t>(std::countr_zero(left))));
        }
        p = put(p, " (tried on ");
    } else {
        p = put(p, "no known fault explains ");
        p = put_mismatches(p, mismatches_[c]);
        // An unknown digit has emptied possible_, so this count can matter only in this branch.
        if (unknown_[c]) {
            p = put(p, ", ");
            p = put(p, unknown_[c]);
            p = put(p, " with unknown digits");
        }
        p = put(p, " (");
        p = put(p, std::uint64_t{variant_count});
        p = put(p, " known faults tried on ");
    }
    p = put(p, entries_);
    p = put(p, entries_ == 1 ? " entry)\n" : " entries)\n");
    return deliver(line, static_cast<std::size_t>(p - line), out, room);
}

std::size_t cause_finder::format(char* out, std::size_t room) const {
    std::size_t length = 0;
    for (int c = 0; c < components; ++c) {
        // With room 100 and a first line of 120, at stays 100 and later lines add only their
        // length.
        const std::size_t at = length < room ? length : room;
        length += format_component(c, out + at, room - at);
    }
    return length;
}

}  // namespace yuvconv::check
