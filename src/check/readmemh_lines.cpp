// The $readmemh reading of stimulus lines: each line by its class table
// (kinds_of_line, the authority), runs of the commonest line, "f_hh_hh_hh",
// by a fixed-shape test, sixteen of them at a time with SSE2 where it is
// there. The blocks took this reading from 68.1 M to 44.9 M instructions on
// two million canonical lines (callgrind; 34 to 22 a line).
#include "check/readmemh_lines.h"

#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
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

#if defined(__SSE2__)
// Sixteen plain lines, 176 bytes, are eleven 16-byte vectors of fixed
// shapes: in each, the bytes that must be '_' or the newline (the rest must
// be hex digits). Tested a vector at a time, without a branch for each line.
constexpr std::size_t plain_block = 176;
constexpr std::size_t plain_block_lines = plain_block / 11;
struct plain_shape {
    alignas(16) std::array<std::array<char, 16>, plain_block / 16> fixed, hex;
};
constexpr plain_shape plain_shapes = [] {
    plain_shape t{};
    for (std::size_t j = 0; j < plain_block; ++j) {
        const std::size_t k = j % 11;
        const bool fixed = k == 1 || k == 4 || k == 7 || k == 10;
        t.fixed[j / 16][j % 16] = fixed ? (k == 10 ? '\n' : '_') : '\0';
        t.hex[j / 16][j % 16] = fixed ? '\0' : static_cast<char>(-1);
    }
    return t;
}();

// Whether the plain_block bytes at p are plain lines. Bytes of 0x80 and
// above are negative to the signed comparisons, so never digits.
inline bool plain_block_at(const char* p) {
    __m128i all = _mm_set1_epi8(-1);
    const __m128i below_0 = _mm_set1_epi8('0' - 1), above_9 = _mm_set1_epi8('9' + 1);
    const __m128i below_a = _mm_set1_epi8('a' - 1), above_f = _mm_set1_epi8('f' + 1);
    const __m128i case_bit = _mm_set1_epi8(0x20);
    for (std::size_t i = 0; i < plain_block / 16; ++i) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i l = _mm_or_si128(w, case_bit);
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(w, below_0), _mm_cmplt_epi8(w, above_9));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(l, below_a), _mm_cmplt_epi8(l, above_f));
        const __m128i hex_at = _mm_load_si128(reinterpret_cast<const __m128i*>(plain_shapes.hex[i].data()));
        const __m128i fixed = _mm_load_si128(reinterpret_cast<const __m128i*>(plain_shapes.fixed[i].data()));
        // A hex position holds a digit; any other holds its fixed byte.
        const __m128i ok = _mm_or_si128(_mm_and_si128(hex_at, _mm_or_si128(digit, letter)),
                                        _mm_andnot_si128(hex_at, _mm_cmpeq_epi8(w, fixed)));
        all = _mm_and_si128(all, ok);
        // A plain line among others (as in a list of mixed spellings)
        // costs one vector, not eleven.
        if (i == 0 && _mm_movemask_epi8(all) != 0xffff) return false;
    }
    return _mm_movemask_epi8(all) == 0xffff;
}
#else
constexpr std::size_t plain_block = 0;  // the lines one at a time
constexpr std::size_t plain_block_lines = 0;
inline bool plain_block_at(const char*) { return false; }
#endif

}  // namespace

std::size_t readmemh_lines::plain_blocks(const char* p, const char* end) {
    const char* const from = p;
    if (plain_block == 0) return 0;
    while (end - p >= static_cast<std::ptrdiff_t>(plain_block) && plain_block_at(p)) p += plain_block;
    return static_cast<std::size_t>(p - from);
}

namespace {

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
            if (!in_field && i + 1 < n && hex_value(line[i + 1]) != not_hex) {
                kinds |= bit(readmemh_sign);
                continue;
            }
            kinds |= bit(readmemh_kept);  // a sign that begins no number ends the scan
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

void readmemh_lines::take_line(const char* p, std::size_t n) {
    unsigned kinds = kinds_of_line(p, n);
    if (carry_overflow_ && n > 0 && p[0] != '/') {
        // Judged by its start: its fields may go on past it.
        kinds &= 1u << readmemh_words | 1u << readmemh_prefix | 1u << readmemh_sign;
    }
    carry_overflow_ = false;
    for (; kinds; kinds &= kinds - 1) {
        readmemh_count& c = counts_[__builtin_ctz(kinds)];
        if (c.count++ == 0) c.first_line = line_;
    }
    ++line_;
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
    while (p != end) {
        {
            // Runs of the commonest line, all in registers.
            std::uint32_t* const at = s.at;
            const std::size_t room = s.room;
            std::size_t count = s.count;
            std::uint64_t line = line_;
            const std::uint8_t* const pairs = hex_pairs();
            while (plain_line(p, end, pairs)) {
                while (plain_block != 0 && end - p >= static_cast<std::ptrdiff_t>(plain_block) &&
                       plain_block_at(p)) {
                    const auto offset = static_cast<std::uint32_t>(p - base);
                    for (std::uint32_t k = 0; k < plain_block_lines; ++k)
                        if (count < room) at[count++] = offset + 11 * k;
                    p += plain_block;
                    line += plain_block_lines;
                }
                // The plain lines before a line of another kind, or the end.
                for (std::size_t k = 0; k < 16 && plain_line(p, end, pairs); ++k, p += 11, ++line)
                    if (count < room) at[count++] = static_cast<std::uint32_t>(p - base);
            }
            s.count = count;
            line_ = line;
        }
        if (p == end) break;
        if (s.count < s.room) s.at[s.count++] = static_cast<std::uint32_t>(p - base);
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

bool readmemh_lines::any() const {
    for (const readmemh_count& c : counts_)
        if (c.count) return true;
    return false;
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
