// What the fast paths share: the byte positions of the common shapes, and
// the reading of a block of lines from bit masks over its bytes. Each path
// makes the masks its own way (fast_paths/*.cpp); the rest is here, once.
// Internal to the fast paths.
#ifndef YUVCONV_FAST_PATHS_BLOCK_LINES_H
#define YUVCONV_FAST_PATHS_BLOCK_LINES_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "fast_path.h"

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

// Which shape, if any, do these byte classes make? 1 or 2 (the flag digits),
// or 0. The masks have bit i set where byte i is a hex digit / a separator.
inline unsigned shape_of(unsigned hex, unsigned separator) {
    const auto fits = [&](unsigned hex_bits, unsigned sep_bits, unsigned terminator) {
        return (hex & hex_bits) == hex_bits && (separator & sep_bits) == sep_bits &&
               !(hex >> terminator & 1);
    };
    if (fits(one_digit_flag::hex_bits, one_digit_flag::separator_bits, one_digit_flag::terminator))
        return 1;
    if (fits(two_digit_flag::hex_bits, two_digit_flag::separator_bits, two_digit_flag::terminator))
        return 2;
    return 0;
}

// The end of the line whose last field ends before p[terminator]: most often
// the terminator is its newline; after it the rest of the line is ignored.
inline const char* line_end(const char* p, unsigned terminator, const char* end) {
    const char* nl = p + terminator;
    if (*nl == '\n') return nl;
    return static_cast<const char*>(std::memchr(nl, '\n', static_cast<std::size_t>(end - nl)));
}

// ---- Lines in other spellings: a block at a time --------------------------
//
// The lines that lie wholly within the 64 bytes at q are read together from
// bit masks over those bytes (bit i: byte i), without a branch per byte: which
// bytes are digits, separators (white space, underscores), signs and the x of
// 0x prefixes. A line is taken this way when it keeps to a grammar narrower
// than the scanner's, so that every line taken reads the same either way:
//
//     line  := sep* (field sep*)*
//     field := sign? ("0" x)? digit+          at most 16 digits in a run
//
// with a sign and an x always directly followed by a digit, and the x right
// after a 0 that begins a field. A comment line is copied. Any other line (a
// NUL, a stray letter, a prefix without digits) ends the block, and the
// scanner takes it. Only the low byte of a field is kept in the record: it is
// all that any output line uses.

struct block_masks {
    std::uint64_t hex, separator, x, sign, minus, zero, newline;
};

// What the masks say of the block's whole lines.
struct block_lines {
    std::uint64_t newlines;    // the newline of each whole line
    std::uint64_t bad;         // bytes that break the grammar above
    std::uint64_t field_ends;  // bit j: byte j comes right after a field's last digit
    std::uint64_t negative;    // the same, for the fields with a minus sign
};

inline bool read_block(const block_masks& m, block_lines& b) {
    if (m.newline == 0) return false;  // not even one whole line: a long one, for the scanner
    const unsigned last = 63 - static_cast<unsigned>(std::countl_zero(m.newline));
    const std::uint64_t whole = last == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << last) - 1;
    const std::uint64_t d = m.hex, x = m.x;
    // Every test looks back only (a shift left), so each line sees nothing of
    // the lines after it, and the first nothing before it.
    std::uint64_t bad = ~(m.hex | m.separator | m.x | m.sign | m.newline);
    const std::uint64_t field_start = d & ~(d << 1) & ~(x << 1);
    bad |= x & ~((m.zero & field_start) << 1);  // an x only right after a 0 that begins a field
    bad |= ((x | m.sign) << 1) & ~d;            // and, like a sign, right before a digit
    std::uint64_t run = d & d << 1;             // runs of 2 digits or more, ending here
    run &= run << 2;
    run &= run << 4;
    run &= run << 8;
    bad |= run & run << 1;                      // 17 or more: they may overflow 64 bits
    // A field is a run of digits, with the 0x of its prefix. Adding the bit
    // after each minus to its field's run carries past the run's end, which
    // marks the end of each negative field.
    const std::uint64_t field = d | x;
    b.newlines = m.newline & whole;
    b.bad = bad & whole;
    b.field_ends = ~field & field << 1 & whole;
    b.negative = (((m.minus << 1) & field) + field) & ~field & whole;
    return true;
}

// Bits first to last of a 64-bit mask.
constexpr std::uint64_t bits_from_to(unsigned first, unsigned last) {
    const std::uint64_t to = last == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << last) - 1;
    return to & ~((std::uint64_t{1} << first) - 1);
}

// The record's low bytes, packed in a word (slot k in byte k), and back.
inline std::uint32_t pack_record(const entry_record& r) {
    return (r.slots[0] & 0xff) | (r.slots[1] & 0xff) << 8 | (r.slots[2] & 0xff) << 16 |
           (r.slots[3] & 0xff) << 24;
}
inline void unpack_record(std::uint32_t w, entry_record& r) {
    r.slots[0] = w & 0xff;
    r.slots[1] = w >> 8 & 0xff;
    r.slots[2] = w >> 16 & 0xff;
    r.slots[3] = w >> 24;
}

// The packed record after the data line in bytes [first, last] of the block:
// up to four fields, each `values[j]` at its end j, signs applied.
inline std::uint32_t read_block_line(const block_lines& b, const std::uint8_t* values,
                                     unsigned first, unsigned last, std::uint32_t record4) {
    std::uint64_t ends = b.field_ends & bits_from_to(first, last);
    std::uint32_t fields = 0, present = 0;
    for (unsigned k = 0; k < slot_count; ++k) {
        const bool has = ends != 0;
        const unsigned j = has ? static_cast<unsigned>(std::countr_zero(ends)) : 0;
        ends &= ends - 1;
        fields |= std::uint32_t{values[j]} << (8 * k);
        present |= (has ? 0xffu : 0u) << (8 * k);
    }
    return (fields & present) | (record4 & ~present);
}

template <class write_line>
inline unsigned take_block_lines(const char* q, const block_lines& b, const std::uint8_t* values,
                                 char*& o, std::uint32_t& record4, write_line write) {
    unsigned first = 0;
    for (std::uint64_t left = b.newlines; left; left &= left - 1) {
        const unsigned last = static_cast<unsigned>(std::countr_zero(left));
        if (q[first] == '/') {
            const unsigned length = last - first + 1;
            std::memcpy(o, q + first, length);
            o += length;
        } else {
            if (b.bad & bits_from_to(first, last)) break;
            record4 = read_block_line(b, values, first, last, record4);
            write(record4, o);
            o += output_line_size;
        }
        first = last + 1;
    }
    return first;
}

inline bool room_for_a_line(const char* p, const char* end, const char* o, const char* out_end) {
    return static_cast<std::size_t>(end - p) >= fast_path_window &&
           static_cast<std::size_t>(out_end - o) >= fast_path_window;
}

// The record as the last common line of a run leaves it. Done once a run, so
// that the vector path need not move its values out of the registers for
// every line.
inline void set_record(const char* last_line, const char* end, entry_record& record) {
    common_line line;
    if (!last_line || !parse_common_line(last_line, end, line)) return;
    record.slots[flag_slot] = line.flag;
    record.slots[r_slot] = line.r;
    record.slots[g_slot] = line.g;
    record.slots[b_slot] = line.b;
}

}  // namespace yuvconv::fast_paths

#endif  // YUVCONV_FAST_PATHS_BLOCK_LINES_H
