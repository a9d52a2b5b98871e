// The portable fast path, for any processor: a common line (of the shapes in
// fast_path.h, or with every field 0x-prefixed) is recognised from one table
// look-up a byte at fixed positions, with no loop and no branch per byte;
// runs of other lines are read a block of 64 bytes at a time by the block
// reading that the vector paths share (block_lines.h), its masks made a word
// at a time; and a lone other line is read whole by the exact scanner right
// here.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "fast_paths/block_lines.h"

namespace yuvconv {

using namespace fast_paths;

namespace {

// Each byte's kind in one look-up: a hex digit's value (0 to 15), else
// not_digit, with separator added for a separator.
enum : std::uint8_t { not_digit = 0x10, separator = 0x20 };
constexpr std::array<std::uint8_t, 256> byte_kinds = [] {
    std::array<std::uint8_t, 256> t{};
    for (int ch = 0; ch < 256; ++ch) {
        const char c = static_cast<char>(ch);
        t[ch] = hex_value(c) != not_hex ? hex_value(c) : std::uint8_t{not_digit};
        if (is_separator(c)) t[ch] |= separator;
    }
    return t;
}();

// The values of a line of shape F at p, if it is one: the digits and
// separators at their places, and no digit right after the last field.
template <unsigned F>
inline bool read_shape(const std::uint8_t* k, common_line& line) {
    using s = shape<F>;
    const unsigned digits = (F == 1 ? k[0] : k[0] | k[1]) | k[s::r] | k[s::r + 1] | k[s::g] |
                            k[s::g + 1] | k[s::b] | k[s::b + 1];
    const unsigned separators = k[F] & k[F + 3] & k[F + 6];
    if ((digits & not_digit) || !(separators & separator) || !(k[s::terminator] & not_digit))
        return false;
    const auto pair = [&](unsigned i) { return static_cast<std::uint8_t>(k[i] << 4 | k[i + 1]); };
    line.flag = F == 1 ? k[0] : pair(0);
    line.r = pair(s::r);
    line.g = pair(s::g);
    line.b = pair(s::b);
    line.length = s::terminator;  // up to the terminator; the caller finds the newline
    return true;
}

// "0x%x 0x%02x 0x%02x 0x%02x" with any separators, case and line end: after
// the first prefix, "F s 0xHH s 0xHH s 0xHH" and no digit right after.
inline bool read_prefixed(const char* p, const char* end, common_line& line) {
    constexpr unsigned terminator = 18;
    if (end - p <= static_cast<std::ptrdiff_t>(terminator)) return false;
    std::uint8_t k[terminator + 1];
    for (unsigned i = 0; i <= terminator; ++i) k[i] = byte_kinds[static_cast<unsigned char>(p[i])];
    const auto prefix = [&](unsigned i) { return (p[i] == '0') & ((p[i + 1] | 0x20) == 'x'); };
    const unsigned digits = k[2] | k[6] | k[7] | k[11] | k[12] | k[16] | k[17];
    if ((digits & not_digit) || !(k[3] & k[8] & k[13] & separator) || !(k[terminator] & not_digit) ||
        !(prefix(4) & prefix(9) & prefix(14)))
        return false;
    const auto pair = [&](unsigned i) { return static_cast<std::uint8_t>(k[i] << 4 | k[i + 1]); };
    line.flag = k[2];
    line.r = pair(6);
    line.g = pair(11);
    line.b = pair(16);
    line.length = terminator;
    return true;
}

// ---- Lines in other spellings: a block at a time ---------------------------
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
    constexpr std::uint64_t top = std::uint64_t{1} << 63;  // keeps an absent field's index defined
    unsigned first = 0;
    std::uint64_t ends = b.field_ends;
    for (std::uint64_t left = b.newlines; left; left &= left - 1) {
        const unsigned last = static_cast<unsigned>(std::countr_zero(left));
        const std::uint64_t line = left ^ (left - 1);  // up to this newline
        const std::uint64_t e0 = ends & line, e1 = e0 & (e0 - 1), e2 = e1 & (e1 - 1), e3 = e2 & (e2 - 1);
        ends &= ~line;
        if (q[first] == '/') {
            const unsigned length = last - first + 1;
            std::memcpy(o, q + first, length);
            o += length;
        } else {
            const auto value = [&](std::uint64_t e) {
                return field_low_byte(q, b, static_cast<unsigned>(std::countr_zero(e | top)));
            };
            const std::uint32_t fields = value(e0) | value(e1) << 8 | value(e2) << 16 | value(e3) << 24;
            const unsigned count = static_cast<unsigned>(e0 != 0) + static_cast<unsigned>(e1 != 0) +
                                   static_cast<unsigned>(e2 != 0) + static_cast<unsigned>(e3 != 0);
            const std::uint32_t present = present_fields[count];
            record4 = (fields & present) | (record4 & ~present);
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

}  // namespace blocks

}  // namespace

common_kind parse_common_line(const char* p, const char* end, common_line& line) {
    const auto kind = [&](unsigned i) { return byte_kinds[static_cast<unsigned char>(p[i])]; };
    common_kind found = common_kind::shaped;
    // Quick refusal: each shape has a separator at byte 1 or 2, or begins
    // with a prefix.
    if (!((kind(1) | kind(2)) & separator)) {
        if (!(p[0] == '0' && (p[1] | 0x20) == 'x') || !read_prefixed(p, end, line)) return common_kind::none;
        found = common_kind::prefixed;
    } else {
        std::uint8_t k[two_digit_flag::terminator + 1];
        for (unsigned i = 0; i < sizeof k; ++i) k[i] = kind(i);
        if (!read_shape<1>(k, line) && !read_shape<2>(k, line)) return common_kind::none;
    }
    const char* t = p + line.length;
    const char* nl = t;  // most often the terminator is the newline, or a CR before it
    if (*t != '\n') {
        nl = t[0] == '\r' && t + 1 != end && t[1] == '\n'
                 ? t + 1
                 : static_cast<const char*>(std::memchr(t, '\n', static_cast<std::size_t>(end - t)));
    }
    if (!nl) return common_kind::none;
    line.length = static_cast<std::size_t>(nl - p) + 1;
    return found;
}

void portable_run(const char*& p, const char* end, char*& out, char* out_end,
                  entry_record& record) {
    const char* q = p;
    char* o = out;
    const char* const last_newline = last_newline_in(q, end);
    common_line line;
    // A lone line that is not common goes to the scanner, which reads it
    // faster than a block would. From the third such line in a row on, where
    // the scanner's branches would be mispredicted on every field, the lines
    // go a block at a time until a common line comes. And where lone ones
    // come close together (four, each within 16 lines of the last), the failed
    // looks cost more than the look-ups gain: the next 64 lines go straight
    // to the scanner.
    unsigned misses_in_a_row = 0;
    unsigned close_misses = 0;
    const char* scanned_to = o;  // the output after the last lines sent to the scanner
    while (room_for_a_line(q, end, o, out_end)) {
        std::size_t to_scanner = 1;
        if (const common_kind kind = parse_common_line(q, end, line); kind != common_kind::none) {
            store_common_line(line, record);
            q += line.length;
            write_output_line(output_for(record), o);
            o += output_line_size;
            misses_in_a_row = 0;
            if (kind == common_kind::shaped) continue;
            // Lines with 0x prefixes the scanner reads faster than the
            // look-ups do: after one, the next lines go straight to it.
            to_scanner = 32;
        } else if (misses_in_a_row >= 2 && static_cast<std::size_t>(end - q) >= spelled_window &&
                   static_cast<std::size_t>(out_end - o) >= spelled_output_room) {
            block_lines b;
            if (read_block(blocks::classify(q), b)) {
                std::uint32_t record4 = pack_record(record);
                q += blocks::take_lines(q, b, o, record4);
                unpack_record(record4, record);
                continue;
            }
        } else {
            ++misses_in_a_row;
            const bool close = o - scanned_to < 16 * static_cast<std::ptrdiff_t>(output_line_size);
            close_misses = close ? close_misses + 1 : 0;
            if (close_misses >= 4) to_scanner = 64;
        }
        // A lone line that is not common, a line longer than a block, or too
        // near the end for one, or the lines after a prefixed one, as the
        // exact path reads them.
        for (std::size_t left = to_scanner; left != 0;) {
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
        scanned_to = o;
    }
done:
    p = q;
    out = o;
}

}  // namespace yuvconv
