#include "fast_path.h"

#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>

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

// ---- Lines in other spellings ------------------------------------------------
//
// A line of at most 31 bytes before its newline whose bytes are all hex
// digits, separators (white space and underscores), signs and the x of 0x
// prefixes, in the order the format allows, is read from bit masks over its
// bytes without a branch per byte. The grammar it accepts is narrower than
// the scanner's, so that every line it takes reads the same either way:
//
//     line  := sep* (field sep*)*
//     field := sign? ("0" x)? digit+          at most 16 digits in a run
//
// with a sign and an x always directly followed by a digit. Anything else (a
// NUL, a stray letter, a prefix without digits, a longer line) is left to the
// scanner. Only the low byte of a field is kept in the record: it is all that
// any output line uses.

// One bit a byte over the 32 bytes at the start of a line.
struct line_masks {
    std::uint32_t hex, separator, x, sign, minus, zero, newline;
};

// Where the fields of such a line end: bit i of `ends` set where a field's last
// digit stands, of `negative_ends` where that field has a minus sign.
struct spelled_fields {
    unsigned length;  // bytes before the newline
    std::uint32_t ends, negative_ends;
};

inline bool find_spelled_fields(const line_masks& m, spelled_fields& f) {
    if (m.newline == 0) return false;
    const unsigned length = static_cast<unsigned>(std::countr_zero(m.newline));
    const std::uint32_t in_line = (std::uint32_t{1} << length) - 1;  // length < 32
    const std::uint32_t d = m.hex & in_line, x = m.x & in_line, sign = m.sign & in_line;
    if ((d | (m.separator & in_line) | x | sign) != in_line) return false;

    // An x only right after a 0 that begins a field: one that begins a run of
    // digits, and not the run after another prefix's x.
    const std::uint32_t field_start = d & ~(d << 1) & ~(x << 1);
    if (x & ~((m.zero & field_start) << 1)) return false;
    if ((x | sign) & ~(d >> 1)) return false;            // and right before a digit
    std::uint32_t long_run = d & d >> 1;                 // runs of 2 digits or more
    long_run &= long_run >> 2;
    long_run &= long_run >> 4;
    long_run &= long_run >> 8;
    if (long_run & long_run >> 1) return false;          // 17 or more: may overflow

    // A field is a run of digits, with the 0x of its prefix. Adding the bit
    // after each minus to its field's run carries past the run's end, which
    // marks the end of each negative field.
    const std::uint32_t field = d | x;
    const std::uint32_t negative_starts = (m.minus & in_line) << 1 & field;
    f.length = length;
    f.ends = field & ~(field >> 1);
    f.negative_ends = ((negative_starts + field) & ~field) >> 1;
    return true;
}

// The record with up to four new low bytes: byte k of `values` for slot k
// where byte k of `present` is ff.
inline std::uint32_t merge_fields(std::uint32_t record4, std::uint32_t values, std::uint32_t present) {
    return (values & present) | (record4 & ~present);
}

// The slots' low bytes packed in a word, slot k in byte k, and back.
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

// The classes of each byte, for the portable path.
enum : std::uint8_t {
    k_hex = 1, k_separator = 2, k_x = 4, k_sign = 8, k_minus = 16, k_zero = 32, k_newline = 64,
};
constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> t{};
    for (int ch = '0'; ch <= '9'; ++ch) t[ch] = k_hex;
    for (int ch = 'a'; ch <= 'f'; ++ch) t[ch] = k_hex;
    for (int ch = 'A'; ch <= 'F'; ++ch) t[ch] = k_hex;
    for (unsigned char ch : {' ', '\t', '\v', '\f', '\r', '_'}) t[ch] = k_separator;
    t['0'] |= k_zero;
    t['x'] = t['X'] = k_x;
    t['+'] = k_sign;
    t['-'] = k_sign | k_minus;
    t['\n'] = k_newline;
    return t;
}();
constexpr std::array<std::uint8_t, 256> hex_nibbles = [] {
    std::array<std::uint8_t, 256> t{};
    for (int ch = '0'; ch <= '9'; ++ch) t[ch] = static_cast<std::uint8_t>(ch - '0');
    for (int ch = 'a'; ch <= 'f'; ++ch) t[ch] = static_cast<std::uint8_t>(ch - 'a' + 10);
    for (int ch = 'A'; ch <= 'F'; ++ch) t[ch] = static_cast<std::uint8_t>(ch - 'A' + 10);
    return t;
}();

// Masks and digit values of the 32 bytes at p (nibbles[0] stays 0, then one
// value a byte, 0 for what is not a hex digit).
void classify_portable(const char* p, line_masks& m, std::uint8_t (&nibbles)[spelled_window + 1]) {
    std::uint32_t bits[7] = {};
    nibbles[0] = 0;
    for (unsigned i = 0; i < spelled_window; ++i) {
        const auto ch = static_cast<unsigned char>(p[i]);
        const unsigned k = byte_classes[ch];
        for (unsigned bit = 0; bit < 7; ++bit) bits[bit] |= (k >> bit & 1u) << i;
        nibbles[i + 1] = hex_nibbles[ch];
    }
    m = {bits[0], bits[1], bits[2], bits[3], bits[4], bits[5], bits[6]};
}

// The new low bytes of the fields, in order, packed in a word.
std::uint32_t field_values_portable(const spelled_fields& f,
                                    const std::uint8_t (&nibbles)[spelled_window + 1],
                                    std::uint32_t& present) {
    std::uint32_t values = 0, ends = f.ends;
    present = 0;
    for (unsigned k = 0; k < slot_count && ends; ++k) {
        present |= std::uint32_t{0xff} << (8 * k);
        const unsigned e = static_cast<unsigned>(std::countr_zero(ends));
        ends &= ends - 1;
        const unsigned low = nibbles[e + 1] | nibbles[e] << 4;
        const unsigned negative = f.negative_ends >> e & 1;
        values |= (((low ^ (0u - negative)) + negative) & 0xff) << (8 * k);
    }
    return values;
}

inline bool room_for_a_line(const char* p, const char* end, const char* o, const char* out_end) {
    return static_cast<std::size_t>(end - p) >= fast_path_window &&
           static_cast<std::size_t>(out_end - o) >= fast_path_window;
}

// The record as the last line of a run leaves it. Done once a run, so that the
// vector paths need not move their values out of the registers for every line.
void set_record(const char* last_line, const char* end, entry_record& record) {
    common_line line;
    if (!last_line || !parse_common_line(last_line, end, line)) return;
    record.slots[flag_slot] = line.flag;
    record.slots[r_slot] = line.r;
    record.slots[g_slot] = line.g;
    record.slots[b_slot] = line.b;
}

void run_portable(const char*& p, const char* end, char*& out, char* out_end,
                  entry_record& record) {
    const char* q = p;
    char* o = out;
    const char* last = nullptr;
    common_line line;
    line_masks masks;
    std::uint8_t nibbles[spelled_window + 1];
    spelled_fields fields;
    while (room_for_a_line(q, end, o, out_end)) {
        if (parse_common_line(q, end, line)) {
            write_output_line(output_for(line.flag, line.r, line.g, line.b), o);
            o += output_line_size;
            last = q;
            q += line.length;
            continue;
        }
        set_record(last, end, record);
        last = nullptr;
        if (static_cast<std::size_t>(end - q) < spelled_window) break;
        classify_portable(q, masks, nibbles);
        if (!find_spelled_fields(masks, fields)) break;
        std::uint32_t present;
        const std::uint32_t values = field_values_portable(fields, nibbles, present);
        const std::uint32_t record4 = merge_fields(pack_record(record), values, present);
        unpack_record(record4, record);
        write_output_line(output_for(record), o);
        o += output_line_size;
        q += fields.length + 1;
    }
    set_record(last, end, record);
    p = q;
    out = o;
}

#ifdef YUVCONV_HAVE_X86

// ---- SSSE3: sixteen bytes to a register ---------------------------------------
//
// Each byte is classified by two table look-ups (pshufb) on its two nibbles;
// the digits are gathered into 16-bit lanes, the taps applied with pmaddwd, and
// the output line formatted and stored in one go. The taps, offsets and limits
// come from the tap table itself.


// Taps and constant for one row in 16-bit lanes, to multiply [R, G, B, 4]:
// 4 x (256 + offset x 512) / 4 both rounds and offsets before the shift by 9,
// since the offset's multiple of 512 passes through the floor unchanged.
constexpr std::int16_t row_constant(const tap_row& row) {
    return static_cast<std::int16_t>((256 + row.offset * 512) / 4);
}
static_assert((256 + y_taps.offset * 512) % 4 == 0 && (256 + u_taps.offset * 512) % 4 == 0 &&
              (256 + v_taps.offset * 512) % 4 == 0);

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
#define inline inline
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
    __m128i yuv = _mm_packs_epi32(sums, sums);
    yuv = _mm_max_epi16(yuv, _mm_setr_epi16(t(y_taps.low), t(u_taps.low), t(v_taps.low), 0,
                                            0, 0, 0, 0));
    yuv = _mm_min_epi16(yuv, _mm_setr_epi16(t(y_taps.high), t(u_taps.high), t(v_taps.high), 0,
                                            0, 0, 0, 0));

    const __m128i chosen = _mm_or_si128(_mm_and_si128(clear, rgb), _mm_andnot_si128(clear, yuv));

    // "yy_uu_vv\n".
    const __m128i bytes = _mm_packus_epi16(chosen, chosen);
    const __m128i low_nibble = _mm_set1_epi8(0x0f);
    const __m128i digits = _mm_unpacklo_epi8(
        _mm_and_si128(_mm_srli_epi16(bytes, 4), low_nibble), _mm_and_si128(bytes, low_nibble));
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

// Adds the masks of sixteen bytes at byte `at` (0 or 16).
inline void add_masks(const ssse3_half& h, unsigned at, std::uint32_t hex,
                                    std::uint32_t separator, std::uint32_t newline, line_masks& m) {
    m.hex |= hex << at;
    m.separator |= separator << at;
    m.x |= having_bit<6>(h) << at;
    m.sign |= having_bit<7>(h) << at;
    m.minus |= equal_to(h, '-') << at;
    m.zero |= equal_to(h, '0') << at;
    m.newline |= newline << at;
}

// Bytes of all ones where bits [8 * first_byte, 8 * first_byte + 16) of the
// word in the low lane are set.
inline __m128i spread_bits(__m128i bits, char first_byte) {
    const char a = first_byte, b = static_cast<char>(first_byte + 1);
    const __m128i bit_of_byte = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, static_cast<char>(128), 1,
                                              2, 4, 8, 16, 32, 64, static_cast<char>(128));
    const __m128i spread =
        _mm_shuffle_epi8(bits, _mm_setr_epi8(a, a, a, a, a, a, a, a, b, b, b, b, b, b, b, b));
    return _mm_cmpeq_epi8(_mm_and_si128(spread, bit_of_byte), bit_of_byte);
}

// The fields' low bytes, negated where negative, in order, packed in a word,
// and in `present` ff for each field there is. Each byte's pair of digits
// comes from its own digit and the one before it; a table look-up (pshufb)
// then picks the pair at each field's end.
inline std::uint32_t field_values(const spelled_fields& f, __m128i nibbles0,
                                                      __m128i nibbles1, std::uint32_t& present) {
    const __m128i pairs0 = _mm_or_si128(nibbles0, _mm_slli_epi16(_mm_slli_si128(nibbles0, 1), 4));
    const __m128i pairs1 =
        _mm_or_si128(nibbles1, _mm_slli_epi16(_mm_alignr_epi8(nibbles1, nibbles0, 15), 4));

    // Negate the pairs at the ends of negative fields: spread the mask's bits
    // to bytes, then -x = (x ^ ff) - ff.
    const __m128i bits = _mm_cvtsi32_si128(static_cast<int>(f.negative_ends));
    const __m128i negative0 = spread_bits(bits, 0);
    const __m128i negative1 = spread_bits(bits, 2);
    const __m128i signed0 = _mm_sub_epi8(_mm_xor_si128(pairs0, negative0), negative0);
    const __m128i signed1 = _mm_sub_epi8(_mm_xor_si128(pairs1, negative1), negative1);

    // Indices of the first four field ends, from 32 up (0xa0 up: a zero byte)
    // where there are fewer fields, thanks to stop bits above the line's 32
    // bits. Bit 4 tells which half an index falls in.
    const std::uint64_t ends0 = f.ends | std::uint64_t{0xf} << 32;
    const std::uint64_t ends1 = ends0 & (ends0 - 1), ends2 = ends1 & (ends1 - 1),
                        ends3 = ends2 & (ends2 - 1);
    const auto index_of = [](std::uint64_t ends) {
        const auto e = static_cast<std::uint32_t>(std::countr_zero(ends));
        return e | (e & 32) << 2;
    };
    const std::uint32_t index = index_of(ends0) | index_of(ends1) << 8 | index_of(ends2) << 16 |
                                index_of(ends3) << 24;
    present = ~(((index & 0x80808080) >> 7) * 0xff);  // absent fields' indices have bit 7
    constexpr std::uint32_t half_bit = 0x10101010;
    const std::uint32_t in_first = index | (index & half_bit) << 3;
    const std::uint32_t in_second = (index & ~half_bit) | (~index & half_bit) << 3;
    const __m128i picked =
        _mm_or_si128(_mm_shuffle_epi8(signed0, _mm_cvtsi32_si128(static_cast<int>(in_first))),
                     _mm_shuffle_epi8(signed1, _mm_cvtsi32_si128(static_cast<int>(in_second))));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(picked));
}

// The output line for the record's low bytes, packed as by pack_record.
inline void write_record_line(std::uint32_t record4, char* o) {
    constexpr char z = static_cast<char>(0x80);
    const __m128i w = _mm_cvtsi32_si128(static_cast<int>(record4));
    const __m128i rgb = _mm_shuffle_epi8(w, _mm_setr_epi8(1, z, 2, z, 3, z, z, z, 1, z, 2, z, 3, z, z, z));
    const __m128i flag = _mm_shuffle_epi8(w, _mm_setr_epi8(0, z, 0, z, 0, z, 0, z, 0, z, 0, z, 0, z, 0, z));
    write_line(rgb, _mm_cmpeq_epi16(flag, _mm_setzero_si128()), o);
}

void run(const char*& p, const char* end, char*& out, char* out_end,
                             entry_record& record) {
    const char* q = p;
    char* o = out;
    const char* last = nullptr;  // the last common line, whose values the record must take
    std::uint32_t record4 = pack_record(record);
    bool spelled = false;  // record4 holds news for the record
    while (room_for_a_line(q, end, o, out_end)) {
        const ssse3_half first = classify(q);
        // The commonest line of all, F_HH_HH_HH and its newline, in one test:
        // each of its eleven bytes must have a class bit of those it may have.
        const __m128i may_have = _mm_setr_epi8(
            b_hex, b_separator, b_hex, b_hex, b_separator, b_hex, b_hex, b_separator, b_hex, b_hex,
            b_newline, 0, 0, 0, 0, 0);
        const __m128i lacking = _mm_cmpeq_epi8(_mm_and_si128(first.classes, may_have), _mm_setzero_si128());
        if ((_mm_movemask_epi8(lacking) & 0x7ff) == 0) {
            convert_line<1>(first.nibbles, o);
            o += output_line_size;
            last = q;
            q += one_digit_flag::terminator + 1;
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

        // Another spelling. A line of up to 16 bytes needs only the first half.
        line_masks masks{};
        add_masks(first, 0, hex, separator, newline, masks);
        __m128i second_nibbles = _mm_setzero_si128();
        if (newline == 0) {
            if (static_cast<std::size_t>(end - q) < spelled_window) break;
            const ssse3_half second = classify(q + 16);
            add_masks(second, 16, having(second, b_hex), having(second, b_separator),
                      having_bit<5>(second), masks);
            second_nibbles = hex_nibbles_only(second);
        }
        spelled_fields fields;
        if (!find_spelled_fields(masks, fields)) break;
        if (last) {
            set_record(last, end, record);
            record4 = pack_record(record);
            last = nullptr;
        }
        std::uint32_t present;
        const std::uint32_t values =
            field_values(fields, hex_nibbles_only(first), second_nibbles, present);
        record4 = merge_fields(record4, values, present);
        spelled = true;
        write_record_line(record4, o);
        o += output_line_size;
        q += fields.length + 1;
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
