#include "fast_path.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define YUVCONV_HAVE_X86 1
#endif

namespace yuvconv {

namespace {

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

// ---- Portable: eight bytes to a 64-bit word ----------------------------------

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t high_bits = 0x8080808080808080;

constexpr std::uint64_t broadcast(unsigned char c) { return ones * c; }

std::uint64_t load_le64(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

void store_le64(std::uint8_t* p, std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
}

// Bit 7 of each byte set where the byte equals c. Exact: no carries between
// bytes, since the sum never exceeds 0xfe in a byte.
constexpr std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ broadcast(c);
    return ~(((x & ~high_bits) + ~high_bits) | x) & high_bits;
}

// Bit 7 of each byte set where the 7-bit byte lies in [lo, hi]; the caller
// masks out bytes that have bit 7 set.
constexpr std::uint64_t bytes_in_range(std::uint64_t w7, unsigned char lo, unsigned char hi) {
    const std::uint64_t at_least_lo = w7 + broadcast(static_cast<unsigned char>(0x80 - lo));
    const std::uint64_t above_hi = w7 + broadcast(static_cast<unsigned char>(0x7f - hi));
    return at_least_lo & ~above_hi & high_bits;
}

// Gathers bit 7 of each byte into the low 8 bits.
constexpr unsigned gather_high_bits(std::uint64_t m) {
    return static_cast<unsigned>(((m >> 7) * 0x0102040810204080) >> 56);
}

struct classified_word {
    unsigned hex, separator;  // one bit a byte
    std::uint64_t nibbles;    // each hex digit's value in the low bits of its byte
};

constexpr classified_word classify(std::uint64_t w) {
    const std::uint64_t ascii = ~w & high_bits;
    const std::uint64_t w7 = w & ~high_bits;
    const std::uint64_t digit = bytes_in_range(w7, '0', '9') & ascii;
    const std::uint64_t letter = bytes_in_range(w7 | broadcast(0x20), 'a', 'f') & ascii;
    // White space (tab to carriage return, the newline aside, and the blank)
    // and the underscore.
    const std::uint64_t separator =
        ((bytes_in_range(w7, '\t', '\r') & ascii & ~bytes_equal(w, '\n')) | bytes_equal(w, ' ') |
         bytes_equal(w, '_'));
    // '0'..'9' carry their value in the low nibble, letters their value - 9.
    const std::uint64_t nibbles = (w & broadcast(0x0f)) + (letter >> 7) * 9;
    return {gather_high_bits(digit | letter), gather_high_bits(separator), nibbles};
}

}  // namespace

bool parse_common_line(const char* p, const char* end, common_line& line) {
    const classified_word lo = classify(load_le64(p)), hi = classify(load_le64(p + 8));
    const unsigned f = shape_of(lo.hex | hi.hex << 8, lo.separator | hi.separator << 8);
    if (f == 0) return false;
    const char* nl = line_end(p, f + 9, end);
    if (!nl) return false;
    const auto nibble = [&](unsigned i) {
        return static_cast<unsigned>((i < 8 ? lo.nibbles : hi.nibbles) >> (8 * (i % 8))) & 0xf;
    };
    const auto byte_at = [&](unsigned i) {
        return static_cast<std::uint8_t>(nibble(i) << 4 | nibble(i + 1));
    };
    line.length = static_cast<std::size_t>(nl - p) + 1;
    line.flag = f == 1 ? static_cast<std::uint8_t>(nibble(0)) : byte_at(0);
    line.r = byte_at(f + 1);
    line.g = byte_at(f + 4);
    line.b = byte_at(f + 7);
    return true;
}

namespace {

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

// The classes of each byte, for the portable path.
enum : std::uint8_t {
    k_hex = 1, k_separator = 2, k_x = 4, k_sign = 8, k_minus = 16, k_zero = 32, k_newline = 64,
};
constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> t{};
    for (int ch = 0; ch < 256; ++ch) {
        if (hex_value(static_cast<char>(ch)) != not_hex) t[ch] |= k_hex;
        if (is_separator(static_cast<char>(ch))) t[ch] |= k_separator;
    }
    t['0'] |= k_zero;
    t['x'] = t['X'] = k_x;
    t['+'] = k_sign;
    t['-'] = k_sign | k_minus;
    t['\n'] = k_newline;
    return t;
}();
// Each byte's value as a hex digit, 0 where it is none.
constexpr std::array<std::uint8_t, 256> hex_nibbles = [] {
    std::array<std::uint8_t, 256> t{};
    for (int ch = 0; ch < 256; ++ch)
        if (hex_value(static_cast<char>(ch)) != not_hex) t[ch] = hex_value(static_cast<char>(ch));
    return t;
}();

// Bit i of the result: bit 0 of byte i of w.
constexpr std::uint64_t gather_low_bits(std::uint64_t w) {
    return ((w & ones) * 0x0102040810204080) >> 56;
}

// Byte i of the result: ff where bit i of the low 8 bits of b is set.
constexpr std::uint64_t spread_low_bits(std::uint64_t b) {
    const std::uint64_t picked = ((b & 0xff) * ones) & 0x8040201008040201;  // byte i: bit i alone
    const std::uint64_t nonzero = (((picked & ~high_bits) + ~high_bits) | picked) & high_bits;
    return (nonzero >> 7) * 0xff;
}
static_assert(spread_low_bits(0x81) == 0xff000000000000ff && spread_low_bits(0x02) == 0xff00);
static_assert(gather_low_bits(0x0100000000000001) == 0x81);

// Bytewise a + b, without carries from byte to byte.
constexpr std::uint64_t add_bytes(std::uint64_t a, std::uint64_t b) {
    return ((a & ~high_bits) + (b & ~high_bits)) ^ ((a ^ b) & high_bits);
}

// The masks of the 64 bytes at p, and the values at the field ends, eight
// bytes to a word: the class bits of each byte gathered into masks, and each
// byte's pair of digits from the two bytes before it.
bool classify_block_portable(const char* p, block_lines& b, std::uint8_t (&values)[spelled_window]) {
    std::uint8_t classes[spelled_window];
    std::uint8_t nibbles[spelled_window + 2] = {};  // two zeros before the first byte's
    for (unsigned i = 0; i < spelled_window; ++i) {
        const auto ch = static_cast<unsigned char>(p[i]);
        classes[i] = byte_classes[ch];
        nibbles[i + 2] = hex_nibbles[ch];
    }
    std::uint64_t bits[7] = {};
    for (unsigned w = 0; w < spelled_window / 8; ++w) {
        const std::uint64_t word = load_le64(reinterpret_cast<const char*>(classes) + 8 * w);
        for (unsigned bit = 0; bit < 7; ++bit) bits[bit] |= gather_low_bits(word >> bit) << (8 * w);
    }
    if (!read_block({bits[0], bits[1], bits[2], bits[3], bits[4], bits[5], bits[6]}, b)) return false;
    for (unsigned w = 0; w < spelled_window / 8; ++w) {
        const auto at = [&](unsigned i) { return load_le64(reinterpret_cast<const char*>(nibbles) + i); };
        const std::uint64_t pairs = at(8 * w + 1) | at(8 * w) << 4;  // digits are below 16: no spill
        const std::uint64_t negative = spread_low_bits(b.negative >> (8 * w));
        const std::uint64_t signed_pairs = add_bytes(pairs ^ negative, negative & ones);  // -x = ~x + 1
        store_le64(values + 8 * w, signed_pairs);
    }
    return true;
}

// Takes the block's whole lines in order: comment lines are copied, data lines
// read into record4 and answered by `write`. Returns the bytes taken; it stops
// early at a line that breaks the grammar.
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
void set_record(const char* last_line, const char* end, entry_record& record) {
    common_line line;
    if (!last_line || !parse_common_line(last_line, end, line)) return;
    record.slots[flag_slot] = line.flag;
    record.slots[r_slot] = line.r;
    record.slots[g_slot] = line.g;
    record.slots[b_slot] = line.b;
}

void write_portable(std::uint32_t record4, char* o) {
    entry_record record;
    unpack_record(record4, record);
    write_output_line(output_for(record), o);
}

void run_portable(const char*& p, const char* end, char*& out, char* out_end,
                  entry_record& record) {
    const char* q = p;
    char* o = out;
    common_line line;
    block_lines block;
    std::uint8_t values[spelled_window];
    while (room_for_a_line(q, end, o, out_end)) {
        if (parse_common_line(q, end, line)) {
            record.slots[flag_slot] = line.flag;
            record.slots[r_slot] = line.r;
            record.slots[g_slot] = line.g;
            record.slots[b_slot] = line.b;
            write_output_line(output_for(record), o);
            o += output_line_size;
            q += line.length;
            continue;
        }
        if (static_cast<std::size_t>(end - q) < spelled_window ||
            static_cast<std::size_t>(out_end - o) < spelled_output_room ||
            !classify_block_portable(q, block, values))
            break;
        std::uint32_t record4 = pack_record(record);
        const unsigned taken = take_block_lines(q, block, values, o, record4, write_portable);
        unpack_record(record4, record);
        q += taken;
        if (taken == 0) break;
    }
    p = q;
    out = o;
}

#ifdef YUVCONV_HAVE_X86

// ---- SSSE3: sixteen bytes to a register ---------------------------------------

// Taps and constant for one row in 16-bit lanes, to multiply [R, G, B, 4]:
// 4 x (256 + offset x 512) / 4 both rounds and offsets before the shift by 9,
// since the offset's multiple of 512 passes through the floor unchanged.
constexpr std::int16_t row_constant(const tap_row& row) {
    return static_cast<std::int16_t>((256 + row.offset * 512) / 4);
}
static_assert((256 + y_taps.offset * 512) % 4 == 0 && (256 + u_taps.offset * 512) % 4 == 0 &&
              (256 + v_taps.offset * 512) % 4 == 0);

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
// The vector conversion leaves the limits out; should the table ever change
// so that they can take effect, this stops the build.
static_assert(limits_never_bind(y_taps) && limits_never_bind(u_taps) && limits_never_bind(v_taps),
              "the limits can take effect: the vector conversion must apply them");

// Class bits of a byte, from two look-ups (pshufb) on its two nibbles: each
// class is a set of high nibbles times a set of low nibbles.
enum : std::uint8_t {
    b_digit = 1, b_letter = 2, b_control_space = 4, b_blank = 8, b_underscore = 16,
    b_newline = 32, b_x = 64, b_sign = 128,
    b_hex = b_digit | b_letter, b_separator = b_control_space | b_blank | b_underscore,
};

// The SSSE3 path. Bytes are classified by table look-ups on their nibbles
// (pshufb), digits gathered into 16-bit lanes, the taps applied with pmaddwd,
// and each output line formatted and stored in one go. The taps, offsets and
// limits come from the tap table itself.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif

namespace x86_ssse3 {

// Writes the output line for [R, G, B, 0, R, G, B, 0] (16-bit lanes): the
// converted values, or R, G, B themselves where `clear` is all ones.
inline void write_line(__m128i rgb, __m128i clear, char* o) {
    constexpr char z = static_cast<char>(0x80);  // pshufb: a zero byte
    const __m128i rgb4 = _mm_or_si128(rgb, _mm_setr_epi16(0, 0, 0, 4, 0, 0, 0, 4));

    const auto t = [](std::int32_t tap) { return static_cast<std::int16_t>(tap); };
    const __m128i yu = _mm_madd_epi16(
        rgb4, _mm_setr_epi16(t(y_taps.on_r), t(y_taps.on_g), t(y_taps.on_b), row_constant(y_taps),
                             t(u_taps.on_r), t(u_taps.on_g), t(u_taps.on_b), row_constant(u_taps)));
    const __m128i v0 = _mm_madd_epi16(
        rgb4, _mm_setr_epi16(t(v_taps.on_r), t(v_taps.on_g), t(v_taps.on_b), row_constant(v_taps),
                             0, 0, 0, 0));
    const __m128i sums = _mm_srai_epi32(_mm_hadd_epi32(yu, v0), 9);  // [Y, U, V, 0]
    // No limits to apply: for these taps they never take effect (see above).
    const __m128i yuv = _mm_packs_epi32(sums, sums);

    const __m128i chosen = _mm_or_si128(_mm_and_si128(clear, rgb), _mm_andnot_si128(clear, yuv));

    // "yy_uu_vv\n". Each 16-bit lane (a value below 256) becomes its high
    // digit in its low byte and its low digit in its high byte, in shifts
    // alone, then one look-up makes them text.
    const __m128i digits = _mm_or_si128(_mm_srli_epi16(chosen, 4),
                                        _mm_slli_epi16(_mm_and_si128(chosen, _mm_set1_epi16(0x0f)), 8));
    const __m128i text = _mm_shuffle_epi8(
        _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'),
        digits);
    const __m128i line = _mm_or_si128(
        _mm_shuffle_epi8(text, _mm_setr_epi8(0, 1, z, 2, 3, z, 4, 5, z, z, z, z, z, z, z, z)),
        _mm_setr_epi8(0, 0, '_', 0, 0, '_', 0, 0, '\n', 0, 0, 0, 0, 0, 0, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), line);
}

template <unsigned F>
inline void convert_line(__m128i nibbles, char* o) {
    using s = shape<F>;
    constexpr char z = static_cast<char>(0x80);  // pshufb: a zero byte
    constexpr auto c = [](unsigned i) { return static_cast<char>(i); };
    // [R, G, B, 0] twice, each from its two digits, as 16-bit lanes.
    const __m128i digit_pairs = _mm_setr_epi8(
        c(s::r), c(s::r + 1), c(s::g), c(s::g + 1), c(s::b), c(s::b + 1), z, z,
        c(s::r), c(s::r + 1), c(s::g), c(s::g + 1), c(s::b), c(s::b + 1), z, z);
    const __m128i rgb = _mm_maddubs_epi16(_mm_shuffle_epi8(nibbles, digit_pairs),
                                          _mm_setr_epi8(16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16,
                                                        1, 16, 1, 16, 1));
    // A flag whose digits are all zero passes R, G, B through.
    const __m128i flag_digits = F == 1 ? _mm_setr_epi8(0, z, 0, z, 0, z, 0, z, 0, z, 0, z, 0, z, 0, z)
                                       : _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1);
    const __m128i clear = _mm_cmpeq_epi16(_mm_shuffle_epi8(nibbles, flag_digits), _mm_setzero_si128());
    write_line(rgb, clear, o);
}

struct ssse3_half {
    __m128i bytes, classes, nibbles;  // nibbles: each hex digit's value, garbage elsewhere
};

inline ssse3_half classify(const char* p) {
    constexpr char s = static_cast<char>(b_sign);
    const __m128i by_low = _mm_setr_epi8(
        b_digit | b_blank, b_hex, b_hex, b_hex, b_hex, b_hex, b_hex, b_digit, b_digit | b_x,
        b_digit | b_control_space, b_newline, b_control_space | s, b_control_space,
        b_control_space | s, 0, b_underscore);
    const __m128i by_high = _mm_setr_epi8(b_control_space | b_newline, 0, b_blank | s, b_digit,
                                          b_letter, b_underscore | b_x, b_letter, b_x, 0, 0, 0, 0,
                                          0, 0, 0, 0);
    const __m128i nine_by_high = _mm_setr_epi8(0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i low_nibble = _mm_set1_epi8(0x0f);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i low = _mm_and_si128(v, low_nibble);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), low_nibble);
    const __m128i cls = _mm_and_si128(_mm_shuffle_epi8(by_low, low), _mm_shuffle_epi8(by_high, high));
    const __m128i nibbles = _mm_add_epi8(low, _mm_shuffle_epi8(nine_by_high, high));
    return {v, cls, nibbles};
}

// The digit values with 0 for every byte that is not a hex digit.
inline __m128i hex_nibbles_only(const ssse3_half& h) {
    const __m128i not_hex = _mm_cmpeq_epi8(_mm_and_si128(h.classes, _mm_set1_epi8(b_hex)), _mm_setzero_si128());
    return _mm_andnot_si128(not_hex, h.nibbles);
}

// One bit a byte: set where the byte has any of these class bits. Saturating
// addition of 0x7f lifts any set bit into bit 7, which movemask gathers.
inline std::uint32_t having(const ssse3_half& h, int bits) {
    const __m128i any = _mm_adds_epu8(_mm_and_si128(h.classes, _mm_set1_epi8(static_cast<char>(bits))),
                                      _mm_set1_epi8(0x7f));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(any));
}

// The same for a single class bit, shifted up into bit 7 (a 16-bit shift moves
// no bit across a byte boundary by the time it reaches bit 7).
template <int bit>
inline std::uint32_t having_bit(const ssse3_half& h) {
    static_assert(bit >= 0 && bit < 8);
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(h.classes, 7 - bit)));
}

inline std::uint32_t equal_to(const ssse3_half& h, char c) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(h.bytes, _mm_set1_epi8(c))));
}

// Whether the line at the start of h is of the commonest shape of all,
// F_HH_HH_HH and its newline: each of its eleven bytes must have one of the
// class bits it may have, in one test.
inline bool is_commonest_line(const ssse3_half& h) {
    const __m128i may_have = _mm_setr_epi8(b_hex, b_separator, b_hex, b_hex, b_separator, b_hex,
                                           b_hex, b_separator, b_hex, b_hex, b_newline, 0, 0, 0, 0,
                                           0);
    const __m128i lacking = _mm_cmpeq_epi8(_mm_and_si128(h.classes, may_have), _mm_setzero_si128());
    return (_mm_movemask_epi8(lacking) & 0x7ff) == 0;
}

// Bytes of all ones where the 16 bits of `bits` are set.
inline __m128i spread_bits(std::uint32_t bits) {
    const __m128i bit_of_byte = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, static_cast<char>(128), 1, 2,
                                              4, 8, 16, 32, 64, static_cast<char>(128));
    const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)),
                                            _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
    return _mm_cmpeq_epi8(_mm_and_si128(spread, bit_of_byte), bit_of_byte);
}

// The masks of the 64 bytes at p, and the values at the field ends: each
// byte's pair of digits comes from the two bytes before it, negated where a
// negative field ends.
inline bool classify_block(const char* p, block_lines& b, std::uint8_t* values) {
    ssse3_half h[4];
    block_masks m{};
    for (unsigned i = 0; i < 4; ++i) {
        h[i] = classify(p + 16 * i);
        const unsigned at = 16 * i;
        m.hex |= std::uint64_t{having(h[i], b_hex)} << at;
        m.separator |= std::uint64_t{having(h[i], b_separator)} << at;
        m.x |= std::uint64_t{having_bit<6>(h[i])} << at;
        m.sign |= std::uint64_t{having_bit<7>(h[i])} << at;
        m.minus |= std::uint64_t{equal_to(h[i], '-')} << at;
        m.zero |= std::uint64_t{equal_to(h[i], '0')} << at;
        m.newline |= std::uint64_t{having_bit<5>(h[i])} << at;
    }
    if (!read_block(m, b)) return false;
    __m128i before = _mm_setzero_si128();
    for (unsigned i = 0; i < 4; ++i) {
        const __m128i digits = hex_nibbles_only(h[i]);
        const __m128i one_back = _mm_alignr_epi8(digits, before, 15);
        const __m128i two_back = _mm_alignr_epi8(digits, before, 14);
        const __m128i pairs = _mm_or_si128(one_back, _mm_slli_epi16(two_back, 4));
        const __m128i negative = spread_bits(static_cast<std::uint32_t>(b.negative >> (16 * i)) & 0xffff);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 16 * i),
                         _mm_sub_epi8(_mm_xor_si128(pairs, negative), negative));
        before = digits;
    }
    return true;
}

// The output line for the record's low bytes, packed as by pack_record.
inline void write_record_line(std::uint32_t record4, char* o) {
    constexpr char z = static_cast<char>(0x80);
    const __m128i w = _mm_cvtsi32_si128(static_cast<int>(record4));
    const __m128i rgb = _mm_shuffle_epi8(w, _mm_setr_epi8(1, z, 2, z, 3, z, z, z, 1, z, 2, z, 3, z, z, z));
    const __m128i flag = _mm_shuffle_epi8(w, _mm_setr_epi8(0, z, 0, z, 0, z, 0, z, 0, z, 0, z, 0, z, 0, z));
    write_line(rgb, _mm_cmpeq_epi16(flag, _mm_setzero_si128()), o);
}

void run(const char*& p, const char* end, char*& out, char* out_end, entry_record& record) {
    const char* q = p;
    char* o = out;
    const char* last = nullptr;  // the last common line, whose values the record must take
    std::uint32_t record4 = pack_record(record);
    bool spelled = false;  // record4 holds news for the record
    block_lines block;
    alignas(16) std::uint8_t values[spelled_window];
    while (room_for_a_line(q, end, o, out_end)) {
        const ssse3_half first = classify(q);
        if (is_commonest_line(first)) {
            constexpr std::size_t length = one_digit_flag::terminator + 1;
            // Most often the next line is another such: both at once, so that
            // their work interleaves.
            if (static_cast<std::size_t>(end - q) >= length + fast_path_window &&
                static_cast<std::size_t>(out_end - o) >= output_line_size + fast_path_window) {
                const ssse3_half second = classify(q + length);
                if (is_commonest_line(second)) {
                    convert_line<1>(first.nibbles, o);
                    convert_line<1>(second.nibbles, o + output_line_size);
                    o += 2 * output_line_size;
                    last = q + length;
                    q += 2 * length;
                    continue;
                }
            }
            convert_line<1>(first.nibbles, o);
            o += output_line_size;
            last = q;
            q += length;
            continue;
        }
        const std::uint32_t hex = having(first, b_hex);
        const std::uint32_t newline = having_bit<5>(first);
        const std::uint32_t separator = having(first, b_separator);
        const unsigned f = shape_of(hex, separator);
        if (f != 0) {
            const char* nl = newline >> (f + 9) & 1 ? q + f + 9 : line_end(q, f + 9, end);
            if (nl) {
                if (f == 1)
                    convert_line<1>(first.nibbles, o);
                else
                    convert_line<2>(first.nibbles, o);
                o += output_line_size;
                last = q;
                q = nl + 1;
                continue;
            }
        }

        // Other spellings: the whole lines of the next 64 bytes.
        if (static_cast<std::size_t>(end - q) < spelled_window ||
            static_cast<std::size_t>(out_end - o) < spelled_output_room || !classify_block(q, block, values))
            break;
        if (last) {
            set_record(last, end, record);
            record4 = pack_record(record);
            last = nullptr;
        }
        const unsigned taken = take_block_lines(q, block, values, o, record4, write_record_line);
        spelled = true;
        q += taken;
        if (taken == 0) break;
    }
    if (last)
        set_record(last, end, record);
    else if (spelled)
        unpack_record(record4, record);
    p = q;
    out = o;
}

}  // namespace x86_ssse3

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // YUVCONV_HAVE_X86

}  // namespace

bool fast_path_supported(fast_path path) {
    switch (path) {
    case fast_path::none:
    case fast_path::portable:
        return true;
    case fast_path::ssse3:
#ifdef YUVCONV_HAVE_X86
        return __builtin_cpu_supports("ssse3");
#else
        return false;
#endif
    }
    return false;
}

fast_path best_fast_path() {
    return fast_path_supported(fast_path::ssse3) ? fast_path::ssse3 : fast_path::portable;
}

fast_run_fn fast_run_for(fast_path path) {
    if (!fast_path_supported(path)) return nullptr;
    switch (path) {
    case fast_path::none:
        return nullptr;
    case fast_path::portable:
        return run_portable;
    case fast_path::ssse3:
#ifdef YUVCONV_HAVE_X86
        return x86_ssse3::run;
#else
        return nullptr;
#endif
    }
    return nullptr;
}

}  // namespace yuvconv
