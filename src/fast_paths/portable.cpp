// The portable fast path, for any processor. The exact scanner reads lines
// that keep to one spelling faster than any look-up of plain C++ could, its
// branches all predicted; where the spelling changes from line to line, they
// are mispredicted on most fields, and the lines are read instead a block of
// 64 bytes at a time by the block reading that the vector paths share
// (block_lines.h), its masks made a word at a time, without a branch per
// byte or field.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "fast_paths/block_lines.h"

namespace yuvconv {

using namespace fast_paths;

namespace {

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

// A byte's value as a hex digit, 0 for every other byte.
constexpr std::array<std::uint8_t, 256> digit_values = [] {
    std::array<std::uint8_t, 256> t{};
    for (int ch = 0; ch < 256; ++ch) {
        const std::uint8_t v = hex_value(static_cast<char>(ch));
        t[static_cast<std::size_t>(ch)] = v == not_hex ? 0 : v;
    }
    return t;
}();

inline block_masks classify(const char* p) {
    std::uint64_t w[8];
    for (unsigned g = 0; g < 8; ++g) {
        std::uint64_t v = 0;
        for (unsigned i = 0; i < 8; ++i) v |= class_bytes[static_cast<unsigned char>(p[8 * g + i])] << i;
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

// The low byte of the field that ends before byte j of the block at q (j is
// at least 1): from its last two bytes, which are digits or read as 0, as is
// what lies before the block; negated or all ones as the masks say.
inline std::uint32_t field_low_byte(const char* q, const block_lines& b, unsigned j) {
    const std::uint32_t low = digit_values[static_cast<unsigned char>(q[j - 1])];
    const std::uint32_t high = digit_values[static_cast<unsigned char>(q[j - 2 + (j < 2)])] &
                               (0 - static_cast<std::uint32_t>(j >= 2));
    const std::uint32_t negative = 0 - static_cast<std::uint32_t>(b.negative >> j & 1);
    const std::uint32_t overflow = 0 - static_cast<std::uint32_t>(b.overflow >> j & 1);
    return ((((high << 4 | low) ^ negative) - negative) | overflow) & 0xff;
}

// Reads the whole lines of the block at q, as take_block_lines of the vector
// paths does (comment lines copied, data lines into record4 and answered at
// o), and returns the bytes taken.
inline unsigned take_lines(const char* q, const block_lines& b, char*& o, std::uint32_t& record4) {
    const auto value = [&](int j) { return field_low_byte(q, b, static_cast<unsigned>(j)); };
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

// Whether the lines of a block change spelling from one to the next often
// enough that the scanner's branches would be mispredicted on most of them:
// the places of each line's field ends and newline, from its start, differ
// from the last line's in three transitions in four or more.
inline bool spelling_varies(const block_lines& b) {
    const std::uint64_t marks = b.field_ends | b.newlines;
    std::uint64_t last_shape = 0;
    unsigned start = 0, lines = 0, changes = 0;
    for (std::uint64_t left = b.newlines; left; left &= left - 1) {
        const unsigned end = static_cast<unsigned>(std::countr_zero(left));
        const std::uint64_t shape = (marks >> start) & ((std::uint64_t{2} << (end - start)) - 1);
        changes += lines != 0 && shape != last_shape;
        last_shape = shape;
        start = end + 1;
        ++lines;
    }
    return lines >= 3 && 4 * changes >= 3 * (lines - 1);
}

}  // namespace blocks

}  // namespace

void portable_run(const char*& p, const char* end, char*& out, char* out_end,
                  entry_record& record) {
    const char* q = p;
    char* o = out;
    const char* const last_newline = last_newline_in(q, end);
    // The lines go to the exact scanner a run at a time, with a look at the
    // next block between runs: where its lines change spelling from one to
    // the next, it and the blocks after it are read from their masks, until
    // one whose lines keep to their spelling. Each look that finds lines
    // keeping to their spelling doubles the next run, up to 4096 lines, and
    // each block read halves it, so that lists of one spelling pay next to
    // nothing for the looks.
    std::size_t run = 8;
    while (room_for_a_line(q, end, o, out_end)) {
        if (static_cast<std::size_t>(end - q) >= spelled_window &&
            static_cast<std::size_t>(out_end - o) >= spelled_output_room && *q != '/') {
            block_lines b;
            if (read_block(blocks::classify(q), b) && blocks::spelling_varies(b)) {
                std::uint32_t record4 = pack_record(record);
                q += blocks::take_lines(q, b, o, record4);
                unpack_record(record4, record);
                run = run > 8 ? run / 2 : 8;
                continue;
            }
            run = run < 4096 ? run * 2 : 4096;
        }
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
            const std::size_t read = read_whole_data_lines(q, last_newline, o, out_end, record, left);
            // A line that goes on past end is left to the converter.
            if (read == 0) goto done;
            left -= read;
        }
    }
done:
    p = q;
    out = o;
}

}  // namespace yuvconv
