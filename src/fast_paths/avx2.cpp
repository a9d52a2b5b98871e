// The AVX2 fast path: runs of lines of one fixed shape (F_HH_HH_HH or
// FF_HH_HH_HH, each field 0x-prefixed or none, LF or CR LF line ends) eight
// at a time, at the fixed places
// that lines of one length take, and shorter runs of the commonest lines four
// at a time, two to a 256-bit register with one line in each 128-bit lane.
// Every other line it leaves to the SSSE3 path's reading of lines
// (ssse3_lines.h), built here for AVX2 with blocks classified 32 bytes to a
// register, over a short stretch of input at a time, so that the next run
// soon comes back here. Built on every x86 machine and chosen at run time
// where the processor has AVX2.
#include "fast_path.h"

#ifdef YUVCONV_HAVE_X86

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "fast_paths/block_lines.h"
#include "fast_paths/nibble_classes.h"

// The lines between the runs: the SSSE3 path's reading of lines, with its
// blocks of 64 bytes classified 32 bytes to a register. Built for AVX2 with
// the bit instructions that every AVX2 processor has as well (tzcnt, blsr,
// popcnt), which the path's row of the table asks for.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,popcnt")
#endif

#define YUVCONV_LINE_CONSTANTS_IN_MEMORY 1
#include "fast_paths/ssse3_lines.h"

namespace yuvconv {
namespace {
namespace x86_avx2_blocks {

using namespace fast_paths;

struct classified {
    __m256i classes, digits;  // digits: each hex digit's value, 0 for every other byte
    std::uint32_t hex, separator, x, sign, minus, zero, newline;
};

// The classifier's constants, each a whole register in memory: loaded (or
// taken as an operand) in one instruction, rather than built anew in each
// block from a general register.
struct alignas(32) block_constants {
    using bytes = std::array<char, 32>;
    static constexpr bytes twice(const std::array<char, 16>& lane) {
        bytes b{};
        for (unsigned i = 0; i < 32; ++i) b[i] = lane[i % 16];
        return b;
    }
    static constexpr bytes all(char c) {
        bytes b{};
        for (char& x : b) x = c;
        return b;
    }
    static constexpr bytes spread_shuffle() {
        bytes b{};
        for (unsigned i = 0; i < 32; ++i) b[i] = static_cast<char>(i / 8);
        return b;
    }
    static constexpr bytes bit_of_byte() {
        bytes b{};
        for (unsigned i = 0; i < 32; ++i) b[i] = static_cast<char>(1u << (i % 8));
        return b;
    }
    bytes by_low = twice(classes_by_low_nibble), by_high = twice(classes_by_high_nibble),
          letters = twice(letter_by_high_nibble), low_nibble = all(0x0f), hex = all(b_hex),
          separator = all(b_separator), lift = all(0x7f), zero = all('0'), minus = all('-'),
          spread = spread_shuffle(), bits = bit_of_byte();
};
inline constexpr block_constants block_constant_values{};

// The constants through a pointer that the compiler cannot see through, as
// it would otherwise fold them and build each from a general register.
inline const block_constants& opaque(const block_constants& c) {
    const block_constants* p = &c;
    asm("" : "+r"(p));
    return *p;
}

inline __m256i constant(const block_constants::bytes& bytes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes.data()));
}

inline classified classify(const char* p) {
    const block_constants& constants = opaque(block_constant_values);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i low_nibble = constant(constants.low_nibble);
    const __m256i low = _mm256_and_si256(v, low_nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble);
    const __m256i cls = _mm256_and_si256(_mm256_shuffle_epi8(constant(constants.by_low), low),
                                         _mm256_shuffle_epi8(constant(constants.by_high), high));
    const __m256i nibbles = _mm256_add_epi8(low, _mm256_shuffle_epi8(constant(constants.letters), high));
    const __m256i not_hex =
        _mm256_cmpeq_epi8(_mm256_and_si256(cls, constant(constants.hex)), _mm256_setzero_si256());
    const auto movemask = [](__m256i m) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(m)); };
    classified c;
    c.classes = cls;
    c.digits = _mm256_andnot_si256(not_hex, nibbles);
    c.hex = ~movemask(not_hex);
    // Saturating addition of 0x7f lifts any set bit of a class into bit 7;
    // a single class bit is shifted up into it (no bit crosses a byte by then).
    c.separator = movemask(_mm256_adds_epu8(_mm256_and_si256(cls, constant(constants.separator)),
                                            constant(constants.lift)));
    c.x = movemask(_mm256_slli_epi16(cls, 1));
    c.sign = movemask(cls);
    c.minus = movemask(_mm256_cmpeq_epi8(v, constant(constants.minus)));
    c.zero = movemask(_mm256_cmpeq_epi8(v, constant(constants.zero)));
    c.newline = movemask(_mm256_slli_epi16(cls, 2));
    return c;
}

// Bytes of all ones where the 32 bits of `bits` are set.
inline __m256i spread_bits(std::uint32_t bits) {
    const block_constants& constants = opaque(block_constant_values);
    const __m256i bit_of_byte = constant(constants.bits);
    const __m256i spread =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), constant(constants.spread));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit_of_byte), bit_of_byte);
}

// As classify_block_ssse3, thirty-two bytes to a register.
inline bool classify_block_avx2(const char* p, block_lines& b, std::uint8_t* values) {
    const classified h[2] = {classify(p), classify(p + 32)};
    const auto joined = [&](std::uint32_t classified::*mask) {
        return std::uint64_t{h[0].*mask} | std::uint64_t{h[1].*mask} << 32;
    };
    const block_masks m{joined(&classified::hex),   joined(&classified::separator),
                        joined(&classified::x),     joined(&classified::sign),
                        joined(&classified::minus), joined(&classified::zero),
                        joined(&classified::newline)};
    if (!read_block(m, b)) return false;
    __m256i before = _mm256_setzero_si256();
    for (unsigned i = 0; i < 2; ++i) {
        const __m256i digits = h[i].digits;
        // The sixteen bytes before each lane's: the last lane's, and the
        // previous register's high lane before the low one.
        const __m256i lane_before = _mm256_permute2x128_si256(before, digits, 0x21);
        const __m256i one_back = _mm256_alignr_epi8(digits, lane_before, 15);
        const __m256i two_back = _mm256_alignr_epi8(digits, lane_before, 14);
        const __m256i pairs = _mm256_or_si256(one_back, _mm256_slli_epi16(two_back, 4));
        const __m256i negative = spread_bits(static_cast<std::uint32_t>(b.negative >> (32 * i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + 32 * i),
                            _mm256_sub_epi8(_mm256_xor_si256(pairs, negative), negative));
        before = digits;
    }
    set_overflowed_values(b, values);
    return true;
}

// The constants of the output lines, two to a register, as block_constants.
struct alignas(32) pair_constants {
    using lanes = std::array<std::int16_t, 16>;
    static constexpr lanes twice(const std::array<std::int16_t, 8>& lane) {
        lanes l{};
        for (unsigned i = 0; i < 16; ++i) l[i] = lane[i % 8];
        return l;
    }
    static constexpr std::int16_t tap(std::int32_t t) { return static_cast<std::int16_t>(t); }
    static constexpr std::int16_t bytes(unsigned low, unsigned high) {
        return static_cast<std::int16_t>(low | high << 8);
    }
    static constexpr unsigned z = 0x80;  // pshufb: a zero byte
    // [R, G, B, 0] twice from the packed record's bytes 1 to 3, and its flag.
    lanes rgb = twice({bytes(1, z), bytes(2, z), bytes(3, z), bytes(z, z), bytes(1, z), bytes(2, z),
                       bytes(3, z), bytes(z, z)});
    lanes flag = twice({bytes(0, z), bytes(0, z), bytes(0, z), bytes(0, z), bytes(0, z), bytes(0, z),
                        bytes(0, z), bytes(0, z)});
    lanes four = twice({0, 0, 0, 4, 0, 0, 0, 4});
    lanes yu = twice({tap(y_taps.on_r), tap(y_taps.on_g), tap(y_taps.on_b), row_constant(y_taps),
                      tap(u_taps.on_r), tap(u_taps.on_g), tap(u_taps.on_b), row_constant(u_taps)});
    lanes v = twice({tap(v_taps.on_r), tap(v_taps.on_g), tap(v_taps.on_b), row_constant(v_taps), 0, 0, 0, 0});
    lanes low_nibble = twice({0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f});
    lanes text = twice({bytes('0', '1'), bytes('2', '3'), bytes('4', '5'), bytes('6', '7'),
                        bytes('8', '9'), bytes('a', 'b'), bytes('c', 'd'), bytes('e', 'f')});
    lanes line = twice({bytes(0, 1), bytes(z, 2), bytes(3, z), bytes(4, 5), bytes(z, z), bytes(z, z),
                        bytes(z, z), bytes(z, z)});
    lanes separators = twice({0, bytes('_', 0), bytes(0, '_'), bytes(0, 0), bytes('\n', 0), 0, 0, 0});
    // The digit pairs of R, G and B of a commonest line, twice, their weights,
    // and its flag digit in each 16-bit lane.
    static constexpr unsigned r = one_digit_flag::r, g = one_digit_flag::g, b = one_digit_flag::b;
    lanes commonest_digits = twice({bytes(r, r + 1), bytes(g, g + 1), bytes(b, b + 1), bytes(z, z),
                                    bytes(r, r + 1), bytes(g, g + 1), bytes(b, b + 1), bytes(z, z)});
    lanes digit_weights = twice({bytes(16, 1), bytes(16, 1), bytes(16, 1), bytes(16, 1), bytes(16, 1),
                                 bytes(16, 1), bytes(16, 1), bytes(16, 1)});
    lanes commonest_flag = twice({bytes(0, z), bytes(0, z), bytes(0, z), bytes(0, z), bytes(0, z),
                                  bytes(0, z), bytes(0, z), bytes(0, z)});
};
inline constexpr pair_constants pair_constant_values{};

inline __m256i pair_constant(const pair_constants::lanes pair_constants::*member) {
    const pair_constants* c = &pair_constant_values;
    asm("" : "+r"(c));
    return _mm256_load_si256(reinterpret_cast<const __m256i*>((c->*member).data()));
}

// The output lines for [R, G, B, 0, R, G, B, 0] (16-bit lanes) in each 128-bit
// lane, the converted values or R, G, B themselves where `clear` is all ones,
// at o and at o + output_line_size, storing 16 bytes at each: write_line of
// the SSSE3 reading with one line in each lane.
inline void write_two_lines(__m256i rgb, __m256i clear, char* o) {
    const __m256i rgb4 = _mm256_or_si256(rgb, pair_constant(&pair_constants::four));
    const __m256i yu = _mm256_madd_epi16(rgb4, pair_constant(&pair_constants::yu));
    const __m256i v0 = _mm256_madd_epi16(rgb4, pair_constant(&pair_constants::v));
    const __m256i sums = _mm256_srai_epi32(_mm256_hadd_epi32(yu, v0), 9);  // [Y, U, V, 0] a lane
    // No limits to apply: for these taps they never take effect.
    const __m256i yuv = _mm256_packs_epi32(sums, sums);
    const __m256i chosen = _mm256_blendv_epi8(yuv, rgb, clear);
    const __m256i digits = _mm256_or_si256(
        _mm256_srli_epi16(chosen, 4),
        _mm256_slli_epi16(_mm256_and_si256(chosen, pair_constant(&pair_constants::low_nibble)), 8));
    const __m256i text = _mm256_shuffle_epi8(pair_constant(&pair_constants::text), digits);
    const __m256i lines = _mm256_or_si256(_mm256_shuffle_epi8(text, pair_constant(&pair_constants::line)),
                                          pair_constant(&pair_constants::separators));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(lines));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + output_line_size), _mm256_extracti128_si256(lines, 1));
}

// The output lines for two packed records (as by pack_record).
inline void write_two_record_lines(std::uint32_t first, std::uint32_t second, char* o) {
    const __m256i w = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_cvtsi32_si128(static_cast<int>(first))),
        _mm_cvtsi32_si128(static_cast<int>(second)), 1);
    const __m256i rgb = _mm256_shuffle_epi8(w, pair_constant(&pair_constants::rgb));
    const __m256i clear = _mm256_cmpeq_epi16(_mm256_shuffle_epi8(w, pair_constant(&pair_constants::flag)),
                                             _mm256_setzero_si256());
    write_two_lines(rgb, clear, o);
}

// The output lines for two commonest lines (F_HH_HH_HH), from the nibbles of
// the sixteen bytes at each, as convert_line<1> of the SSSE3 reading.
inline void write_two_commonest_lines(__m128i first, __m128i second, char* o) {
    const __m256i nibbles = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
    const __m256i rgb = _mm256_maddubs_epi16(
        _mm256_shuffle_epi8(nibbles, pair_constant(&pair_constants::commonest_digits)),
        pair_constant(&pair_constants::digit_weights));
    const __m256i clear = _mm256_cmpeq_epi16(
        _mm256_shuffle_epi8(nibbles, pair_constant(&pair_constants::commonest_flag)), _mm256_setzero_si256());
    write_two_lines(rgb, clear, o);
}

// Writes a block's output lines two at a time: each odd one waits for the
// next (a comment line or the end of the blocks writes it alone).
struct pair_writer {
    std::uint32_t waiting_record = 0;
    char* waiting_at = nullptr;

    // Inlined, as the compiler would not on its own: a call a line costs more
    // than the pairing saves.
    [[gnu::always_inline]] void line(std::uint32_t record4, char* o) {
        if (waiting_at) {  // then o is waiting_at + output_line_size
            write_two_record_lines(waiting_record, record4, waiting_at);
            waiting_at = nullptr;
        } else {
            waiting_record = record4;
            waiting_at = o;
        }
    }
    void flush() {
        if (waiting_at) x86_lines::write_record_line(waiting_record, waiting_at);
        waiting_at = nullptr;
    }
    [[gnu::always_inline]] void commonest_pair(__m128i first, __m128i second, char* o) {
        write_two_commonest_lines(first, second, o);
    }
};

// Once in blocks, the lines stay in blocks to the end of the stretch: lines
// out of the common shapes come among common ones at random, and going back
// and forth between blocks and common lines mispredicts more than blocks
// cost. The next run of common lines takes over at the stretch's end.
void run_lines(const char*& p, const char* end, char*& out, char* out_end, entry_record& record) {
    x86_lines::run<classify_block_avx2, pair_writer, true, true>(p, end, out, out_end, record);
}

}  // namespace x86_avx2_blocks
}  // namespace
}  // namespace yuvconv

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace yuvconv {

using namespace fast_paths;

namespace {

// Input left to the SSSE3 path at a time: a few of its blocks after a run of
// commonest lines, twice as much each time no such run follows, up to many.
constexpr std::size_t shortest_stretch = 4 * spelled_window, longest_stretch = 64 * spelled_window;

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace x86_avx2 {

// The same sixteen bytes in both lanes.
inline __m256i both_lanes(const std::array<char, 16>& bytes) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data())));
}

struct two_lines {
    __m256i classes, nibbles;
};

// The sixteen bytes at a in the low lane, those at b in the high one.
inline two_lines classify(const char* a, const char* b) {
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
    const __m256i low_nibble = _mm256_set1_epi8(0x0f);
    const __m256i low = _mm256_and_si256(v, low_nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble);
    const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(both_lanes(classes_by_low_nibble), low),
                                             _mm256_shuffle_epi8(both_lanes(classes_by_high_nibble), high));
    return {classes, _mm256_add_epi8(low, _mm256_shuffle_epi8(both_lanes(letter_by_high_nibble), high))};
}

// Whether both lanes hold a commonest line with this line end (see
// is_commonest_line in ssse3.cpp).
template <unsigned ends>
inline bool both_commonest(const two_lines& t) {
    constexpr char end1 = ends == 1 ? b_newline : b_separator, end2 = ends == 1 ? 0 : b_newline;
    const __m256i may_have = both_lanes({b_hex, b_separator, b_hex, b_hex, b_separator, b_hex, b_hex,
                                         b_separator, b_hex, b_hex, end1, end2, 0, 0, 0, 0});
    const __m256i lacking =
        _mm256_cmpeq_epi8(_mm256_and_si256(t.classes, may_have), _mm256_setzero_si256());
    constexpr std::uint32_t lane = ends == 1 ? 0x7ff : 0xfff;
    return (static_cast<std::uint32_t>(_mm256_movemask_epi8(lacking)) & (lane | lane << 16)) == 0;
}

// Converts the two lines and writes their output lines at o and o + 9
// (storing 16 bytes at each).
inline void convert_two(const two_lines& t, char* o) {
    using s = one_digit_flag;
    constexpr char z = static_cast<char>(0x80);  // pshufb: a zero byte
    constexpr auto c = [](unsigned i) { return static_cast<char>(i); };
    // [R, G, B, 0] twice in each lane, from each line's digits, as 16-bit lanes.
    const __m256i rgb = _mm256_maddubs_epi16(
        _mm256_shuffle_epi8(t.nibbles,
                            both_lanes({c(s::r), c(s::r + 1), c(s::g), c(s::g + 1), c(s::b), c(s::b + 1), z,
                                        z, c(s::r), c(s::r + 1), c(s::g), c(s::g + 1), c(s::b),
                                        c(s::b + 1), z, z})),
        _mm256_set1_epi16(0x0110));
    const __m256i clear = _mm256_cmpeq_epi16(
        _mm256_shuffle_epi8(t.nibbles, both_lanes({0, z, 0, z, 0, z, 0, z, 0, z, 0, z, 0, z, 0, z})),
        _mm256_setzero_si256());
    const __m256i rgb4 = _mm256_or_si256(rgb, _mm256_setr_epi16(0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4));
    const auto tap = [](std::int32_t v) { return static_cast<std::int16_t>(v); };
    const __m256i yu = _mm256_madd_epi16(
        rgb4, _mm256_setr_epi16(tap(y_taps.on_r), tap(y_taps.on_g), tap(y_taps.on_b), row_constant(y_taps),
                                tap(u_taps.on_r), tap(u_taps.on_g), tap(u_taps.on_b), row_constant(u_taps),
                                tap(y_taps.on_r), tap(y_taps.on_g), tap(y_taps.on_b), row_constant(y_taps),
                                tap(u_taps.on_r), tap(u_taps.on_g), tap(u_taps.on_b), row_constant(u_taps)));
    const __m256i v0 = _mm256_madd_epi16(
        rgb4, _mm256_setr_epi16(tap(v_taps.on_r), tap(v_taps.on_g), tap(v_taps.on_b), row_constant(v_taps),
                                0, 0, 0, 0, tap(v_taps.on_r), tap(v_taps.on_g), tap(v_taps.on_b),
                                row_constant(v_taps), 0, 0, 0, 0));
    const __m256i sums = _mm256_srai_epi32(_mm256_hadd_epi32(yu, v0), 9);  // [Y, U, V, 0] a lane
    // No limits to apply: for these taps they never take effect.
    const __m256i yuv = _mm256_packs_epi32(sums, sums);
    const __m256i chosen = _mm256_blendv_epi8(yuv, rgb, clear);
    const __m256i digits = _mm256_or_si256(
        _mm256_srli_epi16(chosen, 4), _mm256_slli_epi16(_mm256_and_si256(chosen, _mm256_set1_epi16(0x0f)), 8));
    const __m256i text = _mm256_shuffle_epi8(
        both_lanes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}), digits);
    const __m256i lines = _mm256_or_si256(
        _mm256_shuffle_epi8(text, both_lanes({0, 1, z, 2, 3, z, 4, 5, z, z, z, z, z, z, z, z})),
        both_lanes({0, 0, '_', 0, 0, '_', 0, 0, '\n', 0, 0, 0, 0, 0, 0, 0}));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(lines));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + output_line_size), _mm256_extracti128_si256(lines, 1));
}

// ---- Runs of lines of one fixed shape, eight lines a step ------------------
//
// Lines of one shape and one length L follow each other at fixed places, so a
// run of them needs no search for line ends: four lines take 4L bytes, laid
// out alike in every group of four. Each 128-bit lane takes a group of four
// lines, read as windows of sixteen bytes at fixed places in the group; each
// byte's class is checked against the shape's pattern for its place, and
// fixed shuffles gather the digits of the four lines into 16-bit lanes,
// [R, G] and [B, flag] a line, so that a pmaddwd gives a row's partial sums of
// four lines at once. The group's 36 bytes of output come from fixed shuffles
// of the formatted values. Eight lines read 8L bytes and write 72, and
// nothing past them. In lines with 0x prefixes, each prefix's bytes are
// compared as they stand (the 0 exactly, the x in either case), since the
// classes do not single them out.

// The classes that these lines need, from two look-ups on the nibbles as in
// nibble_classes.h, with the letters marked by the bits of 9 and the decimal
// digits by a bit above the low nibble: a digit's value is then the low
// nibble of the byte plus its class bits, without a third look-up.
namespace fixed_classes {
enum : std::uint8_t {
    letter = 0x09, digit = 0x10, control_space = 0x02, blank = 0x04, underscore = 0x20, newline = 0x40,
    hex = letter | digit, separator = control_space | blank | underscore,
};
inline constexpr std::array<char, 16> by_low_nibble = {
    digit | blank,  digit | letter, digit | letter, digit | letter, digit | letter, digit | letter,
    digit | letter, digit,          digit,          digit | control_space, newline, control_space,
    control_space,  control_space,  0,              underscore};
inline constexpr std::array<char, 16> by_high_nibble = {
    control_space | newline, 0, blank, digit, letter, underscore, letter, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The classes of every byte as the look-ups give them (pshufb gives zero for
// an index of 0x80 or more) are those of the format.
constexpr bool tables_match_the_format() {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const unsigned bits = (b & 0x80 ? 0u : static_cast<std::uint8_t>(by_low_nibble[b & 15])) &
                              static_cast<std::uint8_t>(by_high_nibble[b >> 4]);
        const bool is_hex = hex_value(c) != not_hex;
        if (((bits & hex) != 0) != is_hex || ((bits & separator) != 0) != is_separator(c) ||
            ((bits & newline) != 0) != (c == '\n'))
            return false;
        // A digit's value: the low nibble of the byte plus its class bits.
        if (is_hex && ((b + bits) & 15) != hex_value(c)) return false;
        if ((bits & letter) != 0 && (bits & letter) != letter) return false;
    }
    return true;
}
static_assert(tables_match_the_format());
}  // namespace fixed_classes

template <unsigned F, unsigned ends, bool prefixed = false>
struct fixed_lines {
    using s = field_places<F, prefixed>;
    static constexpr bool has_prefixes = prefixed;
    static constexpr unsigned length = s::terminator + ends;
    static constexpr unsigned group = 4 * length;  // the input of one lane
    static constexpr unsigned group_output = 4 * output_line_size;
    static constexpr unsigned windows = (group + 15) / 16;
    static constexpr unsigned window_at(unsigned w) { return w + 1 < windows ? 16 * w : group - 16; }
    static constexpr unsigned window_of(unsigned p) {
        return p / 16 < windows - 1 ? p / 16 : windows - 1;
    }

    // What byte i of a line is: a prefix's 0 or x, a separator before a
    // field, or else a digit (up to the terminator).
    static constexpr bool is_prefix_zero(unsigned i) {
        return prefixed && (i == s::flag - 2 || i == s::r - 2 || i == s::g - 2 || i == s::b - 2);
    }
    static constexpr bool is_prefix_x(unsigned i) { return is_prefix_zero(i - 1); }
    static constexpr bool is_field_separator(unsigned i) {
        return i + 1 + s::prefix == s::r || i + 1 + s::prefix == s::g || i + 1 + s::prefix == s::b;
    }

    // The class bits that byte p of a group may have (none for a prefix's
    // bytes, which are compared as they stand).
    static constexpr char class_at(unsigned p) {
        using namespace fixed_classes;
        const unsigned i = p % length;
        if (i == s::terminator) return ends == 1 ? newline : separator;
        if (i > s::terminator) return newline;
        if (is_prefix_zero(i) || is_prefix_x(i)) return 0;
        if (is_field_separator(i)) return separator;
        return hex;
    }

    using lanes = std::array<char, 32>;  // the same sixteen bytes in each lane
    static constexpr lanes both(const std::array<char, 16>& l) {
        lanes b{};
        for (unsigned i = 0; i < 16; ++i) b[i] = b[i + 16] = l[i];
        return b;
    }
    static constexpr char none = static_cast<char>(0x80);  // pshufb: a zero byte

    // For each window, a table of a byte for each of its places.
    template <class byte_at>
    static constexpr std::array<lanes, windows> per_window(byte_at at) {
        std::array<lanes, windows> t{};
        for (unsigned w = 0; w < windows; ++w) {
            std::array<char, 16> l{};
            for (unsigned j = 0; j < 16; ++j) l[j] = at((window_at(w) + j) % length);
            t[w] = both(l);
        }
        return t;
    }
    // The class bits each byte may have.
    static constexpr auto patterns = per_window([](unsigned i) { return class_at(i); });
    // The prefixes' bytes: all ones at their places, and there, the bits that
    // make a letter lower case and the byte that it must then be.
    static constexpr auto prefix_places =
        per_window([](unsigned i) { return is_prefix_zero(i) || is_prefix_x(i) ? static_cast<char>(0xff) : '\0'; });
    static constexpr auto prefix_case = per_window([](unsigned i) { return is_prefix_x(i) ? '\x20' : '\0'; });
    static constexpr auto prefix_bytes =
        per_window([](unsigned i) { return is_prefix_zero(i) ? '0' : is_prefix_x(i) ? 'x' : '\0'; });

    // For each window, the shuffle that takes from it the bytes at these
    // places of each line into four bytes a line (a negative place: zero).
    static constexpr std::array<lanes, windows> gather(std::array<int, 4> places) {
        std::array<lanes, windows> t{};
        for (unsigned w = 0; w < windows; ++w) {
            std::array<char, 16> l{};
            for (unsigned j = 0; j < 16; ++j) {
                const int place = places[j % 4];
                const unsigned p = (j / 4) * length + static_cast<unsigned>(place);
                l[j] = place >= 0 && window_of(p) == w ? static_cast<char>(p - window_at(w)) : none;
            }
            t[w] = both(l);
        }
        return t;
    }
    static constexpr auto r_g_digits = gather({int{s::r}, int{s::r} + 1, int{s::g}, int{s::g} + 1});
    static constexpr auto b_flag_digits =
        gather({int{s::b}, int{s::b} + 1, F == 1 ? -1 : int{s::flag}, int{s::flag} + int{F} - 1});

    // The output of the two groups, 72 bytes, in three registers of sixteen
    // bytes of each group's output a lane, from these places in it: one of
    // them holds bytes 20 to 51 together (stored at once), the others bytes 0
    // to 19 and 52 to 71, in overlapping pieces. Byte k of a group's output is
    // a digit of a value in the order [Y0 U0 Y1 U1 Y2 U2 Y3 U3 V0 - V1 - V2 -
    // V3 -], or a separator, which the high digits hold in place of the digits
    // of two spare bytes.
    struct chunk {
        unsigned first, second;  // the places in the first group's output and the second's
    };
    static constexpr std::array<chunk, 3> chunks = {
        chunk{group_output - 16, 0}, chunk{0, group_output - 16}, chunk{4, 16}};
    static constexpr unsigned underscore_at = 9, newline_at = 11;
    static constexpr lanes spare_to_separators = [] {
        std::array<char, 16> l{};
        l[underscore_at] = '0' ^ '_';
        l[newline_at] = '0' ^ '\n';
        return both(l);
    }();
    static constexpr auto digits_of_chunks(bool high) {
        std::array<lanes, chunks.size()> t{};
        for (unsigned c = 0; c < chunks.size(); ++c) {
            for (unsigned j = 0; j < 32; ++j) {
                const unsigned k = (j < 16 ? chunks[c].first : chunks[c].second) + j % 16;
                const unsigned line = k / output_line_size, i = k % output_line_size;
                const unsigned field = i / 3, digit = i % 3;
                const unsigned value = field < 2 ? 2 * line + field : 8 + 2 * line;
                if (digit == 2)
                    t[c][j] = !high                        ? none
                              : i == output_line_size - 1 ? static_cast<char>(newline_at)
                                                           : static_cast<char>(underscore_at);
                else
                    t[c][j] = (digit == 0) != high ? none : static_cast<char>(value);
            }
        }
        return t;
    }
    static constexpr auto high_digits = digits_of_chunks(true);
    static constexpr auto low_digits = digits_of_chunks(false);
};

inline __m256i load(const std::array<char, 32>& bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data()));
}

// Two 16-bit lanes for pmaddwd.
constexpr int lane_pair(std::int32_t low, std::int32_t high) {
    return static_cast<int>(static_cast<std::uint16_t>(low) |
                            static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16);
}

// A row's sum for each line of [R, G] and [B, 4], rounded and offset: its
// result in bits 9 to 16, and nothing above them (the result, which no limit
// changes, lies in 0 to 255).
inline __m256i row_sums(const tap_row& t, __m256i rg, __m256i b4) {
    return _mm256_add_epi32(_mm256_madd_epi16(rg, _mm256_set1_epi32(lane_pair(t.on_r, t.on_g))),
                            _mm256_madd_epi16(b4, _mm256_set1_epi32(lane_pair(t.on_b, row_constant(t)))));
}

// Eight lines read: their digits gathered, [R, G] and [B, flag] a line, and
// a zero byte for each byte out of its class.
struct eight_lines {
    __m256i rg, bf, fit;
};

// Window w of the two groups at q, one in each lane.
template <class L>
inline __m256i load_windows(const char* q, unsigned w) {
    const char* at = q + L::window_at(w);
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + L::group));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}

// The fixed classes of each byte. The look-up by the low nibble takes the
// byte itself: pshufb reads its low nibble, and gives zero, no class, for a
// byte of 0x80 or more, which has none.
inline __m256i fixed_classes_of(__m256i v) {
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0f));
    return _mm256_and_si256(_mm256_shuffle_epi8(both_lanes(fixed_classes::by_low_nibble), v),
                            _mm256_shuffle_epi8(both_lanes(fixed_classes::by_high_nibble), high));
}

// Each byte of window w that is what the shape has at its place: non-zero.
template <class L>
inline __m256i fitting_bytes(__m256i v, __m256i classes, unsigned w) {
    __m256i fitting = _mm256_and_si256(classes, load(L::patterns[w]));
    if constexpr (L::has_prefixes) {
        const __m256i as_prefix = _mm256_cmpeq_epi8(_mm256_or_si256(v, load(L::prefix_case[w])), load(L::prefix_bytes[w]));
        fitting = _mm256_or_si256(fitting, _mm256_and_si256(as_prefix, load(L::prefix_places[w])));
    }
    return fitting;
}

template <class L>
inline eight_lines read_eight(const char* q) {
    __m256i fit{}, r_g = _mm256_setzero_si256(), b_flag = _mm256_setzero_si256();
    for (unsigned w = 0; w < L::windows; ++w) {
        const __m256i v = load_windows<L>(q, w);
        const __m256i classes = fixed_classes_of(v);
        const __m256i fitting = fitting_bytes<L>(v, classes, w);
        fit = w == 0 ? fitting : _mm256_min_epu8(fit, fitting);
        // A digit's value in its low nibble.
        const __m256i digits = _mm256_add_epi8(v, classes);
        r_g = _mm256_or_si256(r_g, _mm256_shuffle_epi8(digits, load(L::r_g_digits[w])));
        b_flag = _mm256_or_si256(b_flag, _mm256_shuffle_epi8(digits, load(L::b_flag_digits[w])));
    }
    const __m256i low_nibble = _mm256_set1_epi8(0x0f);
    const __m256i digit_pairs = _mm256_set1_epi16(0x0110);  // bytes 16, 1
    return {_mm256_maddubs_epi16(_mm256_and_si256(r_g, low_nibble), digit_pairs),
            _mm256_maddubs_epi16(_mm256_and_si256(b_flag, low_nibble), digit_pairs), fit};
}

// For each line (32 bits): passed where the sign bit of `clear` is set, else
// converted.
inline __m256i select_lines(__m256i converted, __m256i passed, __m256 clear) {
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(converted), _mm256_castsi256_ps(passed), clear));
}

// Writes the output lines of eight lines read, 72 bytes at o.
template <class L>
inline void write_eight(const eight_lines& e, char* o) {
    const __m256i b4 = _mm256_blend_epi16(e.bf, _mm256_set1_epi32(4 << 16), 0xaa);  // [B, 4]
    // The sign bit of each line's 32 bits: set where its flag is zero, and
    // [B, flag] is then [B, 0], as [V, 0] is.
    const __m256 clear = _mm256_castsi256_ps(_mm256_cmpeq_epi16(e.bf, _mm256_setzero_si256()));
    // No limits to apply: for these taps they never take effect.
    // [Y, U] a line, as [R, G] is.
    const __m256i yu = _mm256_blend_epi16(_mm256_srai_epi32(row_sums(y_taps, e.rg, b4), 9),
                                          _mm256_slli_epi32(row_sums(u_taps, e.rg, b4), 16 - 9), 0xaa);
    const __m256i v = _mm256_srai_epi32(row_sums(v_taps, e.rg, b4), 9);
    const __m256i values =
        _mm256_packus_epi16(select_lines(yu, e.rg, clear), select_lines(v, e.bf, clear));
    const __m256i low_nibble = _mm256_set1_epi8(0x0f);
    const __m256i hex =
        both_lanes({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'});
    // The high digits, with the separators in place of the digits of the
    // spare bytes (which are zero).
    const __m256i high_text =
        _mm256_xor_si256(_mm256_shuffle_epi8(hex, _mm256_and_si256(_mm256_srli_epi16(values, 4), low_nibble)),
                         load(L::spare_to_separators));
    const __m256i low_text = _mm256_shuffle_epi8(hex, _mm256_and_si256(values, low_nibble));
    for (unsigned c = 0; c < L::chunks.size(); ++c) {
        const auto at = L::chunks[c];
        const __m256i text = _mm256_or_si256(_mm256_shuffle_epi8(high_text, load(L::high_digits[c])),
                                             _mm256_shuffle_epi8(low_text, load(L::low_digits[c])));
        if (at.first + 16 == L::group_output + at.second) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + at.first), text);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + at.first), _mm256_castsi256_si128(text));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + L::group_output + at.second),
                             _mm256_extracti128_si256(text, 1));
        }
    }
}

inline bool all_fit(__m256i fit) {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(fit, _mm256_setzero_si256())) == 0;
}

// How many of the eight lines at q are of the shape, from the first: the
// place of the first byte out of its class. Once a run.
template <class L>
inline unsigned fitting_lines(const char* q) {
    // The first byte out of its class in each group, or 2 x group for none.
    // The windows come in order, so the first of each one's misfits that
    // comes before all the others' is the group's first.
    unsigned first[2] = {2 * L::group, 2 * L::group};
    for (unsigned w = 0; w < L::windows; ++w) {
        const __m256i v = load_windows<L>(q, w);
        const auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(fitting_bytes<L>(v, fixed_classes_of(v), w), _mm256_setzero_si256())));
        const std::uint32_t in_group[2] = {bits & 0xffff, bits >> 16};
        for (unsigned g = 0; g < 2; ++g)
            if (in_group[g]) first[g] = std::min(first[g], L::window_at(w) + static_cast<unsigned>(std::countr_zero(in_group[g])));
    }
    const unsigned at = first[0] < L::group ? first[0] : L::group + first[1];
    return std::min(at / L::length, 8u);
}

// Copies the comment line at q whole, if its newline comes before end and
// the output has room for it.
inline bool copy_comment_line(const char*& q, const char* end, char*& o, const char* out_end) {
    const std::size_t room = static_cast<std::size_t>(out_end - o), left = static_cast<std::size_t>(end - q);
    // Most are short: one compare finds the newline, one store copies them.
    if (left >= 32 && room >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i newlines = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'));
        if (const auto nl = static_cast<std::uint32_t>(_mm256_movemask_epi8(newlines))) {
            const unsigned n = static_cast<unsigned>(std::countr_zero(nl)) + 1;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
            o += n;
            q += n;
            return true;
        }
    }
    const void* nl = std::memchr(q, '\n', left < room ? left : room);
    if (!nl) return false;
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - q) + 1;
    std::memcpy(o, q, n);
    o += n;
    q += n;
    return true;
}

// Runs of lines of the shape, eight a step, and the comment lines between
// them; returns the last line of the shape taken, or nullptr. Each step reads
// the next eight lines before it writes its own, so that the work of the two
// overlaps. At the end of a run it takes the lines of the shape that are left
// before the next line, and if that is a comment line, copies it and goes on.
template <unsigned F, unsigned ends, bool prefixed = false>
inline const char* take_fixed_runs(const char*& p, const char* end, char*& out, const char* out_end) {
    using L = fixed_lines<F, ends, prefixed>;
    constexpr std::size_t in_step = 2 * L::group, out_step = 2 * L::group_output;
    const char* q = p;
    char* o = out;
    const char* last = nullptr;
    const auto room = [end, out_end](const char* at, const char* out_at) {
        return static_cast<std::size_t>(end - at) >= in_step &&
               static_cast<std::size_t>(out_end - out_at) >= out_step;
    };
    while (room(q, o)) {
        eight_lines lines = read_eight<L>(q);
        bool more = true;
        while (all_fit(lines.fit)) {
            // The lines at q fit, and their output has room at o.
            more = room(q + in_step, o + out_step);
            eight_lines next{};
            if (more) next = read_eight<L>(q + in_step);
            write_eight<L>(lines, o);
            q += in_step;
            o += out_step;
            last = q - L::length;
            if (!more) break;
            lines = next;
        }
        if (!more) break;
        // The lines at q do not all fit: the first of them may.
        if (const unsigned n = fitting_lines<L>(q)) {
            write_eight<L>(lines, o);
            q += n * L::length;
            o += n * output_line_size;
            last = q - L::length;
        }
        if (*q != '/' || !copy_comment_line(q, end, o, out_end)) break;
    }
    p = q;
    out = o;
    return last;
}

// Runs of commonest lines with this line end, four at a time, then two, and
// after the first four, eight at a time while they last; returns the last
// line taken, or nullptr.
template <unsigned ends>
inline const char* take_runs(const char*& q, const char* end, char*& o, const char* out_end) {
    constexpr std::size_t length = one_digit_flag::terminator + ends;
    const char* last = nullptr;
    bool fixed_tried = false;
    while (static_cast<std::size_t>(end - q) >= 3 * length + fast_path_window &&
           static_cast<std::size_t>(out_end - o) >= 3 * output_line_size + fast_path_window) {
        const two_lines first = classify(q, q + length);
        if (!both_commonest<ends>(first)) break;
        const two_lines second = classify(q + 2 * length, q + 3 * length);
        convert_two(first, o);
        if (!both_commonest<ends>(second)) {
            o += 2 * output_line_size;
            last = q + length;
            q += 2 * length;
            break;
        }
        convert_two(second, o + 2 * output_line_size);
        o += 4 * output_line_size;
        last = q + 3 * length;
        q += 4 * length;
        // Four lines of the shape: likely more follow.
        if (!fixed_tried) {
            fixed_tried = true;
            if (const char* l = take_fixed_runs<1, ends>(q, end, o, out_end)) last = l;
        }
    }
    return last;
}

// Whether the lines at q may start a run of lines of this shape: a separator
// after the flag's digits, and the newlines of the first two lines where the
// shape has them. A cheap test, before the step that tests every byte.
template <class L>
inline bool looks_like_run(const char* q, const char* end) {
    return static_cast<std::size_t>(end - q) >= 2 * L::group && is_separator(q[L::s::r - L::s::prefix - 1]) &&
           q[L::length - 1] == '\n' && q[2 * L::length - 1] == '\n';
}

// Runs of lines with fields at these places, with either line end, when the
// lines at q look like one; the record then left as the last line taken
// leaves it. Returns that line, or nullptr.
template <unsigned F, bool prefixed>
inline const char* take_fixed_runs_of(const char*& q, const char* end, char*& o, const char* out_end,
                                      entry_record& record) {
    if (!looks_like_run<fixed_lines<F, 1, prefixed>>(q, end) && !looks_like_run<fixed_lines<F, 2, prefixed>>(q, end))
        return nullptr;
    const char* last = take_fixed_runs<F, 1, prefixed>(q, end, o, out_end);
    if (!last) last = take_fixed_runs<F, 2, prefixed>(q, end, o, out_end);
    if (last) set_record_from_shape<field_places<F, prefixed>>(last, record);
    return last;
}

void run(const char*& p, const char* end, char*& out, char* out_end, entry_record& record) {
    const char* q = p;
    char* o = out;
    std::size_t stretch_bytes = shortest_stretch;
    const fast_run_fn other_lines = x86_avx2_blocks::run_lines;
    for (;;) {
        const char* last = take_runs<1>(q, end, o, out_end);
        if (!last) last = take_runs<2>(q, end, o, out_end);
        if (last) set_record_from_shape<field_places<1, false>>(last, record);
        if (!last) last = take_fixed_runs_of<2, false>(q, end, o, out_end, record);
        if (!last) last = take_fixed_runs_of<1, true>(q, end, o, out_end, record);
        if (!last) last = take_fixed_runs_of<2, true>(q, end, o, out_end, record);
        if (last) {
            stretch_bytes = shortest_stretch;
            // A comment line between runs is copied here, so that the next
            // run comes straight back.
            if (q != end && *q == '/' && copy_comment_line(q, end, o, out_end)) continue;
        } else if (stretch_bytes < longest_stretch) {
            stretch_bytes *= 2;
        }
        const char* const before = q;
        const char* const stretch =
            static_cast<std::size_t>(end - q) > stretch_bytes ? q + stretch_bytes : end;
        other_lines(q, stretch, o, out_end, record);
        if (q == before) {
            if (last) continue;
            if (stretch == end) break;
            other_lines(q, end, o, out_end, record);  // a line longer than the stretch
            if (q == before) break;
        }
    }
    p = q;
    out = o;
}

}  // namespace x86_avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

void avx2_run(const char*& p, const char* end, char*& out, char* out_end, entry_record& record) {
    x86_avx2::run(p, end, out, out_end, record);
}

}  // namespace yuvconv

#endif  // YUVCONV_HAVE_X86
