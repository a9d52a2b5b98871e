// The SSSE3 path: the block reader over masks and values made sixteen bytes
// to a register, output lines one to a register, the runs of fixed shapes a
// line at a time. Built on every x86 machine; chosen where the processor has
// SSSE3 and not AVX2.
#include "fast_path.h"

#ifdef YUVCONV_HAVE_X86

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_classes.h"
#include "field_scanner.h"
#include "fast_paths/nibble_classes.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif

#include "fast_paths/block_reader.h"

namespace yuvconv {
namespace {

using namespace fast_paths;

// Bytes of all ones where the 16 bits of `bits` are set.
inline __m128i spread_bits(std::uint32_t bits) {
    const __m128i bit_of_byte = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, static_cast<char>(128), 1, 2, 4, 8, 16, 32, 64,
                                              static_cast<char>(128));
    const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)),
                                            _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
    return _mm_cmpeq_epi8(_mm_and_si128(spread, bit_of_byte), bit_of_byte);
}

struct ssse3_layer : word_runs {
    static block_masks classify(const char* p) {
        const __m128i by_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(classes_by_low_nibble.data()));
        const __m128i by_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(classes_by_high_nibble.data()));
        const __m128i low_nibble = _mm_set1_epi8(0x0f);
        const auto mask = [](__m128i m) { return static_cast<std::uint64_t>(_mm_movemask_epi8(m) & 0xffff); };
        // Saturating addition of 0x7f lifts any set bit of a class into bit 7.
        const auto having = [&](__m128i cls, int bits) {
            return mask(_mm_adds_epu8(_mm_and_si128(cls, _mm_set1_epi8(static_cast<char>(bits))), _mm_set1_epi8(0x7f)));
        };
        block_masks m{};
        for (unsigned i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            const __m128i cls = _mm_and_si128(_mm_shuffle_epi8(by_low, _mm_and_si128(v, low_nibble)),
                                              _mm_shuffle_epi8(by_high, _mm_and_si128(_mm_srli_epi16(v, 4), low_nibble)));
            const unsigned at = 16 * i;
            m.hex |= having(cls, b_hex) << at;
            m.separator |= having(cls, b_separator) << at;
            m.x |= mask(_mm_slli_epi16(cls, 1)) << at;  // b_x, shifted into bit 7
            m.sign |= mask(cls) << at;                  // b_sign is bit 7
            m.newline |= mask(_mm_slli_epi16(cls, 2)) << at;
            m.minus |= mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('-'))) << at;
            m.zero |= mask(_mm_cmpeq_epi8(v, _mm_set1_epi8('0'))) << at;
        }
        return m;
    }

    // Each record's line in one register: [R, G, B, 4] a line against the
    // rows' taps in 16-bit lanes (pmaddwd), the passed components chosen
    // where the flag is clear, the digits made text by one look-up.
    static void format(const std::uint32_t* records, std::size_t n, char* out) {
        constexpr char z = static_cast<char>(0x80);  // pshufb: a zero byte
        const auto t = [](std::int32_t tap) { return static_cast<std::int16_t>(tap); };
        const __m128i yu_taps = _mm_setr_epi16(t(y_taps.on_r), t(y_taps.on_g), t(y_taps.on_b), row_constant(y_taps),
                                               t(u_taps.on_r), t(u_taps.on_g), t(u_taps.on_b), row_constant(u_taps));
        const __m128i v_row = _mm_setr_epi16(t(v_taps.on_r), t(v_taps.on_g), t(v_taps.on_b), row_constant(v_taps), 0,
                                             0, 0, 0);
        const __m128i rgb_of = _mm_setr_epi8(1, z, 2, z, 3, z, z, z, 1, z, 2, z, 3, z, z, z);
        const __m128i flag_of = _mm_setr_epi8(0, z, 0, z, 0, z, 0, z, 0, z, 0, z, 0, z, 0, z);
        const __m128i four = _mm_setr_epi16(0, 0, 0, 4, 0, 0, 0, 4);
        const __m128i text = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
        const __m128i places = _mm_setr_epi8(0, 1, z, 2, 3, z, 4, 5, z, z, z, z, z, z, z, z);
        const __m128i separators = _mm_setr_epi8(0, 0, '_', 0, 0, '_', 0, 0, '\n', 0, 0, 0, 0, 0, 0, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const __m128i w = _mm_cvtsi32_si128(static_cast<int>(records[i]));
            const __m128i rgb = _mm_shuffle_epi8(w, rgb_of);
            const __m128i clear = _mm_cmpeq_epi16(_mm_shuffle_epi8(w, flag_of), _mm_setzero_si128());
            const __m128i rgb4 = _mm_or_si128(rgb, four);
            // No limits to apply: for these taps they never take effect.
            const __m128i sums = _mm_srai_epi32(_mm_hadd_epi32(_mm_madd_epi16(rgb4, yu_taps), _mm_madd_epi16(rgb4, v_row)), 9);
            const __m128i yuv = _mm_packs_epi32(sums, sums);
            const __m128i chosen = _mm_or_si128(_mm_and_si128(clear, rgb), _mm_andnot_si128(clear, yuv));
            // Each 16-bit lane becomes its high digit in its low byte and its low
            // digit in its high byte.
            const __m128i digits = _mm_or_si128(_mm_srli_epi16(chosen, 4),
                                                _mm_slli_epi16(_mm_and_si128(chosen, _mm_set1_epi16(0x0f)), 8));
            const __m128i line = _mm_or_si128(_mm_shuffle_epi8(_mm_shuffle_epi8(text, digits), places), separators);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * output_line_size), line);
        }
    }

    // Each byte's pair of digits from the two bytes before it (a byte that
    // is not a digit, and what lies before the block, reading as 0), negated
    // where a negative field ends.
    static void values(const char* p, const block_lines& b, std::uint8_t* values) {
        const __m128i by_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(classes_by_low_nibble.data()));
        const __m128i by_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(classes_by_high_nibble.data()));
        const __m128i letters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(letter_by_high_nibble.data()));
        const __m128i low_nibble = _mm_set1_epi8(0x0f);
        __m128i before = _mm_setzero_si128();
        for (unsigned i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            const __m128i low = _mm_and_si128(v, low_nibble), high = _mm_and_si128(_mm_srli_epi16(v, 4), low_nibble);
            const __m128i cls = _mm_and_si128(_mm_shuffle_epi8(by_low, low), _mm_shuffle_epi8(by_high, high));
            const __m128i not_hex = _mm_cmpeq_epi8(_mm_and_si128(cls, _mm_set1_epi8(b_hex)), _mm_setzero_si128());
            const __m128i digits = _mm_andnot_si128(not_hex, _mm_add_epi8(low, _mm_shuffle_epi8(letters, high)));
            const __m128i pairs = _mm_or_si128(_mm_alignr_epi8(digits, before, 15),
                                               _mm_slli_epi16(_mm_alignr_epi8(digits, before, 14), 4));
            const __m128i negative = spread_bits(static_cast<std::uint32_t>(b.negative >> (16 * i)) & 0xffff);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 16 * i),
                             _mm_sub_epi8(_mm_xor_si128(pairs, negative), negative));
            before = digits;
        }
        set_overflowed_values(b, values);
    }
};

void run(const char*& p, const char* end, char*& out, char* out_end, entry_record& record) {
    convert_lines<ssse3_layer>(p, end, out, out_end, record);
}

void records(const char*& p, const char* end, entry_record*& out, entry_record* out_end, entry_record& record) {
    read_entries<ssse3_layer>(p, end, out, out_end, record);
}

}  // namespace
}  // namespace yuvconv

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace yuvconv {
namespace {
bool has_ssse3() { return __builtin_cpu_supports("ssse3"); }
}  // namespace

const fast_path_entry ssse3_path{fast_path::ssse3,     "ssse3", has_ssse3, run, ssse3_layer::classify,
                                 ssse3_layer::format, fixed_runs_alone<ssse3_layer, char>, records,
                                 fixed_runs_alone<ssse3_layer, entry_record>};

}  // namespace yuvconv

#endif  // YUVCONV_HAVE_X86
