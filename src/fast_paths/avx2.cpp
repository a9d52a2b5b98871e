// The AVX2 fast path: runs of the commonest lines, F_HH_HH_HH with LF or CR
// LF line ends, four at a time, two to a 256-bit register with one line in
// each 128-bit lane, so that every in-lane step of the SSSE3 path serves two
// lines at once. Every other line it leaves to the SSSE3 path's reading of
// lines (ssse3_lines.h), built here for AVX2 with blocks classified 32 bytes
// to a register, over a short stretch of input at a time, so that the next
// run of commonest lines soon comes back here. Built on every x86 machine and
// chosen at run time where the processor has AVX2.
#include "fast_path.h"

#ifdef YUVCONV_HAVE_X86

#include <immintrin.h>

#include <bit>
#include <cstring>
#include <type_traits>

#include "fast_paths/block_lines.h"
#include "fast_paths/nibble_classes.h"

// The lines between the runs: the SSSE3 path's reading of lines, with its
// blocks of 64 bytes classified 32 bytes to a register. Built for AVX2 with
// the bit instructions that every AVX2 processor has as well (tzcnt, blsr,
// popcnt); where a processor lacks them, the SSSE3 path's own build serves.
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
    // Fields past 64 bits are rare: their values are set apart.
    for (std::uint64_t left = b.overflow; left; left &= left - 1)
        values[std::countr_zero(left)] = 0xff;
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

void run_lines(const char*& p, const char* end, char*& out, char* out_end, entry_record& record) {
    x86_lines::run<classify_block_avx2, pair_writer, true>(p, end, out, out_end, record);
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

// The record as the commonest line at p leaves it.
inline void set_record_commonest(const char* p, entry_record& record) {
    const auto pair = [&](unsigned i) {
        return static_cast<std::uint32_t>(hex_value(p[i]) << 4 | hex_value(p[i + 1]));
    };
    record.slots[flag_slot] = hex_value(p[0]);
    record.slots[r_slot] = pair(one_digit_flag::r);
    record.slots[g_slot] = pair(one_digit_flag::g);
    record.slots[b_slot] = pair(one_digit_flag::b);
}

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

// Runs of commonest lines with this line end, four at a time, then two;
// returns the last line taken, or nullptr.
template <unsigned ends>
inline const char* take_runs(const char*& q, const char* end, char*& o, const char* out_end) {
    constexpr std::size_t length = one_digit_flag::terminator + ends;
    const char* last = nullptr;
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
    }
    return last;
}

void run(const char*& p, const char* end, char*& out, char* out_end, entry_record& record) {
    const char* q = p;
    char* o = out;
    std::size_t stretch_bytes = shortest_stretch;
    const fast_run_fn other_lines = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt")
                                        ? x86_avx2_blocks::run_lines
                                        : ssse3_run;
    for (;;) {
        const char* last = take_runs<1>(q, end, o, out_end);
        if (!last) last = take_runs<2>(q, end, o, out_end);
        if (last) {
            set_record_commonest(last, record);
            stretch_bytes = shortest_stretch;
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
