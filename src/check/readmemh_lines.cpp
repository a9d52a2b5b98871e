// The $readmemh reading of stimulus lines: each line by its class table
// (kinds_of_line, the authority); runs of the commonest line, "f_hh_hh_hh",
// by a fixed-shape test, 32 at a time with AVX2 and 64 with AVX-512BW; any
// other lines 64 bytes at a time from bit masks over the block's bytes, all
// its whole lines at once. On two million lines of mixed spellings the
// blocks took this reading from 930 M instructions to 239 M (callgrind,
// AVX2); on canonical lines the wider runs took it from 45 M to 14 M.
#include "check/readmemh_lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define YUVCONV_CHECK_X86 1
#endif

#include "colour_list.h"
#include "check/target_region.h"

namespace yuvconv::check {

namespace {

// 1 where two bytes, the first in the low byte of a 16-bit index, are both
// hex digits: a component's two digits in one look-up. Made on first use in
// zeroed memory, of which only the rows of second bytes that are digits are
// written and read (a few pages), not built into the constants.
const std::uint8_t* hex_pairs() {
    static std::uint8_t table[1 << 16];
    static const bool made = [] {
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned b = 0; b < 256; ++b)
                if (hex_value(static_cast<char>(a)) != not_hex && hex_value(static_cast<char>(b)) != not_hex)
                    table[a | b << 8] = 1;
        return true;
    }();
    (void)made;
    return table;
}

inline unsigned pair_at(const char* p) {
    return static_cast<unsigned char>(p[0]) | unsigned{static_cast<unsigned char>(p[1])} << 8;
}

// The commonest line, "f_hh_hh_hh", whole before end: read as yuvconv reads it.
inline bool plain_line(const char* p, const char* end, const std::uint8_t* pairs) {
    return end - p >= 11 && p[10] == '\n' && p[1] == '_' && p[4] == '_' && p[7] == '_' &&
           hex_value(p[0]) != not_hex && (pairs[pair_at(p + 2)] & pairs[pair_at(p + 5)] & pairs[pair_at(p + 8)]);
}

// Runs of plain lines are tested 32 at a time, 352 bytes: eleven 32-byte
// vectors of fixed shapes, without a branch for each line. Each byte's class
// comes from two 16-entry look-ups on its nibbles (a class is a set of high
// nibbles times a set of low ones): 1 a decimal digit, 8 a letter a-f or
// A-F, 2 '_', 4 the newline; each place of the shape has the classes it
// takes.
// With AVX-512BW, 64 lines a step in eleven 64-byte vectors.
constexpr std::size_t plain_block = 352, wide_plain_block = 704;
struct plain_shape {
    alignas(64) std::array<char, wide_plain_block> classes;
    // The nibbles' classes, the same sixteen bytes in each 16-byte lane.
    alignas(64) std::array<char, 64> by_low, by_high;
};
constexpr plain_shape plain_shapes = [] {
    plain_shape t{};
    for (std::size_t j = 0; j < wide_plain_block; ++j) {
        const std::size_t k = j % 11;
        t.classes[j] = k == 10 ? 4 : k == 1 || k == 4 || k == 7 ? 2 : 1 | 8;
    }
    for (unsigned lane = 0; lane < 64; lane += 16) {
        char* const low = t.by_low.data() + lane;
        char* const high = t.by_high.data() + lane;
        for (unsigned n = 0; n <= 9; ++n) low[n] = 1;
        for (unsigned n = 1; n <= 6; ++n) low[n] |= 8;
        low[0xf] = 2;
        low[0xa] = 4;
        high[3] = 1;
        high[4] = high[6] = 8;
        high[5] = 2;
        high[0] = 4;
    }
    return t;
}();

// What each byte of a 64-byte block is, a bit a byte (bit i: byte i), for
// the classes that the reading of a line tells apart. White space is the
// scanner's (blank, tab, CR, VT, FF), the newline apart.
struct byte_masks {
    std::uint64_t white, under, hex, zero, x, sign, slash, newline;
};

byte_masks masks_one_by_one(const char* p) {
    byte_masks m{};
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        const std::uint64_t b = std::uint64_t{1} << i;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') m.white |= b;
        if (c == '_') m.under |= b;
        if (hex_value(static_cast<char>(c)) != not_hex) m.hex |= b;
        if (c == '0') m.zero |= b;
        if ((c | 0x20) == 'x') m.x |= b;
        if (c == '+' || c == '-') m.sign |= b;
        if (c == '/') m.slash |= b;
        if (c == '\n') m.newline |= b;
    }
    return m;
}

// The whole lines of a block: which kinds each has, as the line's newline
// in the kind's mask.
struct block_hits {
    std::uint64_t newlines;  // of the whole lines
    std::uint64_t hits[readmemh_kind_count];
};

// The kinds of every whole line of 64 bytes at once, the same as
// kinds_of_line gives for each. Every test looks at a byte and the few
// around it, as bits; the order of things within each line (its first stop,
// its fourth field) comes from additions whose carries run from each line's
// start and end at its newline at the latest, so that no line sees another.
#if defined(YUVCONV_CHECK_X86)
YUVCONV_TARGET_BEGIN("bmi2")
inline std::uint64_t deposit_bits(std::uint64_t bits, std::uint64_t mask) { return _pdep_u64(bits, mask); }
YUVCONV_TARGET_END
#endif

// The second to the fourth bits of x in each line (as masks), by pdep on
// each line's bits (no chain of additions), or by taking the first of each
// line three times. pdep only beside AVX-512: the processors that have AVX2
// but a pdep of hundreds of cycles (AMD's before Zen 3) have no AVX-512.
template <bool pdep>
__attribute__((always_inline)) inline void second_to_fourth(std::uint64_t x, std::uint64_t newlines,
                                                            std::uint64_t starts, std::uint64_t* e) {
    if constexpr (pdep) {
#if defined(YUVCONV_CHECK_X86)
        e[0] = e[1] = e[2] = 0;
        std::uint64_t done = 0;
        for (std::uint64_t left = newlines; left; left &= left - 1) {
            const std::uint64_t through = left ^ (left - 1);
            const std::uint64_t bits = x & through & ~done;
            e[0] |= deposit_bits(2, bits);
            e[1] |= deposit_bits(4, bits);
            e[2] |= deposit_bits(8, bits);
            done = through;
        }
#endif
    } else {
        const auto first_in_line = [&](std::uint64_t y) { return (~(y | newlines) + starts) & y; };
        x ^= first_in_line(x);
        e[0] = first_in_line(x);
        x ^= e[0];
        e[1] = first_in_line(x);
        x ^= e[1];
        e[2] = first_in_line(x);
    }
}

template <bool pdep = false>
__attribute__((always_inline)) inline block_hits read_block(const byte_masks& m) {
    block_hits h{};
    const std::uint64_t nl = m.newline;
    if (nl == 0) return h;
    h.newlines = nl & (~std::uint64_t{0} >> std::countl_zero(nl));
    const std::uint64_t body = ~nl, starts = nl << 1 | 1;
    // The newline of each line that holds a bit of x.
    const auto lines_with = [&](std::uint64_t x) { return (body + (x & body)) & nl; };
    // The first bit of x in each line.
    const auto first_in_line = [&](std::uint64_t x) { return (~(x | nl) + starts) & x; };
    // From the bit of x in each line (one at most) to the line's end.
    const auto onwards = [&](std::uint64_t x) { return (body ^ (body + (x & body))) & body; };

    const std::uint64_t gap = m.white | nl;  // between words
    const std::uint64_t words = ~gap & (gap << 1 | 1);
    const std::uint64_t comment_word = words & m.slash & m.slash >> 1;  // "//": a comment to $readmemh
    // A field is its digits after an optional 0x; a digit right after an x
    // goes on the field of a prefix (after any other x the scan has ended).
    const std::uint64_t d = m.hex;
    const std::uint64_t field_start = d & ~(d << 1) & ~(m.x << 1);
    const std::uint64_t prefix_x = m.x & (m.zero & field_start) << 1;
    const std::uint64_t field = d | prefix_x;
    const std::uint64_t ends = field & ~(field >> 1);
    const std::uint64_t signs = m.sign & d >> 1;  // a sign that begins a number
    // The scan of a line ends at its first byte of none of those classes.
    const std::uint64_t going_on = gap | m.under | field | signs;
    const std::uint64_t stop_or_newline = ~going_on | nl;
    const std::uint64_t not_stop = ~stop_or_newline;
    const std::uint64_t reached = not_stop + starts;
    const std::uint64_t first_stop = reached & stop_or_newline;  // the newline where none
    const std::uint64_t before_stop = (reached ^ not_stop) & not_stop;
    const std::uint64_t through_stop = before_stop | first_stop;
    // The fields that end before it, and the second to the fourth of them.
    std::uint64_t second_third_fourth[3];
    second_to_fourth<pdep>(ends & before_stop, h.newlines, starts, second_third_fourth);
    const std::uint64_t e2 = second_third_fourth[0], e3 = second_third_fourth[1], e4 = second_third_fourth[2];
    const std::uint64_t after_fourth = onwards(e4 << 1);
    // After a fourth field, the first byte that is neither white space nor
    // an underscore ends the scan with text left over.
    const std::uint64_t x4 = first_in_line(~(gap | m.under | comment_word) & after_fourth & through_stop);
    const std::uint64_t before_end = before_stop & ~onwards(x4);
    const std::uint64_t word_starts = words & ~comment_word;
    const std::uint64_t later_words = word_starts ^ first_in_line(word_starts);
    const std::uint64_t two_digits = d & d << 1 & ~(d << 2);

    const std::uint64_t comment_lines = lines_with(starts & m.slash) & h.newlines;
    const std::uint64_t data = h.newlines & ~comment_lines;
    const std::uint64_t more_words = lines_with(later_words & ~after_fourth & through_stop) & data;
    h.hits[readmemh_words] = more_words;
    h.hits[readmemh_prefix] = lines_with(prefix_x >> 1 & before_end) & data;
    h.hits[readmemh_sign] = lines_with(signs & before_end) & data;
    h.hits[readmemh_kept] = data & ~lines_with(e4);
    h.hits[readmemh_width] = lines_with((e2 | e3 | e4) & ~two_digits) & data & ~more_words;
    h.hits[readmemh_extra] = lines_with(x4) & data;
    h.hits[readmemh_comment] = lines_with(starts & m.slash & ~(m.slash >> 1)) & comment_lines;
    return h;
}

// Reads the lines of the blocks from p on into the tally (and their starts,
// as offsets from base), while a block holds a whole line and does not begin
// with a plain line; returns where it stopped.
template <byte_masks (*masks)(const char*), bool pdep>
__attribute__((always_inline)) inline const char* read_blocks(const char* p, const char* end, const char* base, line_starts& s,
                               readmemh_tally& t, const std::uint8_t* pairs) {
    // The counts in registers, and one branch for a kind seen first.
    std::uint64_t counts[readmemh_kind_count];
    for (unsigned k = 0; k < readmemh_kind_count; ++k) counts[k] = t.counts[k].count;
    std::uint64_t line = t.line;
    while (end - p >= 64 && !plain_line(p, end, pairs)) {
        const block_hits h = read_block<pdep>(masks(p));
        if (h.newlines == 0) break;
        const auto offset = static_cast<std::uint32_t>(p - base);
        unsigned first = 0;
        if (s.room - s.count >= 64) {
            for (std::uint64_t left = h.newlines; left; left &= left - 1) {
                s.at[s.count++] = offset + first;
                first = static_cast<unsigned>(std::countr_zero(left)) + 1;
            }
        } else {
            for (std::uint64_t left = h.newlines; left; left &= left - 1) {
                if (s.count < s.room) s.at[s.count++] = offset + first;
                first = static_cast<unsigned>(std::countr_zero(left)) + 1;
            }
        }
        unsigned present = 0;
        for (unsigned k = 0; k < readmemh_kind_count; ++k) {
            counts[k] += static_cast<unsigned>(std::popcount(h.hits[k]));
            present |= unsigned{h.hits[k] != 0} << k;
        }
        if (present & ~t.seen) [[unlikely]] {
            for (unsigned fresh = present & ~t.seen; fresh; fresh &= fresh - 1) {
                const std::uint64_t hit = h.hits[std::countr_zero(fresh)];
                t.counts[std::countr_zero(fresh)].first_line =
                    line + static_cast<unsigned>(std::popcount(h.newlines & ((hit & (0 - hit)) - 1)));
            }
            t.seen |= present;
        }
        line += static_cast<unsigned>(std::popcount(h.newlines));
        // Past the last newline, straight from the mask: the next block
        // need not wait for the starts.
        p += 64 - std::countl_zero(h.newlines);
    }
    for (unsigned k = 0; k < readmemh_kind_count; ++k) t.counts[k].count = counts[k];
    t.in_blocks += line - t.line;
    t.line = line;
    return p;
}

#if defined(YUVCONV_CHECK_X86)
bool have_avx2() {
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    return have;
}

YUVCONV_TARGET_BEGIN("avx2,bmi,bmi2,popcnt")
inline __m256i bytes_equal(__m256i w, char c) { return _mm256_cmpeq_epi8(w, _mm256_set1_epi8(c)); }

// Unsigned w - from <= span: the bytes of a range.
inline __m256i bytes_within(__m256i w, char from, char span) {
    const __m256i t = _mm256_sub_epi8(w, _mm256_set1_epi8(from));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(span)), t);
}

inline byte_masks masks_avx2(const char* p) {
    byte_masks m{};
    for (unsigned half = 0; half < 2; ++half) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
        const __m256i l = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
        const auto put = [half](std::uint64_t& mask, __m256i bytes) {
            mask |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes))} << (32 * half);
        };
        const __m256i newline = bytes_equal(v, '\n');
        put(m.newline, newline);
        // Tab to CR, less the newline among them, and the blank.
        put(m.white, _mm256_or_si256(bytes_equal(v, ' '), _mm256_andnot_si256(newline, bytes_within(v, '\t', 4))));
        put(m.under, bytes_equal(v, '_'));
        put(m.hex, _mm256_or_si256(bytes_within(v, '0', 9), bytes_within(l, 'a', 5)));
        put(m.zero, bytes_equal(v, '0'));
        put(m.x, bytes_equal(l, 'x'));
        put(m.sign, _mm256_or_si256(bytes_equal(v, '+'), bytes_equal(v, '-')));
        put(m.slash, bytes_equal(v, '/'));
    }
    return m;
}

bool plain_block_avx2(const char* p) {
    const __m256i low_nibble = _mm256_set1_epi8(0x0f);
    const __m256i by_low = _mm256_load_si256(reinterpret_cast<const __m256i*>(plain_shapes.by_low.data()));
    const __m256i by_high = _mm256_load_si256(reinterpret_cast<const __m256i*>(plain_shapes.by_high.data()));
    __m256i bad = _mm256_setzero_si256();
    for (std::size_t i = 0; i < plain_block / 32; ++i) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
        const __m256i classes =
            _mm256_and_si256(_mm256_shuffle_epi8(by_low, _mm256_and_si256(w, low_nibble)),
                             _mm256_shuffle_epi8(by_high, _mm256_and_si256(_mm256_srli_epi16(w, 4), low_nibble)));
        const __m256i wanted = _mm256_load_si256(reinterpret_cast<const __m256i*>(plain_shapes.classes.data() + 32 * i));
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(_mm256_and_si256(classes, wanted), _mm256_setzero_si256()));
        // A plain line among others (as in a list of mixed spellings)
        // costs one vector, not eleven.
        if (i == 0 && !_mm256_testz_si256(bad, bad)) return false;
    }
    return _mm256_testz_si256(bad, bad);
}

// The offsets of `lines` lines of 11 bytes (a multiple of eight) from
// `offset` on.
void plain_starts_avx2(std::uint32_t* at, std::uint32_t offset, std::size_t lines) {
    __m256i o = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(offset)),
                                 _mm256_setr_epi32(0, 11, 22, 33, 44, 55, 66, 77));
    for (std::size_t k = 0; k < lines / 8; ++k) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 8 * k), o);
        o = _mm256_add_epi32(o, _mm256_set1_epi32(88));
    }
}

const char* read_blocks_avx2(const char* p, const char* end, const char* base, line_starts& s, readmemh_tally& t,
                             const std::uint8_t* pairs) {
    return read_blocks<masks_avx2, false>(p, end, base, s, t, pairs);
}

block_hits block_hits_avx2(const char* p) { return read_block<false>(masks_avx2(p)); }
byte_masks masks_avx2_alone(const char* p) { return masks_avx2(p); }

YUVCONV_TARGET_END

// With AVX-512BW each mask of the block is one comparison: a fifth of the
// instructions of the AVX2 masks.
bool have_avx512() {
    static const bool have = have_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return have;
}

YUVCONV_TARGET_BEGIN("avx512f,avx512bw,bmi,bmi2,popcnt")

inline byte_masks masks_avx512(const char* p) {
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i l = _mm512_or_si512(v, _mm512_set1_epi8(0x20));
    const auto equal = [](__m512i w, char c) { return _mm512_cmpeq_epi8_mask(w, _mm512_set1_epi8(c)); };
    // Unsigned w - from <= span: the bytes of a range.
    const auto within = [](__m512i w, char from, char span) {
        return _mm512_cmple_epu8_mask(_mm512_sub_epi8(w, _mm512_set1_epi8(from)), _mm512_set1_epi8(span));
    };
    byte_masks m;
    m.newline = equal(v, '\n');
    m.white = (equal(v, ' ') | within(v, '\t', 4)) & ~m.newline;  // tab to CR, less the newline
    m.under = equal(v, '_');
    m.hex = within(v, '0', 9) | within(l, 'a', 5);
    m.zero = equal(v, '0');
    m.x = equal(l, 'x');
    m.sign = equal(v, '+') | equal(v, '-');
    m.slash = equal(v, '/');
    return m;
}

bool plain_block_avx512(const char* p) {
    const __m512i low_nibble = _mm512_set1_epi8(0x0f);
    const __m512i by_low = _mm512_load_si512(plain_shapes.by_low.data());
    const __m512i by_high = _mm512_load_si512(plain_shapes.by_high.data());
    std::uint64_t bad = 0;
    for (std::size_t i = 0; i < wide_plain_block / 64; ++i) {
        const __m512i w = _mm512_loadu_si512(p + 64 * i);
        const __m512i classes =
            _mm512_and_si512(_mm512_shuffle_epi8(by_low, _mm512_and_si512(w, low_nibble)),
                             _mm512_shuffle_epi8(by_high, _mm512_and_si512(_mm512_srli_epi16(w, 4), low_nibble)));
        bad |= _mm512_testn_epi8_mask(classes, _mm512_load_si512(plain_shapes.classes.data() + 64 * i));
        if (i == 0 && bad != 0) return false;
    }
    return bad == 0;
}

const char* read_blocks_avx512(const char* p, const char* end, const char* base, line_starts& s, readmemh_tally& t,
                               const std::uint8_t* pairs) {
    return read_blocks<masks_avx512, true>(p, end, base, s, t, pairs);
}

block_hits block_hits_avx512(const char* p) { return read_block<true>(masks_avx512(p)); }
byte_masks masks_avx512_alone(const char* p) { return masks_avx512(p); }

YUVCONV_TARGET_END
#endif

block_hits block_hits_of(const char* p) {
#if defined(YUVCONV_CHECK_X86)
    if (have_avx512()) return block_hits_avx512(p);
    if (have_avx2()) return block_hits_avx2(p);
#endif
    return read_block(masks_one_by_one(p));
}

// What each byte is to the reading of a line: one look-up, then a switch.
enum line_class : std::uint8_t { white_class, slash_class, under_class, sign_class, zero_class, hex_class,
                                 other_class };
constexpr std::array<std::uint8_t, 256> line_classes = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = hex_value(static_cast<char>(c)) != not_hex ? hex_class : other_class;
    for (unsigned char c : {' ', '\t', '\r', '\v', '\f'}) t[c] = white_class;
    t['/'] = slash_class;
    t['_'] = under_class;
    t['+'] = t['-'] = sign_class;
    t['0'] = zero_class;
    return t;
}();

}  // namespace

unsigned readmemh_lines::kinds_of_line(const char* line, std::size_t n) {
    constexpr auto bit = [](readmemh_kind k) { return 1u << k; };
    if (n > 0 && line[0] == '/') return n >= 2 && line[1] == '/' ? 0 : bit(readmemh_comment);
    unsigned kinds = 0;
    unsigned fields = 0, words = 0;
    unsigned digits = 0;  // of the field in progress
    bool in_field = false, in_word = false;
    const auto end_field = [&] {
        if (!in_field) return;
        in_field = false;
        ++fields;
        if (fields >= 2 && fields <= 4 && digits != 2) kinds |= bit(readmemh_width);
        digits = 0;
    };
    const auto klass = [&](std::size_t i) { return line_classes[static_cast<unsigned char>(line[i])]; };
    std::size_t i = 0;
    for (; i < n; ++i) {
        const std::uint8_t k = klass(i);
        if (k == white_class) {
            end_field();
            in_word = false;
            continue;
        }
        if (!in_word) {
            if (k == slash_class && i + 1 < n && line[i + 1] == '/') break;  // a comment to $readmemh
            in_word = true;
            if (++words > 1 && fields < 4) kinds |= bit(readmemh_words);
        }
        if (k == under_class) {
            end_field();
            continue;
        }
        if (fields >= 4) {
            kinds |= bit(readmemh_extra);
            break;
        }
        if (k == hex_class || (k == zero_class && (in_field || i + 1 == n || (line[i + 1] | 0x20) != 'x'))) {
            in_field = true;
            ++digits;
            continue;
        }
        if (k == zero_class) {  // "0x" at a field's start; alone it reads 0 to yuvconv
            kinds |= bit(readmemh_prefix);
            ++i;
            in_field = true;
            continue;
        }
        if (k == sign_class) {
            // A sign ends the field before it, and begins a number where a
            // digit follows: the scan reads "12+34" as two fields.
            end_field();
            if (i + 1 < n && hex_value(line[i + 1]) != not_hex) {
                if (fields >= 4) {
                    kinds |= bit(readmemh_extra);
                    break;
                }
                kinds |= bit(readmemh_sign);
                continue;
            }
            kinds |= fields < 4 ? bit(readmemh_kept) : bit(readmemh_extra);  // it ends the scan
            break;
        }
        // Not a number: yuvconv's scan ends here.
        end_field();
        kinds |= fields < 4 ? bit(readmemh_kept) : bit(readmemh_extra);
        break;
    }
    end_field();
    if (fields < 4) kinds |= bit(readmemh_kept);
    // Four words of one field each are the four fields: the widths do not
    // matter there, the words do.
    if (kinds & bit(readmemh_words)) kinds &= ~bit(readmemh_width);
    return kinds;
}

readmemh_lines::readmemh_lines(bool blocks) : blocks_(blocks) {}

std::size_t readmemh_lines::plain_block_size() {
#if defined(YUVCONV_CHECK_X86)
    if (have_avx512()) return wide_plain_block;
    if (have_avx2()) return plain_block;
#endif
    return 0;
}

namespace {

// Whether the plain_block_size() bytes at p are plain lines.
bool plain_block_at(const char* p) {
#if defined(YUVCONV_CHECK_X86)
    return have_avx512() ? plain_block_avx512(p) : plain_block_avx2(p);
#else
    (void)p;
    return false;
#endif
}

}  // namespace

std::size_t readmemh_lines::plain_blocks(const char* p, const char* end) {
    const char* const from = p;
    const std::size_t step = plain_block_size();
    while (step != 0 && end - p >= static_cast<std::ptrdiff_t>(step) && plain_block_at(p)) p += step;
    return static_cast<std::size_t>(p - from);
}

bool readmemh_lines::block_masks_agree(const char* block) {
    const byte_masks want = masks_one_by_one(block);
    const auto same = [&](const byte_masks& m) {
        return m.white == want.white && m.under == want.under && m.hex == want.hex && m.zero == want.zero &&
               m.x == want.x && m.sign == want.sign && m.slash == want.slash && m.newline == want.newline;
    };
    bool agree = true;
#if defined(YUVCONV_CHECK_X86)
    if (have_avx2()) agree &= same(masks_avx2_alone(block));
    if (have_avx512()) agree &= same(masks_avx512_alone(block));
#endif
    return agree && same(want);
}

bool readmemh_lines::block_kinds_agree(const char* block) {
    const block_hits want = read_block<false>(masks_one_by_one(block));
    [[maybe_unused]] const auto same = [&](const block_hits& h) {
        return h.newlines == want.newlines && std::equal(h.hits, h.hits + readmemh_kind_count, want.hits);
    };
    bool agree = true;
#if defined(YUVCONV_CHECK_X86)
    if (have_avx2()) agree &= same(block_hits_avx2(block));
    if (have_avx512()) agree &= same(block_hits_avx512(block));
#endif
    return agree;
}

bool readmemh_lines::plain_steps_agree(const char* p) {
    static_assert(wide_plain_block == 2 * plain_block);
#if defined(YUVCONV_CHECK_X86)
    if (have_avx512()) return plain_block_avx512(p) == (plain_block_avx2(p) && plain_block_avx2(p + plain_block));
#endif
    (void)p;
    return true;
}

std::size_t readmemh_lines::block_kinds(const char* block, unsigned* kinds, std::uint32_t* starts,
                                        std::size_t& lines) {
    const block_hits h = block_hits_of(block);
    std::size_t n = 0;
    unsigned first = 0;
    for (std::uint64_t left = h.newlines; left; left &= left - 1) {
        const std::uint64_t newline = left & (0 - left);
        starts[n] = first;
        kinds[n] = 0;
        for (unsigned k = 0; k < readmemh_kind_count; ++k) kinds[n] |= (h.hits[k] & newline) != 0 ? 1u << k : 0;
        ++n;
        first = static_cast<unsigned>(std::countr_zero(left)) + 1;
    }
    lines = n;
    return first;
}

void readmemh_lines::take_line(const char* p, std::size_t n) {
    unsigned kinds = kinds_of_line(p, n);
    if (carry_overflow_ && n > 0 && p[0] != '/') {
        // Judged by its start: its fields may go on past it.
        kinds &= 1u << readmemh_words | 1u << readmemh_prefix | 1u << readmemh_sign;
    }
    carry_overflow_ = false;
    tally_.note(kinds);
}

void readmemh_lines::add(const char* p, const char* const end, line_starts* starts) {
    const char* const base = p;
    line_starts none;
    line_starts& s = starts ? *starts : none;
    s.count = 0;
    if (carried_ > 0 || carry_overflow_) {
        const char* const nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* const stop = nl ? nl : end;
        const std::size_t room = carry_size - carried_;
        const std::size_t n = static_cast<std::size_t>(stop - p);
        std::memcpy(carry_ + carried_, p, n < room ? n : room);
        carried_ += n < room ? n : room;
        if (n > room) carry_overflow_ = true;
        if (!nl) return;
        take_line(carry_, carried_);
        carried_ = 0;
        p = nl + 1;
    }
    s.first_line = tally_.line;
    const auto start_at = [&](const char* at) {
        if (s.count < s.room) s.at[s.count++] = static_cast<std::uint32_t>(at - base);
    };
    const std::uint8_t* const pairs = hex_pairs();
    const std::size_t wide = plain_block_size();
    while (p != end) {
        if (blocks_) {
            // Runs of the commonest line: whole vectors of them, then the
            // plain lines before a line of another kind.
            while (plain_line(p, end, pairs)) {
                const std::size_t wide_lines = wide / 11;
                while (wide != 0 && end - p >= static_cast<std::ptrdiff_t>(wide) && plain_block_at(p)) {
#if defined(YUVCONV_CHECK_X86)
                    if (s.room - s.count >= wide_lines) {
                        plain_starts_avx2(s.at + s.count, static_cast<std::uint32_t>(p - base), wide_lines);
                        s.count += wide_lines;
                    } else
#endif
                    {
                        for (std::size_t k = 0; k < wide_lines; ++k) start_at(p + 11 * k);
                    }
                    tally_.line += wide_lines;
                    tally_.in_blocks += wide_lines;
                    p += wide;
                }
                for (std::size_t k = 0; k < 32 && plain_line(p, end, pairs); ++k, p += 11) {
                    start_at(p);
                    ++tally_.line;
                    ++tally_.in_blocks;
                }
            }
            // Lines of any other kind, a block at a time, until a plain line
            // or a line longer than what is left of the block.
#if defined(YUVCONV_CHECK_X86)
            if (have_avx512())
                p = read_blocks_avx512(p, end, base, s, tally_, pairs);
            else if (have_avx2())
                p = read_blocks_avx2(p, end, base, s, tally_, pairs);
            else
#endif
                p = read_blocks<masks_one_by_one, false>(p, end, base, s, tally_, pairs);
            if (p == end) break;
            if (plain_line(p, end, pairs)) continue;
        }
        start_at(p);
        const char* const nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!nl) {
            const std::size_t n = static_cast<std::size_t>(end - p);
            carried_ = n < carry_size ? n : carry_size;
            std::memcpy(carry_, p, carried_);
            carry_overflow_ = n > carry_size;
            return;
        }
        take_line(p, static_cast<std::size_t>(nl - p));
        p = nl + 1;
    }
}

void readmemh_lines::finish() {
    if (carried_ > 0 || carry_overflow_) take_line(carry_, carried_);
    carried_ = 0;
}

const char* readmemh_lines::description(readmemh_kind k) {
    switch (k) {
    case readmemh_words: return "white space between fields, which $readmemh reads as a word each";
    case readmemh_prefix: return "a 0x prefix, which $readmemh refuses";
    case readmemh_sign: return "a sign, which $readmemh refuses";
    case readmemh_kept:
        return "fewer than four numbers, where yuvconv keeps the values of the line before and "
               "$readmemh does not";
    case readmemh_width: return "a component of other than two digits, which $readmemh runs into its neighbours";
    case readmemh_extra: return "more than four fields or text after them, which $readmemh reads on";
    case readmemh_comment: return "a '/' comment that does not begin with //, which $readmemh refuses";
    case readmemh_kind_count: break;
    }
    return "";
}

}  // namespace yuvconv::check
