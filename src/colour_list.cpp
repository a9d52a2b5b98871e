#include "colour_list.h"

#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>

#include "colour_conversion.h"

namespace yuvconv {

namespace {

constexpr std::uint8_t not_hex = 0xff;

// Value of each byte as a hex digit, or not_hex. The scan runs in the C
// locale, where only 0-9, a-f and A-F are hex digits.
constexpr std::array<std::uint8_t, 256> hex_values = [] {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = not_hex;
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}();

// Bytes that separate fields: the C locale's white space, and the underscore,
// which the format counts as a blank. The newline is white space too, but it
// ends the line, so the scanner looks for it on its own.
constexpr std::array<bool, 256> separators = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '\v', '\f', '\r', '_'}) table[c] = true;
    return table;
}();

constexpr std::uint8_t hex_value(char c) {
    return hex_values[static_cast<unsigned char>(c)];
}

constexpr bool is_separator(char c) { return separators[static_cast<unsigned char>(c)]; }

constexpr char hex_digits[] = "0123456789abcdef";

}  // namespace

output_triple output_for(const entry_record& record) {
    const auto low = [&](field_slot s) { return static_cast<std::uint8_t>(record.slots[s]); };
    const std::uint8_t r = low(r_slot), g = low(g_slot), b = low(b_slot);
    if (low(flag_slot) == 0) return {r, g, b};
    return {y_conv(r, g, b), u_conv(r, g, b), v_conv(r, g, b)};
}

void write_output_line(output_triple t, char* out) {
    out[0] = hex_digits[t.y >> 4];
    out[1] = hex_digits[t.y & 15];
    out[2] = '_';
    out[3] = hex_digits[t.u >> 4];
    out[4] = hex_digits[t.u & 15];
    out[5] = '_';
    out[6] = hex_digits[t.v >> 4];
    out[7] = hex_digits[t.v & 15];
    out[8] = '\n';
}

// The C library reads a field as: an optional sign, an optional "0x" (taken
// only after a leading 0, and consumed even when no digit follows, which
// leaves the number 0), then hex digits, converted as strtoul does: too many
// digits give all ones, a minus sign negates modulo 2^64, and the low 32 bits
// are stored.
void field_scanner::store(entry_record& record) {
    const std::uint64_t value = overflow_ ? ~std::uint64_t{0}
                                          : negative_ ? std::uint64_t{0} - value_ : value_;
    record.slots[field_] = static_cast<std::uint32_t>(value);
    ++field_;
}

const char* field_scanner::scan(const char* p, const char* end, entry_record& record) {
    while (p != end) {
        switch (state_) {
        case state::space: {
            while (p != end && is_separator(*p)) ++p;
            if (p == end || *p == '\n') return p;
            const char c = *p;
            negative_ = false;
            overflow_ = false;
            value_ = 0;
            if (c == '+' || c == '-') {
                negative_ = c == '-';
                state_ = state::sign;
                ++p;
            } else if (c == '0') {
                state_ = state::zero;
                ++p;
            } else if (hex_value(c) != not_hex) {
                state_ = state::digits;
            } else {
                state_ = state::rest;  // not a number (a NUL ends the scan too)
            }
            break;
        }
        case state::sign:
            if (*p == '0') {
                state_ = state::zero;
                ++p;
            } else if (hex_value(*p) != not_hex) {
                state_ = state::digits;
            } else {
                if (*p == '\n') return p;
                state_ = state::rest;  // a sign alone does not convert
            }
            break;
        case state::zero:
            if ((*p | 0x20) == 'x') ++p;
            state_ = state::digits;
            break;
        case state::digits: {
            std::uint64_t value = value_;
            bool overflow = overflow_;
            std::uint8_t d;
            while (p != end && (d = hex_value(*p)) != not_hex) {
                overflow |= (value >> 60) != 0;
                value = value << 4 | d;
                ++p;
            }
            value_ = value;
            overflow_ = overflow;
            if (p == end) return p;
            store(record);
            state_ = field_ == slot_count ? state::rest : state::space;
            break;
        }
        case state::rest: {
            const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            return nl ? static_cast<const char*>(nl) : end;
        }
        }
    }
    return p;
}

void field_scanner::end_line(entry_record& record) {
    if (state_ == state::zero || state_ == state::digits) store(record);
    state_ = state::space;
    field_ = 0;
}

void scan_fields(const char* line, std::size_t length, entry_record& record) {
    field_scanner scanner;
    const char* end = line + length;
    const char* p = line;
    // A newline inside the text is only a separator to the C library; here it
    // would end the line, so the text is scanned piece by piece around it.
    while ((p = scanner.scan(p, end, record)) != end) ++p;
    scanner.end_line(record);
}

void list_converter::convert(const char*& in, const char* in_end, char*& out,
                             char* out_end) {
    const char* p = in;
    char* o = out;
    for (;;) {
        if (state_ == state::line_start) {
            if (fast_path_) {
                while (static_cast<std::size_t>(in_end - p) >= fast_path_window &&
                       static_cast<std::size_t>(out_end - o) >= output_line_size &&
                       convert_common_line(p, in_end, o, record_)) {
                }
            }
            if (p == in_end) break;
            state_ = *p == '/' ? state::comment : state::data;
        }
        if (state_ == state::comment) {
            // Copied as read, NUL bytes included, in pieces as room allows.
            std::size_t n = static_cast<std::size_t>(in_end - p);
            const std::size_t room = static_cast<std::size_t>(out_end - o);
            if (n == 0 || room == 0) break;
            if (n > room) n = room;
            const void* nl = std::memchr(p, '\n', n);
            if (nl) {
                n = static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1;
                state_ = state::line_start;
            }
            std::memcpy(o, p, n);
            o += n;
            p += n;
            continue;
        }
        p = scanner_.scan(p, in_end, record_);
        if (p == in_end) break;
        if (static_cast<std::size_t>(out_end - o) < output_line_size) break;  // at the newline
        scanner_.end_line(record_);
        write_output_line(output_for(record_), o);
        o += output_line_size;
        ++p;
        state_ = state::line_start;
    }
    in = p;
    out = o;
}

void list_converter::finish(char*& out, char* out_end) {
    if (state_ == state::data && static_cast<std::size_t>(out_end - out) >= output_line_size) {
        scanner_.end_line(record_);
        write_output_line(output_for(record_), out);
        out += output_line_size;
    }
    state_ = state::line_start;
}

// ---- Fast path ------------------------------------------------------------
//
// Sixteen bytes are classified at once, eight to a 64-bit word (SWAR), and the
// line is accepted only when its bytes fit one of two fixed shapes:
//
//     F s H H s H H s H H t        (flag of one digit)
//     F F s H H s H H s H H t      (flag of two digits)
//
// where F and H are hex digits, s is a blank, tab or underscore, and t is any
// byte that is not a hex digit. Such a line sets all four fields to values
// below 256, whatever follows t, so the record and the output line follow
// from the digits alone.

namespace {

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t high_bits = 0x8080808080808080;

constexpr std::uint64_t broadcast(unsigned char c) { return ones * c; }

std::uint64_t load_le64(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// Bit 7 of each byte set where the byte equals c. Exact: no carries between
// bytes, since the sum below never exceeds 0xfe in a byte.
constexpr std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ broadcast(c);
    return ~(((x & ~high_bits) + ~high_bits) | x) & high_bits;
}

// Bit 7 of each byte set where the 7-bit byte lies in [lo, hi]. Bytes with bit
// 7 set must be masked out by the caller.
constexpr std::uint64_t bytes_in_range(std::uint64_t w7, unsigned char lo, unsigned char hi) {
    const std::uint64_t at_least_lo = w7 + broadcast(static_cast<unsigned char>(0x80 - lo));
    const std::uint64_t above_hi = w7 + broadcast(static_cast<unsigned char>(0x7f - hi));
    return at_least_lo & ~above_hi & high_bits;
}

struct classified {
    std::uint64_t hex;        // bit 7 of each hex digit
    std::uint64_t separator;  // bit 7 of each blank, tab or underscore
    std::uint64_t nibbles;    // each hex digit's value in the low bits of its byte
};

constexpr classified classify(std::uint64_t w) {
    const std::uint64_t ascii = ~w & high_bits;
    const std::uint64_t w7 = w & ~high_bits;
    const std::uint64_t digit = bytes_in_range(w7, '0', '9') & ascii;
    const std::uint64_t letter = bytes_in_range(w7 | broadcast(0x20), 'a', 'f') & ascii;
    const std::uint64_t separator =
        bytes_equal(w, ' ') | bytes_equal(w, '\t') | bytes_equal(w, '_');
    // '0'..'9' carry their value in the low nibble; 'a'..'f' and 'A'..'F' carry
    // value - 9.
    const std::uint64_t nibbles = (w & broadcast(0x0f)) + (letter >> 7) * 9;
    return {digit | letter, separator, nibbles};
}

// Byte positions of a shape as masks over the two words.
struct shape {
    std::uint64_t hex_lo, hex_hi, sep_lo, sep_hi;
    unsigned flag_digits;
    unsigned terminator;  // index of the byte after the last digit
};

constexpr std::uint64_t bit7_at(std::initializer_list<unsigned> positions, unsigned word) {
    std::uint64_t m = 0;
    for (unsigned i : positions)
        if (i / 8 == word) m |= std::uint64_t{0x80} << (8 * (i % 8));
    return m;
}

constexpr shape make_shape(unsigned flag_digits) {
    const unsigned f = flag_digits;
    const auto hex = {0u, f - 1, f + 1, f + 2, f + 4, f + 5, f + 7, f + 8};
    const auto sep = {f, f + 3, f + 6};
    return {bit7_at(hex, 0), bit7_at(hex, 1), bit7_at(sep, 0), bit7_at(sep, 1),
            flag_digits, f + 9};
}

constexpr shape one_digit_flag = make_shape(1);
constexpr shape two_digit_flag = make_shape(2);

constexpr bool fits(const shape& s, const classified& lo, const classified& hi) {
    return (lo.hex & s.hex_lo) == s.hex_lo && (hi.hex & s.hex_hi) == s.hex_hi &&
           (lo.separator & s.sep_lo) == s.sep_lo && (hi.separator & s.sep_hi) == s.sep_hi;
}

constexpr unsigned nibble_at(const classified& lo, const classified& hi, unsigned i) {
    const std::uint64_t w = i < 8 ? lo.nibbles : hi.nibbles;
    return static_cast<unsigned>(w >> (8 * (i % 8))) & 0xf;
}

constexpr bool hex_at(const classified& lo, const classified& hi, unsigned i) {
    const std::uint64_t w = i < 8 ? lo.hex : hi.hex;
    return (w >> (8 * (i % 8) + 7)) & 1;
}

}  // namespace

bool convert_common_line(const char*& p, const char* end, char*& out,
                         entry_record& record) {
    const classified lo = classify(load_le64(p));
    const classified hi = classify(load_le64(p + 8));
    const shape* s;
    if (fits(one_digit_flag, lo, hi))
        s = &one_digit_flag;
    else if (fits(two_digit_flag, lo, hi))
        s = &two_digit_flag;
    else
        return false;
    if (hex_at(lo, hi, s->terminator)) return false;  // a longer last field

    // Find the end of the line: most often right at the terminator; after it,
    // the rest of the line is ignored.
    const char* nl = p + s->terminator;
    if (*nl != '\n') {
        nl = static_cast<const char*>(std::memchr(nl, '\n', static_cast<std::size_t>(end - nl)));
        if (!nl) return false;  // the line goes on past this piece
    }

    const unsigned f = s->flag_digits;
    const auto byte_at = [&](unsigned i) {
        return nibble_at(lo, hi, i) << 4 | nibble_at(lo, hi, i + 1);
    };
    record.slots[flag_slot] = f == 1 ? nibble_at(lo, hi, 0) : byte_at(0);
    record.slots[r_slot] = byte_at(f + 1);
    record.slots[g_slot] = byte_at(f + 4);
    record.slots[b_slot] = byte_at(f + 7);
    write_output_line(output_for(record), out);
    out += output_line_size;
    p = nl + 1;
    return true;
}

}  // namespace yuvconv
