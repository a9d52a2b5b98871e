// What the fast paths share: the byte positions of the common shapes, and
// the reading of a block of lines from bit masks over its bytes, however a
// path makes the masks (the SSSE3 path does, with pshufb). Internal to the
// fast paths.
#ifndef YUVCONV_FAST_PATHS_BLOCK_LINES_H
#define YUVCONV_FAST_PATHS_BLOCK_LINES_H

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour_list.h"
#include "fast_path.h"

namespace yuvconv {

// Two bytes as a little-endian 16-bit word holds them: the first in its low
// byte, on any machine.
inline std::uint16_t little_endian_pair(const char* p) {
    std::uint16_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap16(w);
    return w;
}

}  // namespace yuvconv

namespace yuvconv::fast_paths {

// Byte positions of the two shapes. F is the number of flag digits.
template <unsigned F>
struct shape {
    static constexpr unsigned r = F + 1, g = F + 4, b = F + 7;  // first digit of each
    static constexpr unsigned terminator = F + 9;
    // Bit i set where byte i must be a hex digit / a separator.
    static constexpr unsigned hex_bits =
        (F == 1 ? 1u : 3u) | 3u << r | 3u << g | 3u << b;
    static constexpr unsigned separator_bits = 1u << F | 1u << (F + 3) | 1u << (F + 6);
};
using one_digit_flag = shape<1>;
using two_digit_flag = shape<2>;

// Where each field's first digit lies, and the byte after B's digits, in the
// shapes with a 0x prefix on every field (prefixed) or on none: the places of
// shape<F>, each moved on by the prefixes before it and its own.
template <unsigned F, bool prefixed>
struct field_places {
    static constexpr unsigned flag_digits = F;
    static constexpr unsigned prefix = prefixed ? 2 : 0;
    static constexpr unsigned flag = prefix;
    static constexpr unsigned r = shape<F>::r + 2 * prefix;
    static constexpr unsigned g = shape<F>::g + 3 * prefix;
    static constexpr unsigned b = shape<F>::b + 4 * prefix;
    static constexpr unsigned terminator = shape<F>::terminator + 4 * prefix;
};
static_assert(field_places<1, true>::r == 6 && field_places<1, true>::terminator == 18);  // "0x1 0xab 0xcd 0xef\n"

// The record as a line with fields at places P (field_places) at p leaves it.
template <class P>
inline void set_record_from_shape(const char* p, entry_record& record) {
    const auto pair = [&](unsigned i) {
        return static_cast<std::uint32_t>(hex_value(p[i]) << 4 | hex_value(p[i + 1]));
    };
    record.slots[flag_slot] = P::flag_digits == 1 ? hex_value(p[P::flag]) : pair(P::flag);
    record.slots[r_slot] = pair(P::r);
    record.slots[g_slot] = pair(P::g);
    record.slots[b_slot] = pair(P::b);
}

// Which shape, if any, do these byte classes make? 1 or 2 (the flag digits),
// or 0. The masks have bit i set where byte i is a hex digit / a separator.
// Without a branch: which shape a line has, if any, is hard to foretell.
inline unsigned shape_of(unsigned hex, unsigned separator) {
    const auto fits = [&](unsigned hex_bits, unsigned sep_bits, unsigned terminator) {
        return static_cast<unsigned>(((hex & (hex_bits | 1u << terminator)) == hex_bits) &
                                     ((separator & sep_bits) == sep_bits));
    };
    const unsigned one = fits(one_digit_flag::hex_bits, one_digit_flag::separator_bits, one_digit_flag::terminator);
    const unsigned two = fits(two_digit_flag::hex_bits, two_digit_flag::separator_bits, two_digit_flag::terminator);
    return one ? 1 : 2 * two;
}

// The end of the line whose last field ends before p[terminator]: most often
// the terminator is its newline; after it the rest of the line is ignored.
inline const char* line_end(const char* p, unsigned terminator, const char* end) {
    const char* nl = p + terminator;
    if (*nl == '\n') return nl;
    return static_cast<const char*>(std::memchr(nl, '\n', static_cast<std::size_t>(end - nl)));
}

// ---- Lines in any spelling: a block at a time ------------------------------
//
// The lines that lie wholly within the 64 bytes at q are read together from
// bit masks over those bytes (bit i: byte i), without a branch per byte: which
// bytes are digits, separators (white space, underscores), signs, zeros and
// the x of 0x prefixes. The masks give the whole grammar of the scanner:
//
//     line  := sep* (field sep*)* [stop anything]
//     field := sign? ("0" x)? digit*     with at least one digit, or the 0x
//
// A field ends at its first byte that is not a digit (or, for a prefix, after
// the x). The scan of a line stops at the first byte that cannot go on: a sign
// not followed by a digit, an x not right after a 0 that begins a field, any
// byte that is none of the classes (a NUL, a letter past f, a '/'); fields
// that end at that byte or before it count, later ones do not. A field of more
// than 16 digits after its leading zeros overflows 64 bits: all ones, whatever
// its sign. Of the first four fields each line keeps the low byte, which is
// all that any output line uses. A comment line is copied. Only a line longer
// than the block is left to the scanner.

struct block_masks {
    std::uint64_t hex, separator, x, sign, minus, zero, newline;
};

// What the masks say of the block's whole lines.
struct block_lines {
    std::uint64_t whole;       // the bytes of the whole lines
    std::uint64_t newlines;    // the newline of each whole line
    std::uint64_t field_ends;  // bit j: byte j comes right after a field that the scan reads
    std::uint64_t negative;    // the same, for the fields with a minus sign
    std::uint64_t overflow;    // the same, for the fields that overflow 64 bits
    bool irregular_after_first;  // whether lines after the first (or the next line's start) are out of the common shapes
};

inline bool read_block(const block_masks& m, block_lines& b) {
    if (m.newline == 0) return false;  // not even one whole line: a long one, for the scanner
    const unsigned last = 63 - static_cast<unsigned>(std::countl_zero(m.newline));
    const std::uint64_t whole = (std::uint64_t{2} << last) - 1;  // all ones for bit 63
    const std::uint64_t d = m.hex;
    // Every test looks back only (a shift left), so each line sees nothing of
    // the lines after it, and the first nothing before it. What lies after a
    // stop may be read wrongly: it does not count.
    const std::uint64_t field_start = d & ~(d << 1) & ~(m.x << 1);
    const std::uint64_t x = m.x & ((m.zero & field_start) << 1);  // the x of a prefix
    const std::uint64_t stops = ~(d | m.separator | x | m.sign | m.newline) |
                                ((m.sign << 1) & ~d);  // after a sign, a digit must follow
    // Runs of 17 digits or more whose 17th digit from the end is not a 0.
    std::uint64_t run = d & d << 1;  // runs of 2 digits or more, ending here
    run &= run << 2;
    run &= run << 4;
    run &= run << 8;  // runs of 16 or more: rare, and then the lines that follow them
    // A field is its digits, with the 0x of its prefix. Adding a bit inside a
    // run of ones carries past the run's end: adding the bit after each minus
    // to its field marks the end of each negative field, and adding the long
    // runs to the digits marks the end of each overflowing field.
    const std::uint64_t field = d | x;
    b.whole = whole;
    b.newlines = m.newline & whole;
    // The scan of each line reads the fields that end at or before its first
    // stop, or its newline: adding the line's first bit to the run of bytes
    // that are neither carries up to that byte, and the bits the carry changes
    // are the line's reach. Each carry ends within its own line, at the
    // newline at the latest.
    const std::uint64_t neither = ~(stops | m.newline);
    const std::uint64_t line_starts = b.newlines << 1 | 1;
    const std::uint64_t reach = neither ^ (neither + line_starts);
    // (No line reads what lies after the last newline: its bits need not go.)
    b.field_ends = ~field & field << 1 & reach;
    b.negative = (((m.minus << 1) & field) + field) & ~field;
    b.overflow = 0;
    if (run) [[unlikely]] {
        const std::uint64_t long_run = run & d << 16 & (d & ~m.zero) << 16;
        b.overflow = (long_run + d) & ~d & whole;
    }
    // Whether the lines after the first are irregular too (signs, runs of
    // separators or of digits, bytes that stop a scan): if not, the paths'
    // readings of common lines one by one are faster than the next block.
    // The bytes after the last newline count too: they begin the next line.
    const std::uint64_t after_first = ~(m.newline ^ (m.newline - 1));
    const std::uint64_t irregular =
        m.sign | (m.separator & m.separator << 1) | stops | (d & d << 1 & d << 2);
    b.irregular_after_first = (irregular & after_first) != 0;
    return true;
}

// Fields past 64 bits read as all ones: rare, so their values are set apart,
// over the values that the digits before each field end gave.
inline void set_overflowed_values(const block_lines& b, std::uint8_t* values) {
    for (std::uint64_t left = b.overflow; left; left &= left - 1)
        values[std::countr_zero(left)] = 0xff;
}

// The packed record after a data line whose field ends are `ends`: the first
// four fields, each value(j) at its end j (an int), replace the record's bytes; the
// rest stay. Without a branch on the number of fields, which varies from line
// to line; the count of up to four is made from the four masks.
template <class value_at>
inline std::uint32_t read_block_line(std::uint64_t ends, value_at value, std::uint32_t record4) {
    // The top bit keeps each index defined; that of an absent field is not used.
    constexpr std::uint64_t top = std::uint64_t{1} << 63;
    const std::uint64_t e1 = ends & (ends - 1), e2 = e1 & (e1 - 1), e3 = e2 & (e2 - 1);
    const unsigned count = static_cast<unsigned>(ends != 0) + static_cast<unsigned>(e1 != 0) +
                           static_cast<unsigned>(e2 != 0) + static_cast<unsigned>(e3 != 0);
    const auto field = [&](std::uint64_t e) {
        return std::uint32_t{value(__builtin_ctzll(e | top))};
    };
    return with_fields(record4, field(ends) | field(e1) << 8 | field(e2) << 16 | field(e3) << 24, count);
}

// The value at each field end from an array of them, as the vector paths
// make it. A type of this header's own rather than a lambda of theirs: one
// built for their target could not be inlined into read_block_line.
struct array_values {
    const std::uint8_t* values;
    std::uint32_t operator()(int j) const { return values[j]; }
};

// Shuffles (for pshufb, to which a byte with bit 7 set gives a zero byte)
// that pack the bytes of 16 where the bits of a mask are set together: that
// of the mask's low byte has the places of its set bits in order, then bytes
// of 0xff; that of its high byte, after the c bytes of the low byte's, 8 more
// than the places of its own, in bytes of 0xff. The two and-ed are the
// shuffle for all 16. A mask of field ends has at most 4 bits set in a byte
// (no two ends are side by side): c is at most 4.
inline constexpr std::array<std::uint64_t, 256> packing_low = [] {
    std::array<std::uint64_t, 256> shuffles{};
    for (unsigned m = 0; m < shuffles.size(); ++m) {
        std::uint64_t s = ~std::uint64_t{0};
        unsigned n = 0;
        for (unsigned i = 0; i < 8; ++i)
            if (m >> i & 1) {
                s &= ~(std::uint64_t{0xff} << (8 * n));
                s |= std::uint64_t{i} << (8 * n++);
            }
        shuffles[m] = s;
    }
    return shuffles;
}();
// Row c of the high byte's shuffles begins at 256 c.
inline constexpr std::array<std::uint64_t, 5 * 256> packing_high = [] {
    std::array<std::uint64_t, 5 * 256> shuffles{};
    for (unsigned c = 0; c < 5; ++c)
        for (unsigned m = 0; m < 256; ++m) {
            std::uint64_t s = ~std::uint64_t{0};
            unsigned n = c;
            for (unsigned i = 0; i < 8 && n < 8; ++i)
                if (m >> i & 1) {
                    s &= ~(std::uint64_t{0xff} << (8 * n));
                    s |= std::uint64_t{8 + i} << (8 * n++);
                }
            shuffles[256 * c + m] = s;
        }
    return shuffles;
}();
// For each low byte, the row of the high byte's shuffles: 256 c, c its count
// of bits set (at most 4, for any byte, so that every look-up stays inside).
inline constexpr std::array<std::uint16_t, 256> packing_row = [] {
    std::array<std::uint16_t, 256> rows{};
    for (unsigned m = 0; m < rows.size(); ++m)
        rows[m] = static_cast<std::uint16_t>(256 * std::min(std::popcount(m), 4));
    return rows;
}();
// The shuffle that moves 16 bytes up by c places (0 to 8), with zero bytes
// below.
inline constexpr std::array<std::array<std::uint8_t, 16>, 9> moving_up = [] {
    std::array<std::array<std::uint8_t, 16>, 9> shuffles{};
    for (unsigned c = 0; c < shuffles.size(); ++c)
        for (unsigned i = 0; i < 16; ++i) shuffles[c][i] = static_cast<std::uint8_t>(i < c ? 0xff : i - c);
    return shuffles;
}();

// A comment line of the block at q, its bytes first to last (its newline),
// copied as it stands.
inline void copy_block_line(const char* q, unsigned first, unsigned last, char*& o) {
    const unsigned length = last - first + 1;
    std::memcpy(o, q + first, length);
    o += length;
}

inline bool room_for_a_line(const char* p, const char* end, const char* o, const char* out_end) {
    return static_cast<std::size_t>(end - p) >= fast_path_window &&
           static_cast<std::size_t>(out_end - o) >= fast_path_window;
}

}  // namespace yuvconv::fast_paths

#endif  // YUVCONV_FAST_PATHS_BLOCK_LINES_H
