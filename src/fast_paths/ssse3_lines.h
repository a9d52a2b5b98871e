// The SSSE3 reading of lines, sixteen bytes to a register, and the loop that
// takes a list's lines with it and with 64-byte blocks: shared by the SSSE3
// and AVX2 files, each of which includes this under its own target (after
// the headers below, so that none of theirs is compiled for it) and gives the
// loop its own reading of blocks. Everything here has internal linkage, so
// that the two builds of it never meet. Internal to the fast paths.
#ifndef YUVCONV_FAST_PATHS_SSSE3_LINES_H
#define YUVCONV_FAST_PATHS_SSSE3_LINES_H

#include <immintrin.h>

#include <bit>
#include <cstring>
#include <type_traits>

#include "fast_path.h"
#include "fast_paths/block_lines.h"
#include "fast_paths/nibble_classes.h"

namespace yuvconv {
namespace {
namespace x86_lines {

using namespace fast_paths;


// Writes the output line for [R, G, B, 0, R, G, B, 0] (16-bit lanes): the
// converted values, or R, G, B themselves where `clear` is all ones.
// Two constants of write_line as registers in memory, through a pointer that
// the compiler cannot see through where the including file asks for it (the
// AVX2 one): built for AVX2, the compiler would otherwise make each from a
// general register, in three instructions a line; built for SSSE3, it keeps
// them in registers, and the loads would cost more.
#ifndef YUVCONV_LINE_CONSTANTS_IN_MEMORY
#define YUVCONV_LINE_CONSTANTS_IN_MEMORY 0
#endif
struct alignas(16) line_constants {
    std::int16_t four[8] = {0, 0, 0, 4, 0, 0, 0, 4};
    std::int16_t low_nibble[8] = {0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f};
};
inline constexpr line_constants line_constant_values{};

inline __m128i line_constant(const std::int16_t (line_constants::*member)[8]) {
    const line_constants* c = &line_constant_values;
#if YUVCONV_LINE_CONSTANTS_IN_MEMORY
    asm("" : "+r"(c));
#endif
    return _mm_load_si128(reinterpret_cast<const __m128i*>(c->*member));
}

inline void write_line(__m128i rgb, __m128i clear, char* o) {
    constexpr char z = static_cast<char>(0x80);  // pshufb: a zero byte
    const __m128i rgb4 = _mm_or_si128(rgb, line_constant(&line_constants::four));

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
                                        _mm_slli_epi16(_mm_and_si128(chosen, line_constant(&line_constants::low_nibble)), 8));
    const __m128i text = _mm_shuffle_epi8(
        _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'),
        digits);
    const __m128i line = _mm_or_si128(
        _mm_shuffle_epi8(text, _mm_setr_epi8(0, 1, z, 2, 3, z, 4, 5, z, z, z, z, z, z, z, z)),
        _mm_setr_epi8(0, 0, '_', 0, 0, '_', 0, 0, '\n', 0, 0, 0, 0, 0, 0, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), line);
}

// The line whose F flag digits start at byte 0 of the nibbles and whose R, G
// and B digits start at bytes r, g and b.
template <unsigned F, unsigned r = shape<F>::r, unsigned g = shape<F>::g, unsigned b = shape<F>::b>
inline void convert_line(__m128i nibbles, char* o) {
    constexpr char z = static_cast<char>(0x80);  // pshufb: a zero byte
    constexpr auto c = [](unsigned i) { return static_cast<char>(i); };
    // [R, G, B, 0] twice, each from its two digits, as 16-bit lanes.
    const __m128i digit_pairs = _mm_setr_epi8(
        c(r), c(r + 1), c(g), c(g + 1), c(b), c(b + 1), z, z,
        c(r), c(r + 1), c(g), c(g + 1), c(b), c(b + 1), z, z);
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
    const __m128i by_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(classes_by_low_nibble.data()));
    const __m128i by_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(classes_by_high_nibble.data()));
    const __m128i nine_by_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(letter_by_high_nibble.data()));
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
// F_HH_HH_HH and its newline (ends = 1), or F_HH_HH_HH, a carriage return or
// another separator, and the newline (ends = 2, as files made on Windows have
// them): each byte must have one of the class bits it may have, in one test.
template <unsigned ends>
inline bool is_commonest_line(const ssse3_half& h) {
    static_assert(ends == 1 || ends == 2);
    constexpr char end1 = ends == 1 ? b_newline : b_separator, end2 = ends == 1 ? 0 : b_newline;
    const __m128i may_have = _mm_setr_epi8(b_hex, b_separator, b_hex, b_hex, b_separator, b_hex,
                                           b_hex, b_separator, b_hex, b_hex, end1, end2, 0, 0, 0, 0);
    const __m128i lacking = _mm_cmpeq_epi8(_mm_and_si128(h.classes, may_have), _mm_setzero_si128());
    constexpr int bytes = ends == 1 ? 0x7ff : 0xfff;
    return (_mm_movemask_epi8(lacking) & bytes) == 0;
}

// Whether the sixteen bytes of h, which follow a line's first "0x", go on as
// "F s 0xHH s 0xHH s 0xHH": the fields written as "0x%x 0x%02x 0x%02x 0x%02x".
inline bool is_prefixed_line_rest(const ssse3_half& h) {
    const __m128i may_have = _mm_setr_epi8(b_hex, b_separator, b_digit, b_x, b_hex, b_hex,
                                           b_separator, b_digit, b_x, b_hex, b_hex, b_separator,
                                           b_digit, b_x, b_hex, b_hex);
    const __m128i lacking = _mm_cmpeq_epi8(_mm_and_si128(h.classes, may_have), _mm_setzero_si128());
    const __m128i zeros = _mm_cmpeq_epi8(h.bytes, _mm_setr_epi8(0, 0, '0', 0, 0, 0, 0, '0', 0, 0, 0, 0,
                                                                '0', 0, 0, 0));
    return _mm_movemask_epi8(lacking) == 0 && (_mm_movemask_epi8(zeros) & 0x1084) == 0x1084;
}
// Where such a line's digits lie in those sixteen bytes.
inline constexpr unsigned prefixed_r = 4, prefixed_g = 9, prefixed_b = 14;
inline constexpr unsigned prefixed_terminator = 18;  // from the line's start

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
// negative field ends, all ones where an overflowing one does. Sixteen bytes
// to a register.
inline bool classify_block_ssse3(const char* p, block_lines& b, std::uint8_t* values) {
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
    set_overflowed_values(b, values);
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

// line_end for a line at p with no newline in its first sixteen bytes: most
// often the newline is in the next sixteen, found without a call.
inline const char* newline_past_16(const char* p, unsigned terminator, const char* end) {
    if (static_cast<std::size_t>(end - p) >= 2 * fast_path_window) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + fast_path_window));
        const auto newlines = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(next, _mm_set1_epi8('\n'))));
        if (newlines) return p + fast_path_window + std::countr_zero(newlines);
    }
    return line_end(p, terminator, end);
}

// The record's low bytes, packed as by pack_record, after the common line
// whose digits' values are `nibbles`, with its F flag digits at byte 0 and its
// R, G and B digits starting at bytes r, g and b: such a line sets all four
// fields, below 256 each.
template <unsigned F, unsigned r = shape<F>::r, unsigned g = shape<F>::g, unsigned b = shape<F>::b>
inline std::uint32_t common_record4(__m128i nibbles) {
    constexpr char z = static_cast<char>(0x80);  // pshufb: a zero byte
    constexpr auto c = [](unsigned i) { return static_cast<char>(i); };
    const __m128i pairs = _mm_shuffle_epi8(
        nibbles, _mm_setr_epi8(F == 1 ? z : 0, F == 1 ? 0 : 1, c(r), c(r + 1), c(g), c(g + 1), c(b),
                               c(b + 1), z, z, z, z, z, z, z, z));
    const __m128i values = _mm_maddubs_epi16(pairs, _mm_set1_epi16(0x0110));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(values, values)));
}

// The last common line that a run took, whose values the record must take:
// the nibbles it was read from, kept in a register, and its shape.
struct last_common_line {
    enum kind : std::uint8_t { none, one_flag_digit, two_flag_digits, prefixed };
    __m128i nibbles = _mm_setzero_si128();
    kind form = none;

    std::uint32_t record4() const {
        switch (form) {
        case two_flag_digits: return common_record4<2>(nibbles);
        case prefixed: return common_record4<1, prefixed_r, prefixed_g, prefixed_b>(nibbles);
        default: return common_record4<1>(nibbles);
        }
    }
};

// The values at the field ends, packed together in order: the fields of a
// line then lie side by side, after as many as there are field ends before
// the line. Each 16 bytes of the block are packed by one shuffle, and two of
// them joined in a register, so that the values are written in two stores
// rather than one a piece: a line's load that spans two stores waits for
// both to reach the cache. Writes 48 bytes at packed (the values of the
// field ends, at most 32, then bytes of no use).
// A call: inlined, the compiler would keep less of the loop around it in
// registers.
[[gnu::noinline]] inline void pack_field_values(std::uint64_t ends, const std::uint8_t* values,
                                                std::uint8_t* packed) {
    // Up to 8 values in the low 8 bytes of each piece; in its high 8 bytes,
    // the value at byte 0 over and over.
    const auto piece = [&](unsigned g) {
        const auto low = static_cast<unsigned>(ends >> (16 * g) & 0xff),
                   high = static_cast<unsigned>(ends >> (16 * g + 8) & 0xff);
        const __m128i shuffle =
            _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&packing_low[low])),
                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&packing_high[packing_row[low] + high])));
        return _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(values + 16 * g)), shuffle);
    };
    const auto count = [&](unsigned g) { return static_cast<unsigned>(std::popcount(ends >> (16 * g) & 0xffff)); };
    // A piece and the next one moved up past its values; the first with its
    // high 8 bytes cleared, where the next one's values go.
    const auto join = [&](unsigned g) {
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(moving_up[count(g)].data()));
        return _mm_or_si128(_mm_move_epi64(piece(g)), _mm_shuffle_epi8(piece(g + 1), up));
    };
    // Zero bytes first past the first 16, so that a line that reads past
    // the values reads no byte left unwritten.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + 16), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + 32), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed), join(0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + count(0) + count(1)), join(2));
}

// Converts the lines at p as the fast paths' interface asks (see fast_path.h),
// reading blocks with classify_block, which gives their masks and values as
// classify_block_ssse3 does, and writing their output lines with a writer
// as line_writer does; popcnt: whether the target counts bits in one
// instruction; stay_in_blocks: whether the lines after a block go to blocks
// however regular they are, as where the caller gives a short stretch of
// input between its own runs of common lines.
// Takes the block's whole lines in order: comment lines are copied, data lines
// read into record4 and given with their place in the output to the
// writer's line(record4, o), which may store up to fast_path_window bytes
// there (and may leave it to a later call, or to flush(), which comes before
// anything else is written). Returns the bytes taken. Here rather than in
// block_lines.h, so that it is built for the target of the writer it calls.
template <bool popcnt, class writer>
inline unsigned take_block_lines(const char* q, const block_lines& b, const std::uint8_t* values,
                                 char*& o, std::uint32_t& record4, writer& write) {
    if constexpr (popcnt) {
        // With a one-instruction count of bits, the fields of each line come
        // packed: one load for a line, the bytes of its first four kept.
        alignas(16) std::uint8_t packed[48];
        pack_field_values(b.field_ends, values, packed);
        unsigned first = 0, before = 0;  // before: the field ends of the lines before
        for (std::uint64_t left = b.newlines; left; left &= left - 1) {
            const unsigned last = static_cast<unsigned>(__builtin_ctzll(left));
            const auto upto = static_cast<unsigned>(std::popcount(b.field_ends & (left ^ (left - 1))));
            if (q[first] == '/') {
                write.flush();
                copy_block_line(q, first, last, o);
            } else {
                std::uint32_t fields;
                std::memcpy(&fields, packed + before, sizeof fields);
                record4 = with_fields(record4, fields, upto - before);
                write.line(record4, o);
                o += output_line_size;
            }
            before = upto;
            first = last + 1;
        }
        return first;
    }
    unsigned first = 0;
    std::uint64_t ends = b.field_ends;
    for (std::uint64_t left = b.newlines; left; left &= left - 1) {
        const unsigned last = static_cast<unsigned>(__builtin_ctzll(left));
        const std::uint64_t line = left ^ (left - 1);  // up to this newline
        const std::uint64_t line_ends = ends & line;
        ends &= ~line;
        if (q[first] == '/') {
            write.flush();
            copy_block_line(q, first, last, o);
        } else {
            record4 = read_block_line(line_ends, array_values{values}, record4);
            write.line(record4, o);
            o += output_line_size;
        }
        first = last + 1;
    }
    return first;
}

// Writes each output line of a block at once, and two commonest lines (of
// the one-digit flag shape, from their nibbles) one after the other.
struct line_writer {
    void line(std::uint32_t record4, char* o) { write_record_line(record4, o); }
    void flush() {}
    void commonest_pair(__m128i first, __m128i second, char* o) {
        convert_line<1>(first, o);
        convert_line<1>(second, o + output_line_size);
    }
};

template <bool (*classify_block)(const char*, block_lines&, std::uint8_t*), class writer = line_writer,
          bool popcnt = false, bool stay_in_blocks = false>
void run(const char*& p, const char* end, char*& out, char* out_end, entry_record& record) {
    const char* q = p;
    char* o = out;
    last_common_line last;
    std::uint32_t record4 = pack_record(record);
    bool spelled = false;  // record4 holds news for the record
    block_lines block;
    alignas(16) std::uint8_t values[spelled_window];
    // Where the lines after a block's first are irregular too, the next
    // lines go straight to blocks: trying the common shapes on them would
    // fail most times, and mispredict.
    bool in_blocks = false;
    writer write;
    while (room_for_a_line(q, end, o, out_end)) {
        if (!in_blocks) {
            const ssse3_half first = classify(q);
            // The commonest lines, two at a time where they follow each other,
            // so that their work interleaves.
            const auto take_commonest = [&](auto ends) {
                constexpr std::size_t length = one_digit_flag::terminator + decltype(ends)::value;
                if (static_cast<std::size_t>(end - q) >= length + fast_path_window &&
                    static_cast<std::size_t>(out_end - o) >= output_line_size + fast_path_window) {
                    const ssse3_half second = classify(q + length);
                    if (is_commonest_line<decltype(ends)::value>(second)) {
                        write.commonest_pair(first.nibbles, second.nibbles, o);
                        o += 2 * output_line_size;
                        last = {second.nibbles, last_common_line::one_flag_digit};
                        q += 2 * length;
                        return;
                    }
                }
                convert_line<1>(first.nibbles, o);
                o += output_line_size;
                last = {first.nibbles, last_common_line::one_flag_digit};
                q += length;
            };
            if (is_commonest_line<1>(first)) {
                take_commonest(std::integral_constant<unsigned, 1>{});
                continue;
            }
            if (is_commonest_line<2>(first)) {
                take_commonest(std::integral_constant<unsigned, 2>{});
                continue;
            }
            // "0x%x 0x%02x 0x%02x 0x%02x", with any separators and case.
            if ((equal_to(first, '0') & 1) && (having_bit<6>(first) & 2) &&
                static_cast<std::size_t>(end - q) >= 2 * fast_path_window) {
                const ssse3_half rest = classify(q + 2);
                const char* const t = q + prefixed_terminator;
                if (is_prefixed_line_rest(rest) && hex_value(*t) == not_hex) {
                    const char* nl = *t == '\n'                      ? t
                                     : t[0] == '\r' && t[1] == '\n' ? t + 1
                                                                     : line_end(t, 0, end);
                    if (nl) {
                        convert_line<1, prefixed_r, prefixed_g, prefixed_b>(rest.nibbles, o);
                        o += output_line_size;
                        last = {rest.nibbles, last_common_line::prefixed};
                        q = nl + 1;
                        continue;
                    }
                }
            }
            const std::uint32_t hex = having(first, b_hex);
            const std::uint32_t newline = having_bit<5>(first);
            const std::uint32_t separator = having(first, b_separator);
            const unsigned f = shape_of(hex, separator);
            if (f != 0) {
                // Most often the newline is the terminator, or follows a carriage
                // return or a few bytes more within the sixteen.
                const std::uint32_t after = newline >> (f + 9);
                const char* nl = after ? q + f + 9 + std::countr_zero(after) : newline_past_16(q, f + 9, end);
                if (nl) {
                    if (f == 1)
                        convert_line<1>(first.nibbles, o);
                    else
                        convert_line<2>(first.nibbles, o);
                    o += output_line_size;
                    last = {first.nibbles, f == 1 ? last_common_line::one_flag_digit : last_common_line::two_flag_digits};
                    q = nl + 1;
                    continue;
                }
            }
        }

        // Other spellings: the whole lines of the next 64 bytes.
        if (static_cast<std::size_t>(end - q) < spelled_window ||
            static_cast<std::size_t>(out_end - o) < spelled_output_room || !classify_block(q, block, values))
            break;
        if (last.form != last_common_line::none) {
            record4 = last.record4();
            last.form = last_common_line::none;
        }
        // Where the next lines go to blocks as well, the writer may keep a
        // line waiting for the next block; else the line is written now. One
        // reading of block lines, not one for each case: two, each inlined,
        // made the loop slower.
        in_blocks = stay_in_blocks || block.irregular_after_first;
        const unsigned taken = take_block_lines<popcnt>(q, block, values, o, record4, write);
        if (!in_blocks) write.flush();
        spelled = true;
        q += taken;
        if (taken == 0) break;
    }
    write.flush();
    if (last.form != last_common_line::none)
        unpack_record(last.record4(), record);
    else if (spelled)
        unpack_record(record4, record);
    p = q;
    out = o;
}

}  // namespace x86_lines
}  // namespace
}  // namespace yuvconv

#endif  // YUVCONV_FAST_PATHS_SSSE3_LINES_H
