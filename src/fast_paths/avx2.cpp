// The AVX2 path: the block reader over masks made 32 bytes to a register,
// output lines formatted eight to a step, and the runs of fixed shapes read
// eight lines a step at the fixed places that lines of one length take.
// Built on every x86 machine; chosen where the processor has AVX2 (with BMI1
// and POPCNT, which every AVX2 processor has).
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
#pragma clang attribute push(__attribute__((target("avx2,bmi,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,popcnt")
#endif

#include "fast_paths/block_reader.h"

namespace yuvconv {
namespace {

using namespace fast_paths;

using lanes = std::array<char, 32>;  // the same sixteen bytes in each lane, for tables
constexpr lanes both(const std::array<char, 16>& l) {
    lanes b{};
    for (unsigned i = 0; i < 16; ++i) b[i] = b[i + 16] = l[i];
    return b;
}
constexpr char none = static_cast<char>(0x80);  // pshufb: a zero byte

// The same sixteen bytes in both lanes.
inline __m256i both_lanes(const std::array<char, 16>& bytes) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data())));
}

// The masks of 32 bytes, from two 16-entry look-ups on the nibbles.
inline void classify_half(const char* p, unsigned at, block_masks& m) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i low_nibble = _mm256_set1_epi8(0x0f);
    const __m256i cls =
        _mm256_and_si256(_mm256_shuffle_epi8(both_lanes(classes_by_low_nibble), _mm256_and_si256(v, low_nibble)),
                         _mm256_shuffle_epi8(both_lanes(classes_by_high_nibble),
                                             _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble)));
    const auto mask = [at](__m256i x) {
        return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(x))} << at;
    };
    // Saturating addition of 0x7f lifts any set bit of a class into bit 7.
    const auto having = [&](int bits) {
        return mask(_mm256_adds_epu8(_mm256_and_si256(cls, _mm256_set1_epi8(static_cast<char>(bits))),
                                     _mm256_set1_epi8(0x7f)));
    };
    m.hex |= having(b_hex);
    m.separator |= having(b_separator);
    m.x |= mask(_mm256_slli_epi16(cls, 1));  // b_x, shifted into bit 7
    m.sign |= mask(cls);                     // b_sign is bit 7
    m.newline |= mask(_mm256_slli_epi16(cls, 2));
    m.minus |= mask(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('-')));
    m.zero |= mask(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('0')));
}

// Bytes of all ones where the 32 bits of `bits` are set.
inline __m256i spread_bits(std::uint32_t bits) {
    const __m256i bit_of_byte = _mm256_set1_epi64x(0x8040201008040201);
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                                               _mm256_setr_epi64x(0, 0x0101010101010101, 0x0202020202020202,
                                                                  0x0303030303030303));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit_of_byte), bit_of_byte);
}

// Each byte's pair of digits from the two bytes before it (a byte that is
// not a digit, and what lies before the block, reading as 0), negated where
// a negative field ends.
inline void block_values(const char* p, const block_lines& b, std::uint8_t* values) {
    const __m256i low_nibble = _mm256_set1_epi8(0x0f);
    __m256i before = _mm256_setzero_si256();
    for (unsigned i = 0; i < 2; ++i) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
        const __m256i low = _mm256_and_si256(v, low_nibble), high = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble);
        const __m256i cls = _mm256_and_si256(_mm256_shuffle_epi8(both_lanes(classes_by_low_nibble), low),
                                             _mm256_shuffle_epi8(both_lanes(classes_by_high_nibble), high));
        const __m256i not_hex = _mm256_cmpeq_epi8(_mm256_and_si256(cls, _mm256_set1_epi8(b_hex)), _mm256_setzero_si256());
        const __m256i digits =
            _mm256_andnot_si256(not_hex, _mm256_add_epi8(low, _mm256_shuffle_epi8(both_lanes(letter_by_high_nibble), high)));
        // The sixteen bytes before each lane's: the last lane's, and the
        // previous register's high lane before the low one.
        const __m256i lane_before = _mm256_permute2x128_si256(before, digits, 0x21);
        const __m256i pairs = _mm256_or_si256(_mm256_alignr_epi8(digits, lane_before, 15),
                                              _mm256_slli_epi16(_mm256_alignr_epi8(digits, lane_before, 14), 4));
        const __m256i negative = spread_bits(static_cast<std::uint32_t>(b.negative >> (32 * i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + 32 * i),
                            _mm256_sub_epi8(_mm256_xor_si256(pairs, negative), negative));
        before = digits;
    }
    set_overflowed_values(b, values);
}

// ---- Eight output lines a step ---------------------------------------------
//
// Eight lines' values gathered into 16-bit lanes, [R, G] and [B, flag] a line
// and four lines to a 128-bit lane, so that a pmaddwd gives a row's partial
// sums of four lines at once; the 72 bytes of output come from fixed shuffles
// of the formatted values.

// The output of the two groups of four lines, in three registers of sixteen
// bytes of each group's output a lane, from these places in it: one of them
// holds bytes 20 to 51 together (stored at once), the others bytes 0 to 19
// and 52 to 71, in overlapping pieces. Byte k of a group's output is a digit
// of a value in the order [Y0 U0 Y1 U1 Y2 U2 Y3 U3 V0 - V1 - V2 - V3 -], or a
// separator, which the high digits hold in place of the digits of two spare
// bytes.
namespace eight_outputs {
    inline constexpr unsigned group_output = 4 * output_line_size;
    struct chunk {
        unsigned first, second;  // the places in the first group's output and the second's
    };
    inline constexpr std::array<chunk, 3> chunks = {chunk{group_output - 16, 0}, chunk{0, group_output - 16},
                                                    chunk{4, 16}};
    inline constexpr unsigned underscore_at = 9, newline_at = 11;
    inline constexpr lanes spare_to_separators = [] {
        std::array<char, 16> l{};
        l[underscore_at] = '0' ^ '_';
        l[newline_at] = '0' ^ '\n';
        return both(l);
    }();
    constexpr auto digits_of_chunks(bool high) {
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
    inline constexpr auto high_digits = digits_of_chunks(true);
    inline constexpr auto low_digits = digits_of_chunks(false);
}  // namespace eight_outputs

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

// Eight lines: their values, [R, G] and [B, flag] a line, and (for lines
// read in a run) a zero byte for each byte out of its class.
struct eight_lines {
    __m256i rg, bf, fit;
};

// For each line (32 bits): passed where the sign bit of `clear` is set, else
// converted.
inline __m256i select_lines(__m256i converted, __m256i passed, __m256 clear) {
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(converted), _mm256_castsi256_ps(passed), clear));
}

// Writes the output lines of eight lines, 72 bytes at o.
inline void write_eight(const eight_lines& e, char* o) {
    namespace L = eight_outputs;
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


// The whole records of eight lines of a run (four fields of two digits at
// most, none signed), 128 bytes at o: their bytes gathered into packed
// records, each widened to four slots.
inline void write_eight(const eight_lines& e, entry_record* o) {
    // [R G] and [B flag] in 16-bit lanes as bytes, four lines to a lane:
    // R0 G0 R1 G1 R2 G2 R3 G3 B0 F0 B1 F1 B2 F2 B3 F3.
    const __m256i bytes = _mm256_packus_epi16(e.rg, e.bf);
    const __m256i packed = _mm256_shuffle_epi8(bytes, both_lanes({9, 0, 1, 8, 11, 2, 3, 10, 13, 4, 5, 12, 15, 6, 7, 14}));
    const __m128i first = _mm256_castsi256_si128(packed), second = _mm256_extracti128_si256(packed, 1);
    auto* const out = reinterpret_cast<__m256i*>(o->slots);
    static_assert(sizeof(entry_record) == 16);
    _mm256_storeu_si256(out, _mm256_cvtepu8_epi32(first));
    _mm256_storeu_si256(out + 1, _mm256_cvtepu8_epi32(_mm_srli_si128(first, 8)));
    _mm256_storeu_si256(out + 2, _mm256_cvtepu8_epi32(second));
    _mm256_storeu_si256(out + 3, _mm256_cvtepu8_epi32(_mm_srli_si128(second, 8)));
}

// The format kernel: eight records a step ([flag, R, G, B] bytes each), the
// spare lines of the last step stored past the end (at most 63 bytes).
inline void format_records(const std::uint32_t* records, std::size_t n, char* out) {
    const __m256i rg_of = both_lanes({1, none, 2, none, 5, none, 6, none, 9, none, 10, none, 13, none, 14, none});
    const __m256i bf_of = both_lanes({3, none, 0, none, 7, none, 4, none, 11, none, 8, none, 15, none, 12, none});
    const auto write = [&](const std::uint32_t* eight, char* o) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(eight));
        write_eight({_mm256_shuffle_epi8(w, rg_of), _mm256_shuffle_epi8(w, bf_of), w}, o);
    };
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) write(records + i, out + i * output_line_size);
    if (i != n) {
        std::uint32_t last[8] = {};
        std::memcpy(last, records + i, (n - i) * sizeof *records);
        write(last, out + i * output_line_size);
    }
}

// ---- Runs of lines of one fixed shape, eight lines a step ------------------
//
// Lines of one shape and one length L follow each other at fixed places, so a
// run of them needs no search for line ends: four lines take 4L bytes, laid
// out alike in every group of four. Each 128-bit lane takes a group of four
// lines, read as windows of sixteen bytes at fixed places in the group; each
// byte's class is checked against the shape's pattern for its place, and
// fixed shuffles gather the digits of the four lines into the lanes that
// write_eight takes. In lines with 0x prefixes, each prefix's bytes are
// compared as they stand (the 0 exactly, the x in either case), since the
// classes do not single them out.

// Where each field's first digit lies, and the byte after B's digits, in
// F_HH_HH_HH and in the same with a 0x prefix on every field.
template <bool prefixed>
struct shape_places {
    static constexpr unsigned prefix = prefixed ? 2 : 0;
    static constexpr unsigned flag = prefix, r = 2 + 2 * prefix, g = 5 + 3 * prefix, b = 8 + 4 * prefix;
    static constexpr unsigned terminator = 10 + 4 * prefix;
};
static_assert(shape_places<true>::r == 6 && shape_places<true>::terminator == 18);  // "0x1 0xab 0xcd 0xef\n"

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

template <unsigned ends, bool prefixed>
struct fixed_lines {
    using s = shape_places<prefixed>;
    static constexpr bool has_prefixes = prefixed;
    static constexpr unsigned length = s::terminator + ends;
    static constexpr unsigned group = 4 * length;  // the input of one lane
    static constexpr unsigned windows = (group + 15) / 16;
    static constexpr unsigned window_at(unsigned w) { return w + 1 < windows ? 16 * w : group - 16; }
    static constexpr unsigned window_of(unsigned p) { return p / 16 < windows - 1 ? p / 16 : windows - 1; }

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
    static constexpr auto b_flag_digits = gather({int{s::b}, int{s::b} + 1, -1, int{s::flag}});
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
[[gnu::always_inline]] inline eight_lines read_eight(const char* q) {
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

inline bool all_fit(__m256i fit) {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(fit, _mm256_setzero_si256())) == 0;
}

// How many of the eight lines at q are of the shape, from the first: the
// place of the first byte out of its class. Once a run.
template <class L>
[[gnu::always_inline]] inline unsigned fitting_lines(const char* q) {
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


// Runs of lines of the shape, eight a step; returns the last line taken, or
// nullptr. Each step reads the next eight lines before it writes its own, so
// that the work of the two overlaps. At the end of a run it takes the lines
// of the shape that are left before the next line.
template <unsigned ends, bool prefixed, class Out>
inline const char* take_fixed_runs(const char*& p, const char* end, Out*& out, const Out* out_end) {
    using L = fixed_lines<ends, prefixed>;
    constexpr std::size_t in_step = 2 * L::group, out_step = 8 * per_line<Out>;
    const char* q = p;
    Out* o = out;
    const char* last = nullptr;
    const auto room = [end, out_end](const char* at, const Out* out_at) {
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
            write_eight(lines, o);
            q += in_step;
            o += out_step;
            last = q - L::length;
            if (!more) break;
            lines = next;
        }
        if (!more) break;
        // The lines at q do not all fit: the first of them may.
        if (const unsigned n = fitting_lines<L>(q)) {
            write_eight(lines, o);
            q += n * L::length;
            o += n * per_line<Out>;
            last = q - L::length;
        }
        break;
    }
    p = q;
    out = o;
    return last;
}

// Runs of commonest lines with this line end, four at a time, then two, and
// after the first four, eight at a time while they last; returns the last

// Whether the lines at q may start a run of lines of this shape: a separator
// after the flag's digit, and the newlines of the first two lines where the
// shape has them. A cheap test, before the step that tests every byte.
template <class L>
inline bool looks_like_run(const char* q) {
    return is_separator(q[L::s::r - L::s::prefix - 1]) && q[L::length - 1] == '\n' && q[2 * L::length - 1] == '\n';
}

// The packed record as the line of this shape at p leaves it.
template <bool prefixed>
inline std::uint32_t record_of_shape(const char* p) {
    using s = shape_places<prefixed>;
    const auto pair = [p](unsigned i) { return std::uint32_t{hex_value(p[i])} << 4 | hex_value(p[i + 1]); };
    return hex_value(p[s::flag]) | pair(s::r) << 8 | pair(s::g) << 16 | pair(s::b) << 24;
}

// The longest run step's input: two groups of four of the longest lines.
constexpr std::size_t run_step_input = 2 * fixed_lines<2, true>::group;

struct avx2_layer {
    static block_masks classify(const char* p) {
        block_masks m{};
        classify_half(p, 0, m);
        classify_half(p + 32, 32, m);
        return m;
    }
    static void values(const char* q, const block_lines& b, std::uint8_t* values) { block_values(q, b, values); }
    static void format(const std::uint32_t* records, std::size_t n, char* out) { format_records(records, n, out); }
    static bool may_start_run(const char* q, const char* end) {
        return static_cast<std::size_t>(end - q) >= run_step_input &&
               (newlines_at<fixed_lines<1, false>::length>(q) | newlines_at<fixed_lines<2, false>::length>(q) |
                newlines_at<fixed_lines<1, true>::length>(q) | newlines_at<fixed_lines<2, true>::length>(q));
    }
    // The shape of the lines at q, if they look like a run of one.
    template <unsigned ends, bool prefixed, class Out>
    static bool take(const char*& q, const char* end, Out*& o, const Out* out_end, std::uint32_t& record4) {
        if (!looks_like_run<fixed_lines<ends, prefixed>>(q)) return false;
        const char* const last = take_fixed_runs<ends, prefixed>(q, end, o, out_end);
        if (last) record4 = record_of_shape<prefixed>(last);
        return true;
    }
    // Out of line, as the block loop around it wants.
    template <class Out>
    [[gnu::noinline]] static void fixed_runs(const char*& q, const char* end, Out*& o, const Out* out_end,
                                             std::uint32_t& record4) {
        take<1, false>(q, end, o, out_end, record4) || take<2, false>(q, end, o, out_end, record4) ||
            take<1, true>(q, end, o, out_end, record4) || take<2, true>(q, end, o, out_end, record4);
    }
};

void run(const char*& p, const char* end, char*& out, char* out_end, entry_record& record) {
    convert_lines<avx2_layer>(p, end, out, out_end, record);
}

void records(const char*& p, const char* end, entry_record*& out, entry_record* out_end, entry_record& record) {
    read_entries<avx2_layer>(p, end, out, out_end, record);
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
bool has_avx2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
}
}  // namespace

const fast_path_entry avx2_path{fast_path::avx2,           "avx2", has_avx2, run, avx2_layer::classify, avx2_layer::format,
                                fixed_runs_alone<avx2_layer, char>, records, fixed_runs_alone<avx2_layer, entry_record>};

}  // namespace yuvconv

#endif  // YUVCONV_HAVE_X86
