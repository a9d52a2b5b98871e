// The one reading of lines of every fast path: blocks of 64 bytes read from
// bit masks over their bytes, whatever the spelling, and runs of fixed shapes,
// the one special case; into output lines for the converter, or into whole
// records for the readers of entries. Written once, compiled for each target
// over that target's layer T, which gives:
//   classify(block)                   the block's masks (block_masks)
//   values(block, lines, values)      values[j]: the low byte of the field
//                                     that ends before byte j, for each end
//   format(records, n, out)           the output lines of packed records
//   may_start_run(p, end), fixed_runs(p, end, out, out_end, record4)
//                                     runs of the fixed shapes, into output
//                                     lines (char) or records (entry_record)
// The runs take the canonical list 8.2x as fast as blocks with AVX2, 2.7x
// a line at a time in words (prefixed 4.3x and 3.6x, CR LF 5.3x and 3.2x,
// irregular 1.2x in words; in memory); into records, the exhaustive list
// 6.2x as fast as blocks with AVX2 (in memory, least of 3). Each target's
// file includes this under its own target, after the headers it needs;
// everything here has internal linkage, so the builds never meet.
#ifndef YUVCONV_FAST_PATHS_BLOCK_READER_H
#define YUVCONV_FAST_PATHS_BLOCK_READER_H

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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
    std::uint64_t wide;        // with_wide: the same, for those of more than two significant digits
};

template <bool with_wide = false>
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
    if constexpr (with_wide) {
        // A digit other than 0 with two digits after it, added to its run,
        // carries to the run's end.
        const std::uint64_t high = d & ~m.zero & d >> 1 & d >> 2;
        b.wide = ((high + d) & ~d) | b.overflow;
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

// The whole record after a data line whose fields have at most two
// significant digits, with a sign or not, in a word: slot k in bits 16k to
// 16k + 15, its low byte and above it 0xff where its upper 24 bits are all
// ones (a negative field other than 0), else 0. Each slot is then its 16
// bits sign-extended.
inline bool pack_entry(const entry_record& r, std::uint64_t& lanes) {
    lanes = 0;
    for (unsigned i = 0; i < slot_count; ++i) {
        const std::uint32_t s = r.slots[i];
        if (s > 0xff && s <= 0xffffff00) return false;  // no such field gives it
        lanes |= std::uint64_t{s > 0xff ? (s & 0xff) | 0xff00 : s} << (16 * i);
    }
    return true;
}

inline void unpack_entry(std::uint64_t lanes, entry_record& r) {
    for (unsigned i = 0; i < slot_count; ++i)
        r.slots[i] = static_cast<std::uint32_t>(std::int32_t{static_cast<std::int16_t>(lanes >> (16 * i))});
}

// A packed record of low bytes (pack_record) as such a word.
inline std::uint64_t entry_lanes(std::uint32_t record4) {
    std::uint64_t lanes = 0;
    for (unsigned i = 0; i < slot_count; ++i) lanes |= std::uint64_t{record4 >> (8 * i) & 0xff} << (16 * i);
    return lanes;
}

// read_line for readers of whole records, on such words: the upper byte of
// each field's lane from its sign, where its value is not 0. No branch on
// the signs, which come in no predictable order.
inline std::uint64_t read_entry_line(const std::uint8_t* values, std::uint64_t ends, std::uint64_t negative,
                                     std::uint64_t before) {
    constexpr std::uint64_t top = std::uint64_t{1} << 63;
    const std::uint64_t e1 = ends & (ends - 1), e2 = e1 & (e1 - 1), e3 = e2 & (e2 - 1);
    const unsigned count = (ends != 0) + (e1 != 0) + (e2 != 0) + (e3 != 0);
    std::uint64_t fields = 0, minus = 0;
    unsigned k = 0;
    for (const std::uint64_t e : {ends, e1, e2, e3}) {
        const unsigned at = static_cast<unsigned>(std::countr_zero(e | top));
        fields |= std::uint64_t{values[at]} << k;
        minus |= (negative >> at & 1) << (k + 8);
        k += 16;
    }
    constexpr std::uint64_t ones = 0x00ff00ff00ff00ff;
    const std::uint64_t nonzero = (fields + ones) & ~ones & 0x0100010001000100;  // bit 8 of a lane not 0
    fields |= (minus & nonzero) * 0xff;
    const std::uint64_t present = count >= 4 ? ~std::uint64_t{0} : (std::uint64_t{1} << (16 * count)) - 1;
    return (fields & present) | (before & ~present);
}

// What a reading of lines gives for each data line: its output line (Out =
// char), or its whole record (Out = entry_record).
template <class Out>
inline constexpr std::size_t per_line = std::is_same_v<Out, char> ? output_line_size : 1;

inline void put_line(const entry_record& record, char*& o) {
    write_output_line(output_for(record), o);
    o += output_line_size;
}
inline void put_line(const entry_record& record, entry_record*& o) { *o++ = record; }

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
    template <class Out>
    static bool run(const char*& q, const char* end, Out*& o, const Out* out_end, std::uint32_t& record4) {
        const std::uint16_t* const pairs = pair_values();
        const auto write = [&o](const values& v) {
            if constexpr (std::is_same_v<Out, char>) {
                write_output_line(output_for(static_cast<std::uint8_t>(v.flag), static_cast<std::uint8_t>(v.r),
                                             static_cast<std::uint8_t>(v.g), static_cast<std::uint8_t>(v.b)),
                                  o);
                o += output_line_size;
            } else {
                *o++ = {{v.flag, v.r & 0xff, v.g & 0xff, v.b & 0xff}};
            }
        };
        const char* p = q;
        entry_record record;
        for (;;) {
            std::size_t most = std::min(static_cast<std::size_t>(end - p) / length,
                                        static_cast<std::size_t>(out_end - o) / per_line<Out>);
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
            put_line(record, o);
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
    template <class Out>
    static void fixed_runs(const char*& q, const char* end, Out*& o, const Out* out_end, std::uint32_t& record4) {
        word_shape<false, 1>::run(q, end, o, out_end, record4) || word_shape<false, 2>::run(q, end, o, out_end, record4) ||
            word_shape<true, 1>::run(q, end, o, out_end, record4) || word_shape<true, 2>::run(q, end, o, out_end, record4);
    }
};

// The two ends that the reading of lines feeds, each with the same members:
// output lines for the converter (pending_lines), whole records for the
// readers of entries (entry_lines). take() takes a line of a block, or
// refuses it, which ends the reading before it.

// The records of data lines read but not yet formatted, whose output lines
// begin at `at`: formatted many at a time, before anything else is written.
// Takes every line: comment lines are copied.
template <class T>
struct pending_lines {
    static constexpr bool with_wide = false;
    static constexpr std::size_t most = 64;  // formatted once more are pending after a block
    std::uint32_t records[most + block_size];
    std::size_t n = 0;
    char* at;
    char* const out_end;
    pending_lines(char* o, char* o_end) : at(o), out_end(o_end) {}
    char* end() const { return at + n * output_line_size; }
    void flush() {
        if (n != 0) T::format(records, n, at);
        at = end();
        n = 0;
    }
    bool open(const entry_record& record, std::uint32_t& record4) {
        record4 = pack_record(record);
        return true;
    }
    char*& run_at() {
        flush();
        return at;
    }
    void after_run(bool, std::uint32_t) {}
    bool block_room() const { return static_cast<std::size_t>(out_end - end()) >= block_output_room; }
    bool take(const char* line, unsigned size, const std::uint8_t* values, std::uint64_t ends, const block_lines&,
              std::uint32_t& record4) {
        if (*line == '/') {
            flush();
            std::memcpy(at, line, size);
            at += size;
        } else {
            record4 = read_line(values, ends, record4);
            records[n++] = record4;
        }
        return true;
    }
    void after_block() {
        if (n >= most) flush();
    }
    void close(std::uint32_t record4, entry_record& record, bool moved) {
        flush();
        if (moved) unpack_record(record4, record);
    }
};

// Whole records of data lines into `at`, as the exact scanner leaves them:
// refuses a comment line and a line with a wide field among its first four
// (more than two significant digits), and does not start from a record that
// has no packed form. Keeps the record as pack_entry does, and the runs'
// record4 only after them.
struct entry_lines {
    static constexpr bool with_wide = true;
    entry_record* at;
    entry_record* const out_end;
    std::uint64_t lanes = 0;
    bool open(const entry_record& record, std::uint32_t& record4) {
        record4 = 0;
        return pack_entry(record, lanes);
    }
    entry_record*& run_at() { return at; }
    void after_run(bool took, std::uint32_t record4) {
        if (took) lanes = entry_lanes(record4);  // four fields of two digits at most, none signed
    }
    bool block_room() const { return static_cast<std::size_t>(out_end - at) >= block_size; }
    bool take(const char* line, unsigned, const std::uint8_t* values, std::uint64_t ends, const block_lines& b,
              std::uint32_t&) {
        if (*line == '/') return false;
        if ((b.wide & ends) != 0) [[unlikely]] {
            std::uint64_t past_four = ends;
            for (int i = 0; i < 4; ++i) past_four &= past_four - 1;
            if ((b.wide & ends & ~past_four) != 0) return false;
        }
        lanes = read_entry_line(values, ends, b.negative, lanes);
        unpack_entry(lanes, *at++);
        return true;
    }
    void after_block() {}
    void close(std::uint32_t, entry_record& record, bool moved) const {
        if (moved) unpack_entry(lanes, record);
    }
};

// Reads the whole lines of the block at q into out and record4 while out
// takes them, and returns the bytes taken; stop is set if out refused one.
template <class S>
inline unsigned take_block(const char* q, const block_lines& b, const std::uint8_t* values, S& out,
                           std::uint32_t& record4, bool& stop) {
    unsigned first = 0;
    std::uint64_t ends = b.field_ends;
    for (std::uint64_t left = b.newlines; left; left &= left - 1) {
        const unsigned last = static_cast<unsigned>(std::countr_zero(left));
        const std::uint64_t line = left ^ (left - 1);  // up to this newline
        if (!out.take(q + first, last - first + 1, values, ends & line, b, record4)) {
            stop = true;
            return first;
        }
        ends &= ~line;
        first = last + 1;
    }
    return first;
}

// The fast path's reading of lines (see fast_run_fn and fast_records_fn):
// blocks while there is input and room for one, and runs of fixed shapes
// where the target has them and the lines look like one. Stops at a line
// longer than a block, and at a line that out refuses.
template <class T, class S>
void read_lines(const char*& p, const char* end, S& out, entry_record& record) {
    const char* q = p;
    std::uint32_t record4;
    if (!out.open(record, record4)) return;
    alignas(32) std::uint8_t values[block_size] = {};
    for (bool stop = false; !stop;) {
        if (T::may_start_run(q, end)) {
            const char* const before = q;
            T::fixed_runs(q, end, out.run_at(), out.out_end, record4);
            out.after_run(q != before, record4);
        }
        if (static_cast<std::size_t>(end - q) < block_size || !out.block_room()) break;
        const block_lines b = lines_of<S::with_wide>(T::classify(q));
        if (b.newlines == 0) break;
        T::values(q, b, values);
        q += take_block(q, b, values, out, record4, stop);
        out.after_block();
    }
    out.close(record4, record, q != p);
    p = q;
}

// The two readings, as the table's rows have them.
template <class T>
void convert_lines(const char*& p, const char* end, char*& out, char* out_end, entry_record& record) {
    pending_lines<T> pending(out, out_end);
    read_lines<T>(p, end, pending, record);
    out = pending.at;
}

template <class T>
void read_entries(const char*& p, const char* end, entry_record*& out, entry_record* out_end, entry_record& record) {
    entry_lines entries{out, out_end};
    read_lines<T>(p, end, entries, record);
    out = entries.at;
}

// The runs of fixed shapes alone, into output lines or records, for the
// tests: the lines they took.
template <class T, class Out>
std::size_t fixed_runs_alone(const char*& p, const char* end, Out*& out, Out* out_end, entry_record& record) {
    const char* const before = p;
    std::uint32_t record4 = pack_record(record);
    if (T::may_start_run(p, end)) T::fixed_runs(p, end, out, out_end, record4);
    if (p != before) unpack_record(record4, record);
    return static_cast<std::size_t>(std::count(before, p, '\n'));
}

}  // namespace
}  // namespace yuvconv

#endif  // YUVCONV_FAST_PATHS_BLOCK_READER_H
