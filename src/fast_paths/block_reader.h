// The one reading of lines of every fast path: blocks of 64 bytes read from
// bit masks over their bytes, whatever the spelling, and runs of fixed shapes,
// the one special case. Written once, compiled for each target over that
// target's layer T, which gives:
//   classify(block)                   the block's masks (block_masks)
//   values(block, lines, values)      values[j]: the low byte of the field
//                                     that ends before byte j, for each end
//   format(records, n, out)           the output lines of packed records
//   may_start_run(p, end), fixed_runs(p, end, out, out_end, record4)
//                                     runs of the fixed shapes
// The runs take the canonical list 8.2x as fast as blocks with AVX2, 2.7x
// a line at a time in words (prefixed 4.3x and 3.6x, CR LF 5.3x and 3.2x,
// irregular 1.2x in words; in memory). Each target's file includes this under
// its own target, after the headers it needs; everything here has internal
// linkage, so the builds never meet.
#ifndef YUVCONV_FAST_PATHS_BLOCK_READER_H
#define YUVCONV_FAST_PATHS_BLOCK_READER_H

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_classes.h"
#include "entry_record.h"
#include "fast_path.h"
#include "field_scanner.h"

namespace yuvconv {

// The low byte of a number whose last two bytes are these, indexed by the two
// as little_endian_pair reads them: with pair_is_hex or-ed in where both are
// hex digits, the second's value where only it is one, 0 where it is not
// (fast_paths/pair_table.cpp).
inline constexpr std::uint16_t pair_is_hex = 0x100;
const std::uint16_t* pair_values();

namespace {

// The masks give the whole grammar of the scanner:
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
// all that an output line uses.
struct block_lines {
    std::uint64_t newlines;    // the newline of each whole line
    std::uint64_t field_ends;  // bit j: byte j comes right after a field that the scan reads
    std::uint64_t negative;    // the same, for the fields with a minus sign
    std::uint64_t overflow;    // the same, for the fields that overflow 64 bits
};

inline block_lines lines_of(const block_masks& m) {
    block_lines b{};
    if (m.newline == 0) return b;  // not even one whole line: a long one, for the scanner
    const std::uint64_t whole = ~std::uint64_t{0} >> std::countl_zero(m.newline);
    const std::uint64_t d = m.hex;
    // Every test looks back only (a shift left), so each line sees nothing of
    // the lines after it, and the first nothing before it.
    const std::uint64_t field_start = d & ~(d << 1) & ~(m.x << 1);
    const std::uint64_t x = m.x & ((m.zero & field_start) << 1);  // the x of a prefix
    const std::uint64_t stops = ~(d | m.separator | x | m.sign | m.newline) | ((m.sign << 1) & ~d);
    // A field is its digits, with the 0x of its prefix. The scan of each line
    // reads the fields that end at or before its first stop: adding the
    // line's first bit to the run of bytes that are neither carries up to
    // that byte, and the bits the carry changes are the line's reach.
    const std::uint64_t field = d | x;
    b.newlines = m.newline & whole;
    const std::uint64_t neither = ~(stops | m.newline);
    const std::uint64_t reach = neither ^ (neither + (b.newlines << 1 | 1));
    b.field_ends = ~field & field << 1 & reach;
    // Adding a bit inside a run of ones carries past the run's end: the bit
    // after each minus added to its field marks the end of each negative one.
    b.negative = (((m.minus << 1) & field) + field) & ~field;
    std::uint64_t run = d & d << 1;  // runs of 2 digits or more, then 4, 8 and 16
    run &= run << 2;
    run &= run << 4;
    run &= run << 8;
    if (run) [[unlikely]] {
        // Runs of 17 digits or more whose 17th digit from the end is not a 0.
        const std::uint64_t long_run = run & d << 16 & (d & ~m.zero) << 16;
        b.overflow = (long_run + d) & ~d & whole;
    }
    return b;
}

// Two bytes as a little-endian 16-bit word holds them: the first in its low
// byte, on any machine.
inline std::uint16_t little_endian_pair(const char* p) {
    std::uint16_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap16(w);
    return w;
}

// Fields past 64 bits read as all ones: rare, so they are set apart, over the
// values that the digits before each field end gave.
inline void set_overflowed_values(const block_lines& b, std::uint8_t* values) {
    for (std::uint64_t left = b.overflow; left; left &= left - 1) values[std::countr_zero(left)] = 0xff;
}

// The values of a block at its field ends, a field at a time: each from one
// look-up of its last two bytes, in a copy of the block with a newline before
// it, so that what lies before the block is never read.
inline void word_values(const char* q, const block_lines& b, std::uint8_t* values) {
    char bytes[8 + block_size];
    bytes[7] = '\n';
    std::memcpy(bytes + 8, q, block_size);
    const std::uint16_t* const pairs = pair_values();
    for (std::uint64_t e = b.field_ends; e; e &= e - 1) {
        const unsigned j = static_cast<unsigned>(std::countr_zero(e));
        const std::uint32_t value = pairs[little_endian_pair(bytes + 8 + j - 2)] & 0xff;
        // A select rather than a branch: signs come in no predictable order.
        values[j] = static_cast<std::uint8_t>(b.negative >> j & 1 ? 0 - value : value);
    }
    set_overflowed_values(b, values);
}

// The packed record after a data line whose field ends are `ends`: the first
// four replace the record's bytes, the rest stay. No branch on their number,
// which varies from line to line.
inline std::uint32_t read_line(const std::uint8_t* values, std::uint64_t ends, std::uint32_t record4) {
    constexpr std::uint64_t top = std::uint64_t{1} << 63;  // keeps each place defined; an absent field's is not used
    const std::uint64_t e1 = ends & (ends - 1), e2 = e1 & (e1 - 1), e3 = e2 & (e2 - 1);
    const unsigned count = (ends != 0) + (e1 != 0) + (e2 != 0) + (e3 != 0);
    const auto value = [&](std::uint64_t e) { return std::uint32_t{values[std::countr_zero(e | top)]}; };
    return with_fields(record4, value(ends) | value(e1) << 8 | value(e2) << 16 | value(e3) << 24, count);
}

// The fixed shapes' runs a line at a time, for the targets whose vectors are
// words: F_HH_HH_HH, or 0x before every field, and LF or CR LF, each line
// read from the bytes at its shape's places (one branch for the line).
template <bool prefixed, unsigned ends>
struct word_shape {
    static constexpr unsigned prefix = prefixed ? 2 : 0;
    static constexpr unsigned flag = prefix, r = 2 + 2 * prefix, g = 5 + 3 * prefix, b = 8 + 4 * prefix;
    static constexpr unsigned terminator = 10 + 4 * prefix, length = terminator + ends;

    struct values {
        std::uint32_t flag, r, g, b;
    };
    // Whether the line at p has the shape, and then its values: each
    // two-digit field from one look-up of its two bytes.
    static bool read(const char* p, const std::uint16_t* pairs, values& v) {
        const auto pair = [&](unsigned i) { return std::uint32_t{pairs[little_endian_pair(p + i)]}; };
        v = {hex_values[static_cast<unsigned char>(p[flag])], pair(r), pair(g), pair(b)};
        // not_hex has bits above the low four: or-ed into `bad`, it spoils it.
        std::uint32_t bad = (v.flag >> 4) | (~(v.r & v.g & v.b) & pair_is_hex);
        const auto separator = [p](unsigned first) { return unsigned{is_separator(p[first - prefix - 1])}; };
        bad |= (separator(r) & separator(g) & separator(b)) ^ 1;
        if constexpr (prefixed)
            for (unsigned first : {flag, r, g, b})  // "0x" or "0X" as one 16-bit word
                bad |= (little_endian_pair(p + first - 2) | 0x2000) ^ ('0' | 'x' << 8);
        if constexpr (ends == 2) bad |= p[terminator] != '\r';
        return bad == 0;
    }
    // The values of the line of the shape at p, as a record.
    static entry_record record_of(const char* p, const std::uint16_t* pairs) {
        values v;
        read(p, pairs, v);
        return {{v.flag, v.r & 0xff, v.g & 0xff, v.b & 0xff}};
    }
    // Takes the lines at q while they have the shape, and a line of another
    // spelling between two of them, read by the exact scanner (on the
    // irregular list, where most runs end at such a line, 1.2x; a block costs
    // more than the scanner's line). False if the first line has not the
    // shape. The newline is tested first and alone: a line of another shape
    // most often has none there, and a branch on one byte is resolved soon.
    static bool run(const char*& q, const char* end, char*& o, const char* out_end, std::uint32_t& record4) {
        const std::uint16_t* const pairs = pair_values();
        const auto write = [&o](const values& v) {
            write_output_line(output_for(static_cast<std::uint8_t>(v.flag), static_cast<std::uint8_t>(v.r),
                                         static_cast<std::uint8_t>(v.g), static_cast<std::uint8_t>(v.b)),
                              o);
            o += output_line_size;
        };
        const char* p = q;
        entry_record record;
        for (;;) {
            std::size_t most = std::min(static_cast<std::size_t>(end - p) / length,
                                        static_cast<std::size_t>(out_end - o) / output_line_size);
            for (values v; most != 0 && p[length - 1] == '\n' && read(p, pairs, v); --most, p += length) write(v);
            if (p == q) return false;
            record = record_of(p - length, pairs);  // the loop's last line, or the one after the scanner's
            const std::size_t look = std::min(static_cast<std::size_t>(end - p), block_size);
            const char* const nl = most < 2 || *p == '/' ? nullptr : static_cast<const char*>(std::memchr(p, '\n', look));
            values next;
            if (nl == nullptr || static_cast<std::size_t>(end - nl) <= length || nl[length] != '\n' ||
                !read(nl + 1, pairs, next))
                break;
            // Room for both lines' output: most was 2 or more.
            field_scanner::scan_line(p, nl, record);
            write_output_line(output_for(record), o);
            o += output_line_size;
            write(next);
            p = nl + 1 + length;
        }
        q = p;
        record4 = pack_record(record);
        return true;
    }
};

// Whether the lines at q look like a run of a shape of length L: the
// newlines of its first two lines where the shape has them. Tested for every
// shape without a branch, so that lists of other lines pay one predicted one.
template <unsigned L>
inline unsigned newlines_at(const char* q) {
    return static_cast<unsigned>(q[L - 1] == '\n') & static_cast<unsigned>(q[2 * L - 1] == '\n');
}

struct word_runs {
    static bool may_start_run(const char* q, const char* end) {
        return static_cast<std::size_t>(end - q) >= 2 * word_shape<true, 2>::length &&
               (newlines_at<word_shape<false, 1>::length>(q) | newlines_at<word_shape<false, 2>::length>(q) |
                newlines_at<word_shape<true, 1>::length>(q) | newlines_at<word_shape<true, 2>::length>(q));
    }
    static void fixed_runs(const char*& q, const char* end, char*& o, const char* out_end, std::uint32_t& record4) {
        word_shape<false, 1>::run(q, end, o, out_end, record4) || word_shape<false, 2>::run(q, end, o, out_end, record4) ||
            word_shape<true, 1>::run(q, end, o, out_end, record4) || word_shape<true, 2>::run(q, end, o, out_end, record4);
    }
};

// The records of data lines read but not yet formatted, whose output lines
// begin at `at`: formatted many at a time, before anything else is written.
template <class T>
struct pending_lines {
    static constexpr std::size_t most = 64;  // formatted once more are pending after a block
    std::uint32_t records[most + block_size];
    std::size_t n = 0;
    char* at;
    explicit pending_lines(char* o) : at(o) {}
    char* end() const { return at + n * output_line_size; }
    void flush() {
        if (n != 0) T::format(records, n, at);
        at = end();
        n = 0;
    }
};

// Reads the whole lines of the block at q (comment lines copied, data lines
// into record4, their records pending) and returns the bytes taken.
template <class T>
inline unsigned take_block(const char* q, const block_lines& b, const std::uint8_t* values, pending_lines<T>& out,
                           std::uint32_t& record4) {
    unsigned first = 0;
    std::uint64_t ends = b.field_ends;
    for (std::uint64_t left = b.newlines; left; left &= left - 1) {
        const unsigned last = static_cast<unsigned>(std::countr_zero(left));
        const std::uint64_t line = left ^ (left - 1);  // up to this newline
        if (q[first] == '/') {
            out.flush();
            std::memcpy(out.at, q + first, last - first + 1);
            out.at += last - first + 1;
        } else {
            record4 = read_line(values, ends & line, record4);
            out.records[out.n++] = record4;
        }
        ends &= ~line;
        first = last + 1;
    }
    return first;
}

// The fast path's reading of lines (see fast_run_fn): blocks while there is
// input and room for one, and runs of fixed shapes where the target has them
// and the lines look like one. Stops at a line longer than a block.
template <class T>
void read_lines(const char*& p, const char* end, char*& out, char* out_end, entry_record& record) {
    const char* q = p;
    pending_lines<T> pending(out);
    std::uint32_t record4 = pack_record(record);
    alignas(32) std::uint8_t values[block_size] = {};
    for (;;) {
        if (T::may_start_run(q, end)) {
            pending.flush();
            T::fixed_runs(q, end, pending.at, out_end, record4);
        }
        if (static_cast<std::size_t>(end - q) < block_size ||
            static_cast<std::size_t>(out_end - pending.end()) < block_output_room)
            break;
        const block_lines b = lines_of(T::classify(q));
        if (b.newlines == 0) break;
        T::values(q, b, values);
        q += take_block(q, b, values, pending, record4);
        if (pending.n >= pending.most) pending.flush();
    }
    pending.flush();
    if (q != p) unpack_record(record4, record);
    p = q;
    out = pending.at;
}

// The runs of fixed shapes alone, for the tests: the lines they took.
template <class T>
std::size_t fixed_runs_alone(const char*& p, const char* end, char*& out, char* out_end, entry_record& record) {
    const char* const before = p;
    std::uint32_t record4 = pack_record(record);
    if (T::may_start_run(p, end)) T::fixed_runs(p, end, out, out_end, record4);
    if (p != before) unpack_record(record4, record);
    return static_cast<std::size_t>(std::count(before, p, '\n'));
}

}  // namespace
}  // namespace yuvconv

#endif  // YUVCONV_FAST_PATHS_BLOCK_READER_H
