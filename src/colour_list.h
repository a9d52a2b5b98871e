// Colour lists: the text format that the converter reads and writes. This is
// the bottom layer: the entry record, the exact field scanner (with its state
// machine for lines whose spelling changes) and the output line. The fast
// paths (fast_path.h) build on it, the list converter (list_converter.h) on
// both.
//
// A line whose first byte is '/' is a comment line, copied as it stands. Any
// other line is a data line: up to four hexadecimal fields (convert flag, R,
// G, B) separated by white space or underscores, answered by exactly one
// output line "yy_uu_vv\n". The fields are read exactly as the C library's
// scanning of "%x %x %x %x" reads them once underscores are blanks.
//
// Lines may be of any length and may arrive split anywhere: the converter
// keeps its place between calls and never holds a whole line.
#ifndef YUVCONV_COLOUR_LIST_H
#define YUVCONV_COLOUR_LIST_H

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour_conversion.h"

namespace yuvconv {

enum field_slot : std::size_t { flag_slot, r_slot, g_slot, b_slot, slot_count };

// The scan runs in the C locale, where only 0-9, a-f and A-F are hex digits.
inline constexpr std::uint8_t not_hex = 0xff;
inline constexpr std::array<std::uint8_t, 256> hex_values = [] {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = not_hex;
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}();

// A byte's value as a hex digit, or not_hex.
constexpr std::uint8_t hex_value(char c) { return hex_values[static_cast<unsigned char>(c)]; }

// Bytes that separate fields: the C locale's white space, and the underscore,
// which the format counts as a blank. The newline is white space too, but it
// ends the line, so it is not among them.
inline constexpr std::array<bool, 256> separators = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '\v', '\f', '\r', '_'}) table[c] = true;
    return table;
}();

constexpr bool is_separator(char c) { return separators[static_cast<unsigned char>(c)]; }

// The values that data lines fill. One record lives for the whole run and is
// never reset: a data line that does not supply a field leaves its slot as the
// last line that did left it. Only the low 8 bits of each slot are used: the
// exact scanner stores the low 32 bits of a field, as the C library does; its
// state machine (line_states) and the fast paths store its low byte alone.
struct entry_record {
    std::uint32_t slots[slot_count] = {0, 0, 0, 0};
};

struct output_triple {
    std::uint8_t y, u, v;
};

// Whether a row's limits can ever take effect for components of 0 to 255.
// The sum is linear in R, G and B, so its extremes lie at corners of the RGB
// cube: eight points decide it.
constexpr bool limits_never_bind(const tap_row& row) {
    for (int corner = 0; corner < 8; ++corner) {
        const std::int32_t r = corner & 1 ? 255 : 0, g = corner & 2 ? 255 : 0, b = corner & 4 ? 255 : 0;
        const std::int32_t value = round_q9(row.on_r * r + row.on_g * g + row.on_b * b) + row.offset;
        if (value < row.low || value > row.high) return false;
    }
    return true;
}

// Y, U and V at once, in three multiplications: the three rows side by side
// in 21-bit lanes of one word. Each lane ends as taps . RGB + 256 + 512 x
// offset, whose bits from 9 up are the row's rounded, offset result; since
// the limits never take effect, that lies in 0 to 255, so the lane's total
// lies in [0, 2^17) and no lane borrows from or carries into the next,
// however negative the single products are on the way. Equal to y_conv,
// u_conv and v_conv for every triple (tested on all of them).
namespace packed_rows {
inline constexpr unsigned lane_bits = 21;
inline constexpr unsigned result_at = 9;  // the bit of a lane where its result begins
constexpr std::uint64_t lanes(std::int32_t y, std::int32_t u, std::int32_t v) {
    return static_cast<std::uint64_t>(std::int64_t{y}) +
           (static_cast<std::uint64_t>(std::int64_t{u}) << lane_bits) +
           (static_cast<std::uint64_t>(std::int64_t{v}) << (2 * lane_bits));
}
inline constexpr std::uint64_t on_r = lanes(y_taps.on_r, u_taps.on_r, v_taps.on_r);
inline constexpr std::uint64_t on_g = lanes(y_taps.on_g, u_taps.on_g, v_taps.on_g);
inline constexpr std::uint64_t on_b = lanes(y_taps.on_b, u_taps.on_b, v_taps.on_b);
inline constexpr std::uint64_t constant =
    lanes(256 + 512 * y_taps.offset, 256 + 512 * u_taps.offset, 256 + 512 * v_taps.offset);
static_assert(limits_never_bind(y_taps) && limits_never_bind(u_taps) && limits_never_bind(v_taps),
              "the limits can take effect: the packed rows and the vector paths must apply them");
}  // namespace packed_rows

// Taps that leave R, G and B as they are, in the lanes where the rows leave
// Y, U and V: a clear flag picks these, so that one set of multiplications
// serves both kinds of line.
namespace unchanged_rows {
using packed_rows::lane_bits, packed_rows::result_at;
inline constexpr std::uint64_t on_r = std::uint64_t{1} << result_at;
inline constexpr std::uint64_t on_g = std::uint64_t{1} << (lane_bits + result_at);
inline constexpr std::uint64_t on_b = std::uint64_t{1} << (2 * lane_bits + result_at);
}  // namespace unchanged_rows

struct row_taps {
    std::uint64_t on_r, on_g, on_b, constant;
};
// Indexed by whether the flag is set: chosen without a branch, since lists
// mix set and clear flags in no order that a branch could be predicted by.
inline constexpr row_taps taps_for_flag[2] = {
    {unchanged_rows::on_r, unchanged_rows::on_g, unchanged_rows::on_b, 0},
    {packed_rows::on_r, packed_rows::on_g, packed_rows::on_b, packed_rows::constant},
};

// Converted Y, U, V when the flag's low byte is set; R, G, B unchanged when not.
constexpr output_triple output_for(std::uint8_t flag, std::uint8_t r, std::uint8_t g,
                                   std::uint8_t b) {
    using packed_rows::lane_bits, packed_rows::result_at;
    const row_taps& taps = taps_for_flag[flag != 0];
    const std::uint64_t sums = r * taps.on_r + g * taps.on_g + b * taps.on_b + taps.constant;
    // With either set of taps each lane's total lies in [0, 2^17), so no lane
    // carries into the next, and the byte from bit 9 of a lane is its result.
    return {static_cast<std::uint8_t>(sums >> result_at), static_cast<std::uint8_t>(sums >> (lane_bits + result_at)),
            static_cast<std::uint8_t>(sums >> (2 * lane_bits + result_at))};
}
static_assert(output_for(1, 255, 0, 0).y == y_conv(255, 0, 0) &&
              output_for(1, 0, 32, 20).u == u_conv(0, 32, 20) &&
              output_for(1, 1, 8, 0).v == v_conv(1, 8, 0));
static_assert(output_for(0, 255, 254, 253).y == 255 && output_for(0, 255, 254, 253).u == 254 &&
              output_for(0, 255, 254, 253).v == 253 && output_for(0, 0, 0, 0).v == 0);

constexpr output_triple output_for(const entry_record& record) {
    const auto low = [&](field_slot s) { return static_cast<std::uint8_t>(record.slots[s]); };
    return output_for(low(flag_slot), low(r_slot), low(g_slot), low(b_slot));
}

// The record's low bytes, packed in a word (slot k in byte k), and back.
inline std::uint32_t pack_record(const entry_record& r) {
    return (r.slots[0] & 0xff) | (r.slots[1] & 0xff) << 8 | (r.slots[2] & 0xff) << 16 | (r.slots[3] & 0xff) << 24;
}
inline void unpack_record(std::uint32_t w, entry_record& r) {
    for (unsigned i = 0; i < slot_count; ++i) r.slots[i] = w >> (8 * i) & 0xff;
}

// The bytes of the packed record that a line of n fields sets, by n: a
// look-up rather than the arithmetic on n.
inline constexpr std::array<std::uint32_t, 65> present_fields = [] {
    std::array<std::uint32_t, 65> bytes{};
    for (unsigned n = 0; n < bytes.size(); ++n)
        bytes[n] = n >= 4 ? 0xffffffff : static_cast<std::uint32_t>((std::uint64_t{1} << (8 * n)) - 1);
    return bytes;
}();

// The packed record after a data line of `count` fields whose first four,
// packed as the record is, are `fields`: those the line has replace the
// record's bytes; the rest stay.
inline std::uint32_t with_fields(std::uint32_t record4, std::uint32_t fields, std::size_t count) {
    const std::uint32_t present = present_fields[count];
    return (fields & present) | (record4 & ~present);
}

// Two bytes as a little-endian 16-bit word holds them: the first in its low
// byte, on any machine.
inline std::uint16_t little_endian_pair(const char* p) {
    std::uint16_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap16(w);
    return w;
}

// "yy_uu_vv\n": two lowercase hex digits per component.
inline constexpr std::size_t output_line_size = 9;

inline constexpr char output_digits[] = "0123456789abcdef";

// Each byte's two digits, the high one first in memory.
inline constexpr std::array<std::uint16_t, 256> output_digit_pairs = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v)
        table[v] = static_cast<std::uint16_t>(static_cast<unsigned char>(output_digits[v >> 4]) |
                                              static_cast<unsigned char>(output_digits[v & 15]) << 8);
    return table;
}();

inline void write_output_line(output_triple t, char* out) {
    // Assembled in a word and stored at once; the layout is that of a
    // little-endian word, so it is stored byte-reversed on big-endian machines.
    std::uint64_t line = std::uint64_t{output_digit_pairs[t.y]} | std::uint64_t{'_'} << 16 |
                         std::uint64_t{output_digit_pairs[t.u]} << 24 | std::uint64_t{'_'} << 40 |
                         std::uint64_t{output_digit_pairs[t.v]} << 48;
    if constexpr (std::endian::native == std::endian::big) line = __builtin_bswap64(line);
    std::memcpy(out, &line, sizeof line);
    out[8] = '\n';
}

// Reads the fields of one data line into a record, a piece at a time. The
// scan of a line ends at its newline, at a NUL byte, at the first field that
// does not convert, or after the fourth field.
class field_scanner {
public:
    // Scans [p, end) and returns where it stopped: at the line's newline
    // (not consumed), or at end when the line goes on past this piece.
    const char* scan(const char* p, const char* end, entry_record& record);
    // The line ended (at its newline or at the end of the input): stores the
    // field in progress, if any, and makes ready for the next line.
    void end_line(entry_record& record);

    // The same reading of a line that lies whole in [p, end), in one go: with
    // the scanner at the start of a line, returns the line's newline and
    // leaves the record as scan and end_line would. When no newline ends the
    // line before end it returns nullptr, having stored only the fields that
    // scan would have stored by then, and leaves the scanner at the line's
    // start: scan then reads the line from there. It is scan_line below that
    // reads most lines, with no look for their end.
    const char* scan_whole_line(const char* p, const char* end, entry_record& record) const;

    // The same reading when a newline is known to come: last_newline is a
    // newline at or after the end of the line at p. Returns the line's own
    // newline. Nothing past last_newline is read.
    static const char* scan_line(const char* p, const char* last_newline, entry_record& record);

private:
    enum class state : std::uint8_t { space, sign, zero, digits, rest };
    void store(entry_record& record);

    state state_ = state::space;
    std::uint8_t field_ = 0;       // slot that the next or current field fills
    bool negative_ = false;
    bool overflow_ = false;        // more than 64 bits of digits
    std::uint64_t value_ = 0;
};

// Whether the hex digits [first, last) stand for a number of more than 64
// bits: more than sixteen of them after the leading zeros.
inline bool overflows_64_bits(const char* first, const char* last) {
    while (first != last && *first == '0') ++first;
    return last - first > 16;
}

// The class of each byte for scan_line: a hex digit's value, blank_class for
// the bytes that separate fields, plus_class and minus_class for the signs,
// newline_class, and not_hex for the rest (the NUL among them). One look-up
// tells the kinds apart.
inline constexpr std::uint8_t blank_class = 0x10;
inline constexpr std::uint8_t plus_class = 0x20;
inline constexpr std::uint8_t minus_class = 0x21;
inline constexpr std::uint8_t newline_class = 0x30;
inline constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> table = hex_values;
    for (int c = 0; c < 256; ++c)
        if (separators[c]) table[c] = blank_class;
    table['+'] = plus_class;
    table['-'] = minus_class;
    table['\n'] = newline_class;
    return table;
}();

constexpr std::uint8_t byte_class(char c) { return byte_classes[static_cast<unsigned char>(c)]; }
constexpr bool is_digit_class(std::uint8_t c) { return c < blank_class; }
constexpr bool is_sign_class(std::uint8_t c) { return (c & 0xfe) == plus_class; }

// The reading of scan, for a line whose newline is known to come: the
// newline is neither white space that separates, nor a sign, nor a digit, so
// it stops every loop and no byte needs a check against the end. The spelling
// is followed by branches, not by arithmetic on the pointer: where lines keep
// to one shape the branches are predicted and the next bytes are read at once,
// while arithmetic would make every step wait for the loads before it.
//
// The number at p, whose first byte is a digit of value c (the 0 of a 0x
// prefix, maybe): leaves p past it and c the class of the byte there.
// Sets overflow when it has more than 64 bits, and then reads all ones.
inline std::uint64_t read_number(const char*& p, std::uint8_t& c, bool& overflow) {
    // A 0x prefix is consumed even with no digit after it: the field then
    // reads 0. p[1] is there to read: p[0] is a digit, so not the newline.
    // The x is looked for first: lists either prefix their fields or do not,
    // which a branch predicts, while whether a field starts with 0 is as
    // random as the values.
    if ((p[1] | 0x20) == 'x' && c == 0) {
        p += 2;
        c = byte_class(*p);
        if (!is_digit_class(c)) return 0;
    }
    std::uint64_t value = c;
    std::size_t n = 1;  // digits so far
    while (is_digit_class(c = byte_class(p[n]))) {
        value = value << 4 | c;
        ++n;
    }
    // Past sixteen digits the value may no longer fit in 64 bits.
    if (n > 16 && overflows_64_bits(p, p + n)) [[unlikely]] {
        p += n;
        overflow = true;
        return ~std::uint64_t{0};
    }
    p += n;
    return value;
}

// One field of scan_line, c being the class of the byte at p: reads the field
// into its slot and returns true, or returns false where no number begins (the
// scan of the line ends there). Either way leaves c the class of the byte at p.
template <field_slot slot>
inline bool scan_field_before_newline(const char*& p, std::uint8_t& c, entry_record& record) {
    while (c == blank_class) c = byte_class(*++p);
    bool overflow = false;
    if (is_digit_class(c)) [[likely]] {
        record.slots[slot] = static_cast<std::uint32_t>(read_number(p, c, overflow));
        return true;
    }
    // Not a number (a newline, a NUL, other text), unless a sign with a digit
    // after it. A signed field takes this way of its own, so that no other
    // field tests for a sign twice.
    if (!is_sign_class(c)) return false;
    const bool minus = c == minus_class;
    if (!is_digit_class(c = byte_class(*++p))) return false;
    const std::uint64_t value = read_number(p, c, overflow);
    // Too many digits read as all ones, whatever the sign. The negation is
    // arithmetic: plus and minus come in no order a branch could predict.
    const std::uint64_t negate = 0 - static_cast<std::uint64_t>(minus & !overflow);
    record.slots[slot] = static_cast<std::uint32_t>((value ^ negate) - negate);
    return true;
}

inline const char* field_scanner::scan_line(const char* p, const char* last_newline,
                                            entry_record& record) {
    // Field by field, each with branches of its own to be predicted by.
    std::uint8_t c = byte_class(*p);
    scan_field_before_newline<flag_slot>(p, c, record) &&
        scan_field_before_newline<r_slot>(p, c, record) &&
        scan_field_before_newline<g_slot>(p, c, record) &&
        scan_field_before_newline<b_slot>(p, c, record);
    // What follows the last field is ignored up to the newline: most often
    // it comes next, after a carriage return or other white space at most.
    while (c == blank_class) c = byte_class(*++p);
    if (c != newline_class)
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(last_newline - p) + 1));
    return p;
}

// ---- Lines whose spelling changes from line to line ------------------------
//
// Where signs, 0x prefixes, runs of separators and the widths of numbers
// change at random, scan_line's branches are mispredicted on most fields.
// This reading follows the same grammar by a state machine instead, a step a
// byte and no branch but the one at the newline. Each state is the place of a
// field of bits in a word, and each byte's word holds, at the place of each
// state, the state that the byte leads to from there: one shift by the state
// gives the next, so that a step waits for nothing but the step before. A
// step also marks the byte where a field starts (its first digit) or ends
// (the byte after it). The marks give each field's sign (the byte before its
// start) and its low byte (the two bytes before its end, digits or read as 0:
// those of a shorter field are a sign, a separator, a newline or the x of
// 0x), which is all that an output line uses. A field of more than 16 bytes,
// which may overflow 64 bits, and a line longer than the marks can hold are
// read by scan_line.
namespace line_states {

// The states, as the places of 8-bit fields: bits 0 to 5 of a field are the
// next state's place, bit 6 the mark.
inline constexpr unsigned before_field = 0, after_sign = 8, after_zero = 16, after_prefix = 24, in_digits = 32,
                          stopped = 40;
inline constexpr std::uint64_t mark_bit = 64;

enum class byte_kind : std::uint8_t { zero, digit, x, blank, sign, newline, other };

constexpr byte_kind kind_of(char c) {
    if (c == '0') return byte_kind::zero;
    if (hex_value(c) != not_hex) return byte_kind::digit;
    if (c == 'x' || c == 'X') return byte_kind::x;
    if (is_separator(c)) return byte_kind::blank;
    if (c == '+' || c == '-') return byte_kind::sign;
    if (c == '\n') return byte_kind::newline;
    return byte_kind::other;  // the NUL among them: each stops the scan
}

// The state after a byte of kind k in state s, with the mark if the byte
// starts or ends a field.
constexpr std::uint64_t step(unsigned s, byte_kind k) {
    using enum byte_kind;
    const auto marked = [](unsigned next) { return next | mark_bit; };
    if (k == newline) return s == after_zero || s == after_prefix || s == in_digits ? marked(before_field) : before_field;
    switch (s) {
    case before_field:
        if (k == blank) return before_field;
        if (k == sign) return after_sign;
        if (k == zero) return marked(after_zero);
        if (k == digit) return marked(in_digits);
        return stopped;
    case after_sign:  // a digit must follow
        if (k == zero) return marked(after_zero);
        if (k == digit) return marked(in_digits);
        return stopped;
    case after_zero:
    case after_prefix:
    case in_digits:
        if (k == x && s == after_zero) return after_prefix;  // consumed even with no digit after it
        if (k == zero || k == digit) return in_digits;
        // The field ends here; the byte then begins the next, or stops the scan.
        if (k == blank) return marked(before_field);
        if (k == sign) return marked(after_sign);
        return marked(stopped);
    default:
        return stopped;
    }
}

inline constexpr std::array<std::uint64_t, 256> steps = [] {
    std::array<std::uint64_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned s : {before_field, after_sign, after_zero, after_prefix, in_digits, stopped})
            t[c] |= step(s, kind_of(static_cast<char>(c))) << s;
    return t;
}();
static_assert((steps['-'] >> after_zero & 0xff) == (after_sign | mark_bit) && (steps['x'] >> after_zero & 0xff) == after_prefix);

// The low byte of a number whose last two bytes are these, indexed by the two
// as a little-endian 16-bit word holds them (the first in its low byte):
// bytes that are not hex digits read as 0 (before a number of one digit lies
// a sign, a separator or a newline; a number "0x" ends in its x, whose row
// reads 0). 64 KiB, made on first use in memory that the system hands out
// zeroed, of which only the rows of last bytes that are hex digits are ever
// written or read: built into the program's constants, it would be mapped in
// with the pages around it on every run, whichever path runs. Threads that
// come first at once may each make one: the first stored is kept. nullptr
// when no memory can be had.
using low_byte_table = const std::uint8_t*;
low_byte_table low_bytes_of_last_two();

// All ones for a minus sign, 0 for every other byte.
inline constexpr std::array<std::uint32_t, 256> minus_mask = [] {
    std::array<std::uint32_t, 256> t{};
    t['-'] = 0xffffffff;
    return t;
}();

inline constexpr unsigned most_marks = 64;
inline constexpr unsigned longest_field = 16;  // bytes that fit in 64 bits, whatever they are

// Where the first four fields of a line start and end, in turn (a line of
// fewer fields leaves marks of earlier lines after its own: their bytes are
// read, not used).
struct line_marks {
    const char* at[2 * slot_count];
};

// Counts how often the places of a line's marks differ from the line
// before's, each from the mark before it (the line's start for the first),
// and how often the number of marks does: each is about one mispredicted
// branch of scan_line. The first line read is only compared with.
struct spelling_changes {
    std::ptrdiff_t last[2 * slot_count] = {};
    std::size_t last_marks = 0;
    bool first = true;
    std::size_t count = 0;
    std::size_t bytes = 0;  // of the lines compared
    void add(const line_marks& m, const char* line, std::size_t marks, const char* newline) {
        std::size_t changed = marks != last_marks;
        last_marks = marks;
        const char* before = line;
        for (unsigned j = 0; j < 2 * slot_count && j < marks; ++j) {
            const std::ptrdiff_t d = m.at[j] - before;
            changed += d != last[j];
            last[j] = d;
            before = m.at[j];
        }
        if (!first) {
            count += changed;
            bytes += static_cast<std::size_t>(newline - line) + 1;
        }
        first = false;
    }
};

// scan_line's reading of the line at `line` into a packed record, out of the
// states' way.
const char* scan_line_apart(const char* line, const char* last_newline, std::uint32_t& record4);

// Reads data lines from p on, as read_whole_data_lines does, at most `most`
// of them (room for their output lines given), with the byte before p there
// to read (a newline): the states do not test for the start of the input.
// With changes, counts their spelling changes too.
std::size_t read_lines(const char*& p, const char* last_newline, char*& out, entry_record& record, std::size_t most,
                       spelling_changes* changes);

}  // namespace line_states

// Reads data lines by scan_line from p on, as read_whole_data_lines does, at
// most `most` of them (room for their output lines given).
std::size_t scan_lines(const char*& p, const char* last_newline, char*& out, entry_record& record, std::size_t most);

// Which reading read_whole_data_lines gives the lines: scan_line, or the
// states where the spelling changes too often for its branches. A sample of
// lines read by the states (over as many calls as it takes) decides for the
// lines up to the next sample.
class line_reading {
public:
    static constexpr std::size_t sample_lines = 32;
    static constexpr std::size_t lines_between_samples = 4096;
    // The states' cost goes with the bytes of a line, the scanner's with them
    // and its mispredictions: the two cost about the same at one change in
    // five bytes (measured on lists of the kinds of line of the benchmark's
    // mixed list at a range of rates, and of numbers of random widths).
    static constexpr std::size_t bytes_a_change = 5;

    std::size_t read(const char*& p, const char* last_newline, char*& out, entry_record& record,
                     std::size_t most) {
        std::size_t n = 0;
        while (n != most) {
            std::size_t read;
            if (until_sample_ == 0) {
                read = line_states::read_lines(p, last_newline, out, record, std::min(most - n, sample_lines - sampled_),
                                               &changes_);
                if ((sampled_ += read) == sample_lines) {
                    by_states_ = changes_.bytes != 0 && changes_.count * bytes_a_change >= changes_.bytes;
                    until_sample_ = lines_between_samples;
                    sampled_ = 0;
                    changes_ = {};
                }
            } else {
                const std::size_t want = std::min(most - n, until_sample_);
                read = by_states_ ? line_states::read_lines(p, last_newline, out, record, want, nullptr)
                                  : scan_lines(p, last_newline, out, record, want);
                until_sample_ -= read;
            }
            if (read == 0) break;
            n += read;
        }
        return n;
    }

    // Whether the lines up to the next sample are read by the states.
    bool states_chosen() const { return by_states_ && until_sample_ != 0; }
    // n lines were read by another reading: they count towards the next
    // sample, and the sample's next line is compared with none.
    void lines_read_apart(std::size_t n) {
        until_sample_ -= std::min(n, until_sample_);
        changes_.first = true;
    }

private:
    bool by_states_ = false;
    std::size_t until_sample_ = 0;
    std::size_t sampled_ = 0;
    line_states::spelling_changes changes_;
};

// The last newline in [p, end), or nullptr if there is none.
inline const char* last_newline_in(const char* p, const char* end) {
#ifdef __GLIBC__
    return static_cast<const char*>(memrchr(p, '\n', static_cast<std::size_t>(end - p)));
#else
    while (end != p)
        if (*--end == '\n') return end;
    return nullptr;
#endif
}

// Reads the data lines from p on that lie whole before last_newline (which
// may be nullptr: then there are none), each answered by its output line at
// out: at most `most` of them, stopping before a comment line and when fewer
// than output_line_size bytes of room are left. Returns how many it read.
// The bytes from start on may be read: a line at start is read by scan_line,
// the others as `how` chooses.
inline std::size_t read_whole_data_lines(const char*& p, const char* last_newline, char*& out,
                                         const char* out_end, entry_record& record,
                                         std::size_t most, line_reading& how, const char* start) {
    if (!last_newline) return 0;
    // The room for output lines bounds their count once, not at every line.
    const std::size_t room = static_cast<std::size_t>(out_end - out) / output_line_size;
    if (room < most) most = room;
    // A line alone (the vector paths hand lines back one at a time) goes to
    // scan_line too: the states pay over runs of lines, and their tables are
    // then never touched.
    std::size_t n = 0;
    if (p == start || most == 1) n = scan_lines(p, last_newline, out, record, std::min<std::size_t>(most, 1));
    return n == most ? n : n + how.read(p, last_newline, out, record, most - n);
}

// Scans the text of one data line (underscores and all) into a record, as the
// converter does. A newline ends the line, and whatever follows it is not read.
void scan_fields(const char* line, std::size_t length, entry_record& record);

}  // namespace yuvconv

#endif  // YUVCONV_COLOUR_LIST_H
