// The $readmemh reading of stimulus lines: each line by its class table
// (kinds_of_line, the authority); runs of the commonest line, "f_hh_hh_hh",
// by a fixed-shape test, 32 of them at a time with AVX2 (16 with SSE2); any
// other lines 64 bytes at a time, from bit masks over the block's bytes
// (block_kinds), without a branch on a byte. On two million lines of mixed
// spellings the blocks took this reading from 930 M instructions to 150 M
// (callgrind); on canonical lines the wider runs from 45 M to 12 M.
#include "check/readmemh_lines.h"

#include <array>
#include <bit>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define YUVCONV_CHECK_X86 1
#endif

#include "colour_list.h"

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
// vectors of fixed shapes, in each the bytes that must be '_' or the newline
// (the rest must be hex digits), without a branch for each line.
constexpr std::size_t plain_block = 352;
constexpr std::size_t plain_block_lines = plain_block / 11;
struct plain_shape {
    alignas(32) std::array<std::array<char, 32>, plain_block / 32> fixed, hex;
};
constexpr plain_shape plain_shapes = [] {
    plain_shape t{};
    for (std::size_t j = 0; j < plain_block; ++j) {
        const std::size_t k = j % 11;
        const bool fixed = k == 1 || k == 4 || k == 7 || k == 10;
        t.fixed[j / 32][j % 32] = fixed ? (k == 10 ? '\n' : '_') : '\0';
        t.hex[j / 32][j % 32] = fixed ? '\0' : static_cast<char>(-1);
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

#if defined(YUVCONV_CHECK_X86)
bool have_avx2() {
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
    return have;
}

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

inline __m256i bytes_equal(__m256i w, char c) { return _mm256_cmpeq_epi8(w, _mm256_set1_epi8(c)); }

// Unsigned w - from <= span: the bytes of a range.
inline __m256i bytes_within(__m256i w, char from, char span) {
    const __m256i t = _mm256_sub_epi8(w, _mm256_set1_epi8(from));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(span)), t);
}

byte_masks masks_avx2(const char* p) {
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
    const __m256i case_bit = _mm256_set1_epi8(0x20);
    const __m256i zero_digit = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
    const __m256i letter_a = _mm256_set1_epi8('a'), five = _mm256_set1_epi8(5);
    __m256i all = _mm256_set1_epi8(-1);
    for (std::size_t i = 0; i < plain_block / 32; ++i) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
        const __m256i d = _mm256_sub_epi8(w, zero_digit);
        const __m256i a = _mm256_sub_epi8(_mm256_or_si256(w, case_bit), letter_a);
        const __m256i hex = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d),
                                            _mm256_cmpeq_epi8(_mm256_min_epu8(a, five), a));
        const __m256i hex_at = _mm256_load_si256(reinterpret_cast<const __m256i*>(plain_shapes.hex[i].data()));
        const __m256i fixed = _mm256_load_si256(reinterpret_cast<const __m256i*>(plain_shapes.fixed[i].data()));
        // A hex position holds a digit; any other holds its fixed byte.
        all = _mm256_and_si256(all, _mm256_blendv_epi8(_mm256_cmpeq_epi8(w, fixed), hex, hex_at));
        // A plain line among others (as in a list of mixed spellings)
        // costs one vector, not eleven.
        if (i == 0 && _mm256_movemask_epi8(all) != -1) return false;
    }
    return _mm256_movemask_epi8(all) == -1;
}

// The offsets of 32 lines of 11 bytes from `offset` on.
void plain_starts_avx2(std::uint32_t* at, std::uint32_t offset) {
    __m256i o = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(offset)),
                                 _mm256_setr_epi32(0, 11, 22, 33, 44, 55, 66, 77));
    for (unsigned k = 0; k < plain_block_lines / 8; ++k) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + 8 * k), o);
        o = _mm256_add_epi32(o, _mm256_set1_epi32(88));
    }
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

byte_masks masks_of(const char* p) {
#if defined(YUVCONV_CHECK_X86)
    if (have_avx2()) return masks_avx2(p);
#endif
    return masks_one_by_one(p);
}

// The lines of 64 bytes all at once: every test looks at a byte and the few
// before or after it, as bits; the order of things within a line (the first
// stop of the scan, the fourth field) is found by the lowest bits of the
// line's masks. The same kinds as kinds_of_line for every whole line that
// the block holds, which must begin at its first byte.
struct block_reading {
    std::uint64_t newlines;  // the newline of each whole line
    std::uint64_t slash, comment_pair;  // '/', and "//" at a line's start
    std::uint64_t word_starts;          // words, less a "//" that begins one
    std::uint64_t stops;                // bytes where the scan of a line ends
    std::uint64_t field_ends;           // the last byte of each field
    std::uint64_t two_digits;           // the same, of two digits exactly
    std::uint64_t beyond_four;          // bytes that end the scan after a fourth field
    std::uint64_t prefix_zeros, signs;  // the 0 of each 0x prefix; each sign before a digit
};

inline block_reading read_block(const byte_masks& m) {
    block_reading b;
    const std::uint64_t last = m.newline ? std::uint64_t{1} << (63 - std::countl_zero(m.newline)) : 0;
    b.newlines = m.newline & (last | (last - 1));
    const std::uint64_t gap = m.white | m.newline;  // between words
    const std::uint64_t words = ~gap & (gap << 1 | 1);
    const std::uint64_t comment_pair = m.slash & m.slash >> 1;
    const std::uint64_t comment_word = words & comment_pair;  // a comment to $readmemh
    b.slash = m.slash;
    b.comment_pair = comment_pair;
    b.word_starts = words & ~comment_word;
    // A field is its digits after an optional 0x; a digit right after an x
    // goes on the field of a prefix (after any other x the scan has ended).
    const std::uint64_t d = m.hex;
    const std::uint64_t field_start = d & ~(d << 1) & ~(m.x << 1);
    const std::uint64_t prefix_x = m.x & (m.zero & field_start) << 1;
    const std::uint64_t field = d | prefix_x;
    b.field_ends = field & ~(field >> 1);
    b.two_digits = d & d << 1 & ~(d << 2);
    b.prefix_zeros = prefix_x >> 1;
    b.signs = m.sign & d >> 1;
    // Anything but white space, underscores, field bytes and signs that
    // begin a number: the scan goes no further.
    b.stops = ~(gap | m.under | field | b.signs);
    b.beyond_four = ~(gap | m.under) & ~comment_word;
    return b;
}

// The kinds of the line whose bytes (its newline left out) are `line`,
// starting at bit `start`.
inline unsigned line_kinds(const block_reading& b, std::uint64_t line, std::uint64_t start) {
    constexpr auto bit = [](readmemh_kind k) { return 1u << k; };
    if (b.slash & start) return b.comment_pair & start ? 0 : bit(readmemh_comment);
    const std::uint64_t s = b.stops & line;
    const std::uint64_t first_stop = s & (0 - s);  // 0: none
    const std::uint64_t ends = b.field_ends & line & (first_stop - 1);
    const std::uint64_t second = ends & (ends - 1), third = second & (second - 1), fourth = third & (third - 1);
    const std::uint64_t e4 = fourth & (0 - fourth);  // the fourth field's last byte, or 0
    // After a fourth field, the first byte that is neither white space nor
    // an underscore ends the scan with text left over.
    const std::uint64_t after = b.beyond_four & line & ~((e4 << 1) - 1) & (e4 != 0 ? ~std::uint64_t{0} : 0);
    const std::uint64_t x4 = after & (0 - after);
    const bool extra = x4 != 0 && (first_stop == 0 || x4 <= first_stop);
    const std::uint64_t stop = extra ? x4 : first_stop;
    const std::uint64_t before_stop = stop - 1, through_stop = before_stop | stop;
    const std::uint64_t through_fourth = (e4 - 1) | e4;
    const std::uint64_t ws = b.word_starts & line;
    const bool words = (ws & (ws - 1) & through_stop & through_fourth) != 0;
    unsigned kinds = 0;
    kinds |= words ? bit(readmemh_words) : 0;
    kinds |= (b.prefix_zeros & line & before_stop) != 0 ? bit(readmemh_prefix) : 0;
    kinds |= (b.signs & line & before_stop) != 0 ? bit(readmemh_sign) : 0;
    kinds |= e4 == 0 ? bit(readmemh_kept) : 0;
    kinds |= !words && (second & through_fourth & ~b.two_digits) != 0 ? bit(readmemh_width) : 0;
    kinds |= extra ? bit(readmemh_extra) : 0;
    return kinds;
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
    if (have_avx2()) return plain_block;
#endif
    return 0;
}

std::size_t readmemh_lines::plain_blocks(const char* p, const char* end) {
    const char* const from = p;
#if defined(YUVCONV_CHECK_X86)
    if (have_avx2())
        while (end - p >= static_cast<std::ptrdiff_t>(plain_block) && plain_block_avx2(p)) p += plain_block;
#else
    (void)end;
#endif
    return static_cast<std::size_t>(p - from);
}

std::size_t readmemh_lines::block_kinds(const char* block, unsigned* kinds, std::uint32_t* starts,
                                        std::size_t& lines) {
    const block_reading b = read_block(masks_of(block));
    std::size_t n = 0;
    std::uint64_t done = 0;  // the bytes of the lines before
    for (std::uint64_t left = b.newlines; left; left &= left - 1) {
        const std::uint64_t through = left ^ (left - 1);
        const std::uint64_t start = done + 1;
        starts[n] = static_cast<std::uint32_t>(std::countr_zero(start));
        kinds[n++] = line_kinds(b, through & ~done & ~(left & (0 - left)), start);
        done = through;
    }
    lines = n;
    return static_cast<std::size_t>(std::popcount(done));
}

void readmemh_lines::first_of(unsigned kinds) {
    for (unsigned fresh = kinds & ~seen_; fresh; fresh &= fresh - 1) first_line_[std::countr_zero(fresh)] = line_;
    seen_ |= kinds;
}

readmemh_count readmemh_lines::of(readmemh_kind k) const {
    readmemh_count c;
    for (unsigned kinds = 0; kinds < std::size(combinations_); ++kinds)
        if (kinds >> k & 1) c.count += combinations_[kinds];
    if (c.count) c.first_line = first_line_[k];
    return c;
}

void readmemh_lines::take_line(const char* p, std::size_t n) {
    unsigned kinds = kinds_of_line(p, n);
    if (carry_overflow_ && n > 0 && p[0] != '/') {
        // Judged by its start: its fields may go on past it.
        kinds &= 1u << readmemh_words | 1u << readmemh_prefix | 1u << readmemh_sign;
    }
    carry_overflow_ = false;
    note(kinds);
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
    s.first_line = line_;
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
#if defined(YUVCONV_CHECK_X86)
                while (wide != 0 && end - p >= static_cast<std::ptrdiff_t>(wide) && plain_block_avx2(p)) {
                    if (s.room - s.count >= plain_block_lines) {
                        plain_starts_avx2(s.at + s.count, static_cast<std::uint32_t>(p - base));
                        s.count += plain_block_lines;
                    } else {
                        for (std::size_t k = 0; k < plain_block_lines; ++k) start_at(p + 11 * k);
                    }
                    combinations_[0] += plain_block_lines;
                    line_ += plain_block_lines;
                    in_blocks_ += plain_block_lines;
                    p += plain_block;
                }
#else
                (void)wide;
#endif
                for (std::size_t k = 0; k < 32 && plain_line(p, end, pairs); ++k, p += 11) {
                    start_at(p);
                    note(0);
                    ++in_blocks_;
                }
            }
            // Lines of any other kind, a block at a time, until a plain line
            // or a line longer than what is left of the block.
            while (end - p >= 64 && !plain_line(p, end, pairs)) {
                unsigned kinds[64];
                std::uint32_t at[64];
                std::size_t n;
                const std::size_t taken = block_kinds(p, kinds, at, n);
                if (n == 0) break;
                for (std::size_t i = 0; i < n; ++i) {
                    start_at(p + at[i]);
                    note(kinds[i]);
                }
                in_blocks_ += n;
                p += taken;
            }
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

bool readmemh_lines::any() const { return seen_ != 0; }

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
