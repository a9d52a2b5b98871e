// The portable fast path, for any processor. Lines of the commonest shapes
// (fast_path.h) are read by look-ups at fixed places, one branch a line; the
// rest, where they come seldom or all in one spelling, by the exact scanner,
// whose branches are then predicted. Where the spelling changes from line to
// line, those branches are mispredicted on most fields, and the lines are
// read instead a block of 64 bytes at a time by the block reading that the
// vector paths share (block_lines.h), its masks made a word at a time,
// without a branch per byte or field.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fast_paths/block_lines.h"

namespace yuvconv {

using namespace fast_paths;

namespace {

// The low byte of a number whose last two bytes are these, indexed by the two
// as a little-endian 16-bit word holds them: bytes that are not hex digits
// read as 0. Made on first use in zeroed memory, of which only the rows of
// last bytes that are hex digits are written; nullptr without memory.
using low_byte_table = const std::uint8_t*;
std::atomic<low_byte_table> made_low_bytes{nullptr};

[[gnu::noinline]] low_byte_table make_low_bytes() {
    auto* table = static_cast<std::uint8_t*>(std::calloc(65536, 1));
    if (table == nullptr) return nullptr;
    const auto digit = [](unsigned c) {
        const std::uint8_t v = hex_value(static_cast<char>(c));
        return v == not_hex ? 0u : unsigned{v};
    };
    for (unsigned last = 0; last < 256; ++last) {
        if (hex_value(static_cast<char>(last)) == not_hex) continue;
        for (unsigned before = 0; before < 256; ++before)
            table[before | last << 8] = static_cast<std::uint8_t>(digit(before) << 4 | digit(last));
    }
    low_byte_table kept = nullptr;
    if (made_low_bytes.compare_exchange_strong(kept, table, std::memory_order_acq_rel)) return table;
    std::free(table);
    return kept;
}

low_byte_table low_bytes_of_last_two() {
    const low_byte_table made = made_low_bytes.load(std::memory_order_acquire);
    return made != nullptr ? made : make_low_bytes();
}

// ---- Lines a block at a time ------------------------------------------------
//
// The block reading of block_lines.h, with its masks made a word at a time:
// each byte's classes come from one look-up, class k in byte k of a word, so
// that eight bytes' look-ups, each shifted by its place, or-ed together give
// class k of those eight bytes in byte k; an 8 x 8 transposition of the bytes
// of eight such words then gives each class's 64-bit mask.
namespace blocks {

enum : unsigned { c_hex, c_separator, c_x, c_sign, c_minus, c_zero, c_newline };

constexpr std::array<std::uint64_t, 256> class_bytes = [] {
    std::array<std::uint64_t, 256> t{};
    for (int ch = 0; ch < 256; ++ch) {
        const char c = static_cast<char>(ch);
        const auto bit = [](unsigned k) { return std::uint64_t{1} << (8 * k); };
        std::uint64_t v = 0;
        if (hex_value(c) != not_hex) v |= bit(c_hex);
        if (is_separator(c)) v |= bit(c_separator);
        if (c == 'x' || c == 'X') v |= bit(c_x);
        if (c == '+' || c == '-') v |= bit(c_sign);
        if (c == '-') v |= bit(c_minus);
        if (c == '0') v |= bit(c_zero);
        if (c == '\n') v |= bit(c_newline);
        t[static_cast<std::size_t>(ch)] = v;
    }
    return t;
}();

// class_bytes moved up by each place i of a byte in its word of eight: one
// look-up or-ed in a byte, with no shift. Only the entries of the bytes that
// a list holds are ever read.
constexpr std::array<std::array<std::uint64_t, 256>, 8> placed_class_bytes = [] {
    std::array<std::array<std::uint64_t, 256>, 8> t{};
    for (unsigned i = 0; i < 8; ++i)
        for (unsigned ch = 0; ch < 256; ++ch) t[i][ch] = class_bytes[ch] << i;
    return t;
}();

inline block_masks classify(const char* p) {
    std::uint64_t w[8];
    for (unsigned g = 0; g < 8; ++g) {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < 8; ++i) v |= placed_class_bytes[i][static_cast<unsigned char>(p[8 * g + i])];
        w[g] = v;  // byte k: class k of bytes 8g to 8g + 7
    }
    // Transposed: word k, byte g, is class k of bytes 8g to 8g + 7. Halves,
    // quarters and bytes swapped between words 4, 2 and 1 apart.
    for (unsigned g = 0; g < 4; ++g) {
        const std::uint64_t a = w[g], b = w[g + 4];
        w[g] = (a & 0x00000000ffffffff) | b << 32;
        w[g + 4] = a >> 32 | (b & 0xffffffff00000000);
    }
    for (unsigned g : {0u, 1u, 4u, 5u}) {
        const std::uint64_t a = w[g], b = w[g + 2];
        w[g] = (a & 0x0000ffff0000ffff) | (b & 0x0000ffff0000ffff) << 16;
        w[g + 2] = (a >> 16 & 0x0000ffff0000ffff) | (b & 0xffff0000ffff0000);
    }
    for (unsigned g : {0u, 2u, 4u, 6u}) {
        const std::uint64_t a = w[g], b = w[g + 1];
        w[g] = (a & 0x00ff00ff00ff00ff) | (b & 0x00ff00ff00ff00ff) << 8;
        w[g + 1] = (a >> 8 & 0x00ff00ff00ff00ff) | (b & 0xff00ff00ff00ff00);
    }
    return {w[c_hex], w[c_separator], w[c_x], w[c_sign], w[c_minus], w[c_zero], w[c_newline]};
}

// The block's bytes, with one byte that is not a digit before them (what
// lies before the block reads as such), so that the two bytes before any
// field end can be read without a test of where it lies. Eight bytes are
// kept before the block rather than one, so that its copy starts on a word.
struct block_bytes {
    static constexpr unsigned before = 8;
    alignas(8) char bytes[before + spelled_window];
    explicit block_bytes(const char* q) {
        bytes[before - 1] = '\n';
        std::memcpy(bytes + before, q, spelled_window);
    }
    unsigned char operator[](int i) const { return static_cast<unsigned char>(bytes[before + i]); }
    // The two bytes before byte j as a little-endian 16-bit word holds them.
    std::uint16_t last_two(int j) const { return little_endian_pair(bytes + before + j - 2); }
};

// The low byte of the field that ends before byte j of the block (j is at
// least 1): from its last two bytes, which are digits or read as 0, as the
// byte before the block does; negated or all ones as the masks say.
inline std::uint32_t field_low_byte(const block_bytes& q, const block_lines& b, int j,
                                    low_byte_table low_bytes) {
    const std::uint32_t value = low_bytes[q.last_two(j)];
    // A select on the mask's bit (a bit test and a conditional move) rather
    // than a mask made of it: five instructions rather than nine.
    std::uint32_t low = b.negative >> j & 1 ? (0 - value) & 0xff : value;
    if (b.overflow != 0) [[unlikely]]
        low |= b.overflow >> j & 1 ? 0xff : 0;
    return low;
}

// Reads the whole lines of the block at q, as take_block_lines of the vector
// paths does (comment lines copied, data lines into record4 and answered at
// o), and returns the bytes taken.
inline unsigned take_lines(const char* q, const block_lines& b, char*& o, std::uint32_t& record4,
                           low_byte_table low_bytes) {
    const block_bytes bytes(q);
    const auto value = [&](int j) { return field_low_byte(bytes, b, j, low_bytes); };
    unsigned first = 0;
    std::uint64_t ends = b.field_ends;
    for (std::uint64_t left = b.newlines; left; left &= left - 1) {
        const unsigned last = static_cast<unsigned>(std::countr_zero(left));
        const std::uint64_t line = left ^ (left - 1);  // up to this newline
        const std::uint64_t line_ends = ends & line;
        ends &= ~line;
        if (q[first] == '/') {
            copy_block_line(q, first, last, o);
        } else {
            record4 = read_block_line(line_ends, value, record4);
            write_output_line(output_for(static_cast<std::uint8_t>(record4), static_cast<std::uint8_t>(record4 >> 8),
                                         static_cast<std::uint8_t>(record4 >> 16),
                                         static_cast<std::uint8_t>(record4 >> 24)),
                              o);
            o += output_line_size;
        }
        first = last + 1;
    }
    return first;
}

// Which reading a block's lines call for, the scanner or the block reading.
// The scanner's branches are mispredicted where the spelling changes from
// line to line in more than the length of a field here and there: signs, 0x
// prefixes and runs of separators, at random. Lines that change only in one
// field, or in the number of their digits, it reads faster than a block.
//
// Whether most of a block's lines differ from the line before in the places
// of their field ends and newline (from each line's start). Where fewer than
// half do, the lines keep to a spelling, and the scanner is the faster.
inline bool most_lines_change(const block_lines& b) {
    const std::uint64_t marks = b.field_ends | b.newlines;
    std::uint64_t last_shape = 0;
    unsigned start = 0, lines = 0, changed = 0;
    for (std::uint64_t left = b.newlines; left; left &= left - 1) {
        const unsigned end = static_cast<unsigned>(std::countr_zero(left));
        const std::uint64_t shape = (marks >> start) & ((std::uint64_t{2} << (end - start)) - 1);
        changed += lines != 0 && shape != last_shape;
        last_shape = shape;
        start = end + 1;
        ++lines;
    }
    return lines >= 2 && 2 * changed >= lines - 1;
}

// The bits set in x. Where the processor has no instruction for it (x86 at
// its base), std::popcount calls into the compiler's support library, which
// would then be loaded into every run of the program: the same sum of bits
// in halves, quarters and bytes, inline.
inline int bits_set(std::uint64_t x) {
#if defined(__x86_64__) && !defined(__POPCNT__)
    x -= x >> 1 & 0x5555555555555555;
    x = (x & 0x3333333333333333) + (x >> 2 & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0f;
    return static_cast<int>(x * 0x0101010101010101 >> 56);
#else
    return std::popcount(x);
#endif
}

// The evidence of a block for the block reading: positive where it is the
// faster, negative where the scanner is. Given lines that change, the two
// cost about the same at six spellings (signs, prefixes, runs of
// separators) in eight lines, measured on lists of the mixed list's kinds of
// line at a range of rates. Without a branch: it is taken at every block read.
inline int evidence_for_blocks(const block_masks& m, const block_lines& b) {
    const std::uint64_t runs = m.separator & m.separator << 1 & ~(m.separator << 2);  // each run's second byte
    const std::uint64_t prefixes = m.x & m.zero << 1;
    const int spellings = bits_set((m.sign | prefixes | runs) & b.whole);
    const int lines = bits_set(b.newlines);
    return 8 * spellings - 6 * lines;
}

// The evidence against, of a block whose lines keep to a spelling (or that
// holds no whole line).
inline constexpr int lines_keep_spelling = -16;
// The evidence is summed over the blocks looked at, within these bounds; the
// blocks are read once it reaches switch_evidence, and the scanner reads the
// lines again once it falls to -switch_evidence, so that blocks near the line
// between the two readings do not send the lines from one to the other.
inline constexpr int most_evidence = 64;
inline constexpr int switch_evidence = 24;
// While blocks are read, whether their lines keep changing is looked at in
// one block of this many, where a list changes from one spelling to another.
inline constexpr unsigned blocks_between_change_looks = 8;

}  // namespace blocks

// ---- Lines of the commonest shapes, one at a time ---------------------------
//
// Lines of one spelling most often keep one of a few shapes: a flag of F
// digits, two digits in R, G and B, one separator between the fields, each
// field with a 0x prefix or none, and any byte but a hex digit after B. Such
// a line sets all four fields to values below 256 whatever follows B, and is
// read by look-ups at fixed places, with one branch for the whole line rather
// than one for each byte.
namespace lines {

enum class line_shape : std::uint8_t { one_flag_digit, two_flag_digits, prefixed_one, prefixed_two, none };

struct line_values {
    std::uint32_t flag, r, g, b;
};

// Two bytes' value as a pair of hex digits, indexed by the two as a
// little-endian 16-bit word holds them (the first in its low byte): the value
// with pair_is_hex or-ed in, or 0 when either byte is not a hex digit. One
// look-up for two digits rather than two and the arithmetic that joins them.
// Made on the path's first use, in memory that the system hands out zeroed:
// built into the program's constants, its 128 KiB would be mapped in with
// the pages around them on every run, whichever path runs, while here only
// the pages of the rows of hex digits are ever touched (a few).
inline constexpr std::uint32_t pair_is_hex = 0x100;
using pair_table = const std::uint16_t*;
std::atomic<pair_table> made_pair_values{nullptr};

// The table, or nullptr when no memory can be had for it. Threads that come
// first at once may each make one: the first stored is kept. Out of line,
// so that the making leaves the path's own code as it is.
[[gnu::noinline]] pair_table make_pair_values() {
    pair_table kept = nullptr;
    auto* table = static_cast<std::uint16_t*>(std::calloc(65536, sizeof(std::uint16_t)));
    if (table == nullptr) return nullptr;
    for (unsigned first = 0; first < 256; ++first) {
        if (hex_value(static_cast<char>(first)) == not_hex) continue;
        for (unsigned second = 0; second < 256; ++second)
            if (hex_value(static_cast<char>(second)) != not_hex)
                table[first | second << 8] = static_cast<std::uint16_t>(
                    pair_is_hex | hex_value(static_cast<char>(first)) << 4 | hex_value(static_cast<char>(second)));
    }
    if (made_pair_values.compare_exchange_strong(kept, table, std::memory_order_acq_rel)) return table;
    std::free(table);
    return kept;
}

pair_table pair_values() {
    const pair_table made = made_pair_values.load(std::memory_order_acquire);
    return made != nullptr ? made : make_pair_values();
}

// Whether the line at p has the shape, and then its values. Reads the bytes
// up to the terminator's. Bitwise rather than logical tests: one branch for
// the line, and few values live at once.
template <unsigned F, bool prefixed>
inline bool read_shaped(const char* p, pair_table pairs, line_values& v) {
    using L = field_places<F, prefixed>;
    const auto digit = [p](unsigned i) { return std::uint32_t{hex_value(p[i])}; };
    std::uint32_t all = pair_is_hex;  // every pair's value and-ed
    const auto pair = [&](unsigned i) {
        const std::uint32_t value = pairs[little_endian_pair(p + i)];
        all &= value;
        return value & 0xff;
    };
    // A lone digit's value is below 16, not_hex above.
    bool ok = true;
    if constexpr (F == 2) {
        v.flag = pair(L::flag);
    } else {
        v.flag = digit(L::flag);
        ok = v.flag < 16;
    }
    v.r = pair(L::r);
    v.g = pair(L::g);
    v.b = pair(L::b);
    ok &= (all & pair_is_hex) != 0;
    ok &= digit(L::terminator) == not_hex;
    const auto separator_before = [p](unsigned first_digit) { return is_separator(p[first_digit - L::prefix - 1]); };
    ok &= separator_before(L::r);
    ok &= separator_before(L::g);
    ok &= separator_before(L::b);
    if constexpr (prefixed) {
        // "0x" or "0X", read as one 16-bit word: the bit that makes an X
        // lower case set, the rest exactly as they stand.
        const auto has_prefix = [p](unsigned first_digit) {
            std::uint16_t w;
            std::memcpy(&w, p + first_digit - 2, sizeof w);
            constexpr bool little = std::endian::native == std::endian::little;
            constexpr std::uint16_t lower = little ? 0x2000 : 0x0020;
            constexpr std::uint16_t zero_x = little ? ('0' | 'x' << 8) : ('0' << 8 | 'x');
            return (w | lower) == zero_x;
        };
        ok &= has_prefix(L::flag);
        ok &= has_prefix(L::r);
        ok &= has_prefix(L::g);
        ok &= has_prefix(L::b);
    }
    return ok;
}

// The newline of a line whose fields end before t, which is not the newline:
// most often a carriage return comes first.
inline const char* newline_after(const char* t, const char* last_newline) {
    if (*t == '\r' && t[1] == '\n') return t + 1;  // t lies before the newline, so t[1] is there
    return static_cast<const char*>(std::memchr(t, '\n', static_cast<std::size_t>(last_newline - t) + 1));
}

// A line of another shape costs a mispredicted branch and the way out to the
// scanner and back, about three times what a line read by its shape saves:
// where such lines come more often than about one in four, the scanner alone
// reads faster. Each line read by its shape earns a credit, up to max_credit,
// and each of another shape costs line_of_other_shape; when the credit runs
// out, the scanner reads the lines that follow.
inline constexpr int max_credit = 64;
inline constexpr int line_of_other_shape = 4;
inline constexpr int start_credit = 16;

// Once the credit has run out, the scanner reads this many lines before the
// shapes are tried again, in case the lines have come back to one.
inline constexpr std::size_t lines_before_another_try = 1024;

// The shape that lines are tried for first, the credit that reading them by
// it has, and the lines that the scanner has read since it ran out.
struct shaped_reading {
    line_shape shape = line_shape::one_flag_digit;
    int credit = start_credit;
    std::size_t scanned = 0;
};

// Reads the data lines from p on, at most `most`, while they lie whole
// before last_newline and the bytes that a line of the shape would take lie
// before end: those of the shape by their shape, others by the scanner, until
// a comment line or the credit runs out (before the line that ran it out).
template <unsigned F, bool prefixed>
[[gnu::noinline]] std::size_t take_shaped(const char*& p, const char* last_newline, const char* end, char*& out,
                                          std::size_t most, entry_record& record, int& credit, pair_table pairs) {
    constexpr unsigned t = field_places<F, prefixed>::terminator;
    if (static_cast<std::size_t>(end - p) <= t) return 0;
    const char* const limit = std::min(last_newline + 1, end - t);
    const char* q = p;
    char* o = out;
    std::size_t n = 0;
    line_values v;
    // The last line read by its shape, whose values the record takes before
    // the scanner reads a line or the run ends: read again then, so that the
    // lines in between keep nothing but their output. Read by read_shaped, as
    // in the loop: set_record_from_shape here made the loop's own code longer
    // (7 instructions a line).
    const char* last_shaped = nullptr;
    const auto keep_last_shaped = [&] {
        if (last_shaped == nullptr) return;
        read_shaped<F, prefixed>(last_shaped, pairs, v);
        record.slots[flag_slot] = v.flag;
        record.slots[r_slot] = v.r;
        record.slots[g_slot] = v.g;
        record.slots[b_slot] = v.b;
        last_shaped = nullptr;
    };
    std::size_t scanned = 0;  // n after the last line of another shape
    for (;;) {
        while (n != most && q < limit) {
            // The terminator tested first, and alone: most lines of other
            // shapes have no newline there, and a branch on one byte is
            // resolved, and mispredicted, soon.
            const char* nl = q + t;
            if (*nl == '\n') [[likely]] {
                if (!read_shaped<F, prefixed>(q, pairs, v)) break;
            } else {
                if (!read_shaped<F, prefixed>(q, pairs, v)) break;
                nl = newline_after(nl, last_newline);
            }
            write_output_line(output_for(static_cast<std::uint8_t>(v.flag), static_cast<std::uint8_t>(v.r),
                                         static_cast<std::uint8_t>(v.g), static_cast<std::uint8_t>(v.b)),
                              o);
            o += output_line_size;
            last_shaped = q;
            q = nl + 1;
            ++n;
        }
        if (n == most || q >= limit || *q == '/') break;
        credit = std::min(credit + static_cast<int>(n - scanned), max_credit) - line_of_other_shape;
        if (credit < 0) break;
        keep_last_shaped();
        q = field_scanner::scan_line(q, last_newline, record) + 1;
        write_output_line(output_for(record), o);
        o += output_line_size;
        ++n;
        scanned = n;
    }
    keep_last_shaped();
    p = q;
    out = o;
    return n;
}

inline std::size_t take_shaped(line_shape s, const char*& p, const char* last_newline, const char* end,
                               char*& out, std::size_t most, entry_record& record, int& credit, pair_table pairs) {
    switch (s) {
    case line_shape::one_flag_digit: return take_shaped<1, false>(p, last_newline, end, out, most, record, credit, pairs);
    case line_shape::two_flag_digits: return take_shaped<2, false>(p, last_newline, end, out, most, record, credit, pairs);
    case line_shape::prefixed_one: return take_shaped<1, true>(p, last_newline, end, out, most, record, credit, pairs);
    case line_shape::prefixed_two: return take_shaped<2, true>(p, last_newline, end, out, most, record, credit, pairs);
    case line_shape::none: break;
    }
    return 0;
}

// Whether the line at p has the shape, its bytes up to the terminator's lying
// before end.
template <unsigned F, bool prefixed>
inline bool has_shape(const char* p, const char* end, pair_table pairs) {
    line_values v;
    return static_cast<std::size_t>(end - p) > field_places<F, prefixed>::terminator && read_shaped<F, prefixed>(p, pairs, v);
}

// The shape of the line at p, if it has one and its bytes lie before end.
inline line_shape shape_of_line(const char* p, const char* end, pair_table pairs) {
    if (has_shape<1, false>(p, end, pairs)) return line_shape::one_flag_digit;
    if (has_shape<2, false>(p, end, pairs)) return line_shape::two_flag_digits;
    if (has_shape<1, true>(p, end, pairs)) return line_shape::prefixed_one;
    if (has_shape<2, true>(p, end, pairs)) return line_shape::prefixed_two;
    return line_shape::none;
}

// The scanner's own reading, kept out of line so that its loop is laid out
// and its registers allocated as in the exact path.
[[gnu::noinline]] std::size_t scan_data_lines(const char*& p, const char* last_newline, char*& out,
                                              const char* out_end, entry_record& record, std::size_t most) {
    return scan_lines(p, last_newline, out, out_end, record, most);
}

// Reads the data lines from p on that lie whole before last_newline, as
// read_whole_data_lines does: lines of one shape by their shape, the rest by
// the scanner. When the credit runs out at a line of another of the shapes,
// the list has changed spelling, and its lines are tried for that shape.
inline std::size_t read_data_lines(const char*& p, const char* last_newline, const char* end, char*& out,
                                   const char* out_end, entry_record& record, std::size_t most,
                                   shaped_reading& s) {
    // Made before the first call (see portable_run).
    const pair_table pairs = made_pair_values.load(std::memory_order_acquire);
    if (!last_newline) return 0;
    const std::size_t room = static_cast<std::size_t>(out_end - out) / output_line_size;
    if (room < most) most = room;
    std::size_t n = 0;
    while (n != most && s.credit >= 0) {
        const std::size_t shaped = take_shaped(s.shape, p, last_newline, end, out, most - n, record, s.credit, pairs);
        n += shaped;
        if (n == most || p > last_newline || *p == '/') return n;
        if (s.credit >= 0) break;  // too near the end for the shape: the scanner reads the rest
        // Lines of another shape too often: perhaps the list's spelling has changed.
        const line_shape now = shape_of_line(p, end, pairs);
        if (now != line_shape::none && now != s.shape) s = {now, start_credit, 0};
    }
    const std::size_t scanned = scan_data_lines(p, last_newline, out, out_end, record, most - n);
    if (s.credit < 0 && (s.scanned += scanned) >= lines_before_another_try) s = {s.shape, start_credit, 0};
    return n + scanned;
}

}  // namespace lines

}  // namespace

void portable_run(const char*& p, const char* end, char*& out, char* out_end,
                  entry_record& record) {
    const low_byte_table low_bytes = low_bytes_of_last_two();
    if (lines::pair_values() == nullptr || low_bytes == nullptr) return;  // the converter's exact path reads the lines
    const char* q = p;
    char* o = out;
    const char* const last_newline = last_newline_in(q, end);
    // The lines go to the exact scanner a run at a time, with a look at the
    // next block between runs. The evidence of the blocks looked at decides
    // whether the blocks are read from their masks instead (see
    // evidence_for_blocks), and once they are, the evidence of each block
    // read, until it turns. Each look that finds lines better read by the
    // scanner doubles the next run, up to 4096 lines, so that lists of one
    // spelling pay next to nothing for the looks.
    std::size_t run = 8;
    int evidence = 0;
    bool in_blocks = false;
    unsigned blocks_read = 0;
    lines::shaped_reading shaped;
    // From block to block the record goes packed, as the block reading takes it.
    std::uint32_t record4 = 0;
    bool packed = false;
    const auto unpack = [&] {
        if (packed) unpack_record(record4, record);
        packed = false;
    };
    while (room_for_a_line(q, end, o, out_end)) {
        // Where the exact path reads the lines by its states, their spelling
        // changes too often for the scanner's branches: the blocks are faster
        // still, and read instead, until its next sample. (While the shapes
        // read most lines, the states read only the rest.)
        // Once in blocks, a comment line goes in a block too.
        if (static_cast<std::size_t>(end - q) >= spelled_window &&
            static_cast<std::size_t>(out_end - o) >= spelled_output_room &&
            (in_blocks || *q != '/')) {
            const block_masks m = blocks::classify(q);
            block_lines b;
            const bool whole_lines = read_block(m, b);  // else a line longer than the block, for the scanner
            int seen = blocks::lines_keep_spelling;
            if (whole_lines) {
                const bool look_at_changes = !in_blocks || ++blocks_read % blocks::blocks_between_change_looks == 0;
                if (!look_at_changes || blocks::most_lines_change(b)) seen = blocks::evidence_for_blocks(m, b);
            }
            evidence = std::clamp(evidence + seen, -blocks::most_evidence, blocks::most_evidence);
            if (!whole_lines)
                in_blocks = false;
            else if (in_blocks ? evidence <= -blocks::switch_evidence : evidence >= blocks::switch_evidence)
                in_blocks = !in_blocks;
            if (whole_lines && in_blocks) {
                if (!packed) record4 = pack_record(record);
                packed = true;
                q += blocks::take_lines(q, b, o, record4, low_bytes);
                run = 8;
                continue;
            }
            // A look that finds lines better read in blocks halves the next
            // run, one that finds them better read by the scanner doubles it.
            run = seen > 0 ? std::max<std::size_t>(run / 2, 8) : std::min<std::size_t>(run * 2, 4096);
        }
        unpack();
        for (std::size_t left = run; left != 0;) {
            if (!room_for_a_line(q, end, o, out_end)) goto done;
            if (*q == '/') {
                // A comment line copied whole, when it fits; else the
                // converter copies it in pieces.
                const void* nl = std::memchr(q, '\n', static_cast<std::size_t>(end - q));
                const std::size_t n = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - q) + 1 : 0;
                if (n == 0 || n > static_cast<std::size_t>(out_end - o)) goto done;
                std::memcpy(o, q, n);
                o += n;
                q += n;
                --left;
                continue;
            }
            const std::size_t read = lines::read_data_lines(q, last_newline, end, o, out_end, record, left, shaped);
            // A line that goes on past end is left to the converter.
            if (read == 0) goto done;
            left -= read;
        }
    }
done:
    unpack();
    p = q;
    out = o;
}

}  // namespace yuvconv
