// The $readmemh reading of stimulus lines: each line by its class table
// (kinds_of_line, the authority); runs of the commonest line, "f_hh_hh_hh",
// by a fixed-shape test, 32 at a time with AVX2 and 64 with AVX-512BW; any
// other lines 64 bytes at a time from bit masks over the block's bytes, all
// its whole lines at once, and the kinds of four blocks at once in a
// vector's lanes with AVX2, eight with AVX-512 (VPOPCNTDQ, VBMI2). On two
// million lines of mixed spellings the blocks took this reading from 930 M
// instructions to 239 M, the lanes to 106 M (callgrind, AVX2); the lanes took
// its time from 24.1 ms to 9.2 ms with AVX-512 and from 23.4 to 14.0 ms with
// AVX2 (medians of 101 alternating runs of the reading alone, quartiles
// 23.7-24.6 and 9.0-9.7, 22.9-23.9 and 13.7-14.4). On canonical lines the
// wider runs took it from 45 M to 14 M, whole runs at a call to 10.4 M.
// Without vectors the masks by a table and multiplications took the blocks
// from 112.5 ns a mixed line (each line alone: 92.4) to 25.9 (98.6 beside
// it; bench/readmemh_bench, medians of 15 interleaved repetitions).
#include "check/readmemh_lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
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

// The classes of bytes that the vector masks are made of, each a set of
// high nibbles times a set of low ones, a bit each: a byte's classes are
// two 16-entry look-ups on its nibbles, the same sixteen bytes in each
// 16-byte lane. White space is two classes, a hex digit two; the newline
// and '0' are compared for alone. The order of the bits lets AVX2 take
// each mask to the bytes' tops with one shift.
enum nibbles_class : unsigned {
    nibbles_under,    // _
    nibbles_slash,    // /
    nibbles_sign,     // +, -
    nibbles_x,        // x, X
    nibbles_letter,   // a-f, A-F
    nibbles_digit,    // 0-9
    nibbles_control,  // tab, VT, FF, CR
    nibbles_blank,    // ' '
};
struct nibble_classes {
    alignas(64) std::array<char, 64> by_low, by_high;
};
constexpr nibble_classes byte_classes = [] {
    nibble_classes t{};
    const auto add = [&](unsigned bit, std::initializer_list<unsigned> highs, std::initializer_list<unsigned> lows) {
        for (unsigned lane = 0; lane < 64; lane += 16) {
            for (unsigned h : highs) t.by_high[lane + h] = static_cast<char>(t.by_high[lane + h] | 1 << bit);
            for (unsigned l : lows) t.by_low[lane + l] = static_cast<char>(t.by_low[lane + l] | 1 << bit);
        }
    };
    add(nibbles_under, {5}, {0xf});
    add(nibbles_slash, {2}, {0xf});
    add(nibbles_sign, {2}, {0xb, 0xd});
    add(nibbles_x, {5, 7}, {8});
    add(nibbles_letter, {4, 6}, {1, 2, 3, 4, 5, 6});
    add(nibbles_digit, {3}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    add(nibbles_control, {0}, {0x9, 0xb, 0xc, 0xd});
    add(nibbles_blank, {2}, {0});
    return t;
}();

// What each byte of a 64-byte block is, a bit a byte (bit i: byte i), for
// the classes that the reading of a line tells apart. White space is the
// scanner's (blank, tab, CR, VT, FF), the newline apart.
// The same of several blocks at once: W holds a 64-bit lane a block.
template <class W>
struct masks_of {
    W white, under, hex, zero, x, sign, slash, newline;
};
using byte_masks = masks_of<std::uint64_t>;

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

// The same without vectors: each byte's classes by one look-up, a bit a
// mask in the order of byte_masks, and each mask's bits of eight bytes
// gathered into one byte by a multiplication (the bit at the foot of byte i
// lands at bit 56 + i, and no other sum reaches that byte).
constexpr std::array<std::uint8_t, 256> mask_bits = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c) {
        const bool in[8] = {c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f',
                            c == '_',
                            hex_value(static_cast<char>(c)) != not_hex,
                            c == '0',
                            (c | 0x20) == 'x',
                            c == '+' || c == '-',
                            c == '/',
                            c == '\n'};
        for (unsigned k = 0; k < 8; ++k) t[c] = static_cast<std::uint8_t>(t[c] | unsigned{in[k]} << k);
    }
    return t;
}();

byte_masks masks_by_table(const char* p) {
    std::uint64_t m[8] = {};
    for (unsigned w = 0; w < 8; ++w) {
        std::uint64_t bits = 0;
        for (unsigned i = 0; i < 8; ++i)
            bits |= std::uint64_t{mask_bits[static_cast<unsigned char>(p[8 * w + i])]} << (8 * i);
        for (unsigned k = 0; k < 8; ++k)
            m[k] |= ((bits >> k & 0x0101010101010101) * 0x0102040810204080 >> 56) << (8 * w);
    }
    return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]};
}

// The whole lines of a block: which kinds each has, as the line's newline
// in the kind's mask.
template <class W>
struct hits_of {
    W newlines;  // of the whole lines
    W hits[readmemh_kind_count];
};
using block_hits = hits_of<std::uint64_t>;

// The kinds of every whole line of 64 bytes at once, the same as
// kinds_of_line gives for each. Every test looks at a byte and the few
// around it, as bits; the order of things within each line (its first stop,
// its fourth field) comes from additions whose carries run from each line's
// start and end at its newline at the latest, so that no line sees another.
// The same code reads one block in a 64-bit word, or several in the lanes
// of a vector (GCC's and clang's vector types have the same operators). Its
// helpers take vectors by value: they are inlined, into the functions built
// for AVX2 or AVX-512, and no call with a vector leaves this file, so GCC's
// note on the ABI of such calls (given at the file's end) says nothing here.
#pragma GCC diagnostic ignored "-Wpsabi"
template <class W>
__attribute__((always_inline)) inline void read_block(const masks_of<W>& m, hits_of<W>& h) {
    const W nl = m.newline;
    h.newlines = nl;  // the bytes after the last newline are no whole line
    const W body = ~nl, starts = nl << 1 | 1;
    // The newline of each line that holds a bit of x (no newline of its own).
    const auto lines_with = [&](const W& x) { return (body + x) & nl; };
    // The first bit of x in each line.
    const auto first_in_line = [&](const W& x) { return ((body & ~x) + starts) & x; };
    // From the bit of x in each line (one at most) to the line's end.
    const auto onwards = [&](const W& x) { return (body ^ (body + (x & body))) & body; };

    const W gap = m.white | nl;  // between words
    const W words = ~gap & (gap << 1 | 1);
    const W comment_word = words & m.slash & m.slash >> 1;  // "//": a comment to $readmemh
    // A field is its digits after an optional 0x; a digit right after an x
    // goes on the field of a prefix (after any other x the scan has ended).
    const W d = m.hex;
    const W field_start = d & ~((d | m.x) << 1);
    const W prefix_x = m.x & (m.zero & field_start) << 1;
    const W field = d | prefix_x;
    const W ends = field & ~(field >> 1);
    const W signs = m.sign & d >> 1;  // a sign that begins a number
    // The scan of a line ends at its first byte of none of those classes.
    const W going_on = gap | m.under | field | signs;
    const W not_stop = going_on & body;
    const W reached = not_stop + starts;
    const W first_stop = reached & ~not_stop;  // the newline where none
    const W before_stop = not_stop & ~reached;
    const W through_stop = before_stop | first_stop;
    // The fields that end before it, and the second to the fourth of them:
    // the first of each line taken off four times.
    W e = ends & before_stop;
    e ^= first_in_line(e);
    const W e2 = first_in_line(e);
    e ^= e2;
    const W e3 = first_in_line(e);
    e ^= e3;
    const W e4 = first_in_line(e);
    const W after_fourth = onwards(e4 << 1);
    // After a fourth field, the first byte that is neither white space nor
    // an underscore ends the scan with text left over.
    const W x4 = first_in_line(after_fourth & through_stop & ~(gap | m.under | comment_word));
    const W before_end = before_stop & ~((body ^ (body + x4)) & body);
    const W word_starts = words & ~comment_word;
    const W later_words = word_starts ^ first_in_line(word_starts);
    const W two_digits = d & d << 1 & ~(d << 2);

    // A line that begins with '/' stops at its first byte, and so has none
    // of the kinds that come before its stop, nor words after its first.
    const W comment_lines = lines_with(starts & m.slash);
    const W more_words = lines_with(later_words & ~after_fourth & through_stop);
    h.hits[readmemh_words] = more_words;
    h.hits[readmemh_prefix] = lines_with(prefix_x >> 1 & before_end);
    h.hits[readmemh_sign] = lines_with(signs & before_end);
    h.hits[readmemh_kept] = nl & ~(comment_lines | lines_with(e4));
    h.hits[readmemh_width] = lines_with((e2 | e3 | e4) & ~two_digits) & ~more_words;
    h.hits[readmemh_extra] = lines_with(x4);
    h.hits[readmemh_comment] = lines_with(starts & m.slash & ~(m.slash >> 1));
}

inline block_hits read_block(const byte_masks& m) {
    block_hits h;
    read_block(m, h);
    return h;
}

// Where the whole lines of a block begin (the newlines' mask), as offsets
// from offset on, one line at a time; at has room for 64.
inline void starts_one_by_one(std::uint32_t* at, std::uint32_t offset, std::uint64_t newlines) {
    unsigned first = 0;
    for (std::uint64_t left = newlines; left; left &= left - 1) {
        *at++ = offset + first;
        first = static_cast<unsigned>(std::countr_zero(left)) + 1;
    }
}

// The starts of a block's lines, at at[count] on, room at most: by put
// (which may write 64 entries) where there is room for all.
template <void (*put)(std::uint32_t*, std::uint32_t, std::uint64_t)>
__attribute__((always_inline)) inline void add_starts(std::uint32_t* at, std::size_t& count, std::size_t room,
                                                     std::uint32_t offset, std::uint64_t newlines) {
    if (room - count >= 64) {
        put(at + count, offset, newlines);
        count += static_cast<unsigned>(std::popcount(newlines));
        return;
    }
    unsigned first = 0;
    for (std::uint64_t left = newlines; left; left &= left - 1) {
        if (count < room) at[count++] = offset + first;
        first = static_cast<unsigned>(std::countr_zero(left)) + 1;
    }
}

// All ones for each kind not seen yet.
inline void unseen_kinds(unsigned seen, std::uint64_t* unseen) {
    for (unsigned k = 0; k < readmemh_kind_count; ++k) unseen[k] = (seen >> k & 1) != 0 ? 0 : ~std::uint64_t{0};
}

// The first lines of the kinds that a block holds first (fresh, a bit
// each), out of the loop: it runs a few times a list.
[[gnu::noinline, gnu::cold]] void note_first_lines(const block_hits& h, unsigned fresh, std::uint64_t line,
                                                   readmemh_tally& t) {
    t.seen |= fresh;
    for (; fresh; fresh &= fresh - 1) {
        const std::uint64_t hit = h.hits[std::countr_zero(fresh)];
        t.counts[std::countr_zero(fresh)].first_line =
            line + static_cast<unsigned>(std::popcount(h.newlines & ((hit & (0 - hit)) - 1)));
    }
}

// Reads the lines of the blocks from p on into the tally (and their starts,
// as offsets from base), while a block holds a whole line and does not begin
// with a plain line; returns where it stopped.
template <byte_masks (*masks)(const char*)>
__attribute__((always_inline)) inline const char* read_blocks(const char* p, const char* end, const char* base,
                                                              line_starts& s, readmemh_tally& t,
                                                              const std::uint8_t* pairs) {
    // The counts in registers; the hits of kinds not seen yet (all ones in
    // unseen) lead to the branch that notes their first lines.
    std::uint64_t counts[readmemh_kind_count], unseen[readmemh_kind_count];
    for (unsigned k = 0; k < readmemh_kind_count; ++k) counts[k] = t.counts[k].count;
    unseen_kinds(t.seen, unseen);
    std::uint64_t line = t.line;
    while (end - p >= 64 && !plain_line(p, end, pairs)) {
        const block_hits h = read_block(masks(p));
        if (h.newlines == 0) break;
        add_starts<starts_one_by_one>(s.at, s.count, s.room, static_cast<std::uint32_t>(p - base), h.newlines);
        std::uint64_t fresh_hits = 0;
        for (unsigned k = 0; k < readmemh_kind_count; ++k) {
            counts[k] += static_cast<unsigned>(std::popcount(h.hits[k]));
            fresh_hits |= h.hits[k] & unseen[k];
        }
        if (fresh_hits != 0) [[unlikely]] {
            unsigned fresh = 0;
            for (unsigned k = 0; k < readmemh_kind_count; ++k)
                fresh |= unsigned{(h.hits[k] & unseen[k]) != 0} << k;
            note_first_lines(h, fresh, line, t);
            unseen_kinds(t.seen, unseen);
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
// Blocks a lane: 64-bit words in 256- and 512-bit vectors.
using lanes4 = std::uint64_t __attribute__((vector_size(32)));
using lanes8 = std::uint64_t __attribute__((vector_size(64)));

// The first lines of the kinds that the blocks in lanes hold first, lane by
// lane (line: each lane's first line).
template <class W>
[[gnu::noinline, gnu::cold]] void note_first_lines(const hits_of<W>& lanes, const std::uint64_t* line,
                                                   readmemh_tally& t) {
    for (unsigned j = 0; j < sizeof(W) / 8; ++j) {
        block_hits h;
        h.newlines = lanes.newlines[j];
        unsigned fresh = 0;
        for (unsigned k = 0; k < readmemh_kind_count; ++k) {
            h.hits[k] = lanes.hits[k][j];
            fresh |= unsigned{h.hits[k] != 0} << k;
        }
        if (fresh & ~t.seen) note_first_lines(h, fresh & ~t.seen, line[j], t);
    }
}

// The masks of blocks, a lane each, in memory: written a block at a time,
// read a mask of all lanes at a time.
template <class W>
struct lane_masks {
    static constexpr unsigned lanes = sizeof(W) / 8;
    alignas(64) std::uint64_t at[8][lanes] = {};
    void put(unsigned j, const byte_masks& m) {
        at[0][j] = m.white;
        at[1][j] = m.under;
        at[2][j] = m.hex;
        at[3][j] = m.zero;
        at[4][j] = m.x;
        at[5][j] = m.sign;
        at[6][j] = m.slash;
        at[7][j] = m.newline;
    }
    byte_masks lane(unsigned j) const {
        return {at[0][j], at[1][j], at[2][j], at[3][j], at[4][j], at[5][j], at[6][j], at[7][j]};
    }
    __attribute__((always_inline)) masks_of<W> get() const {
        masks_of<W> m;
        std::memcpy(&m.white, at[0], sizeof(W));
        std::memcpy(&m.under, at[1], sizeof(W));
        std::memcpy(&m.hex, at[2], sizeof(W));
        std::memcpy(&m.zero, at[3], sizeof(W));
        std::memcpy(&m.x, at[4], sizeof(W));
        std::memcpy(&m.sign, at[5], sizeof(W));
        std::memcpy(&m.slash, at[6], sizeof(W));
        std::memcpy(&m.newline, at[7], sizeof(W));
        return m;
    }
};

// Reads the blocks from p on as read_blocks does, a lane of K::word each:
// finds the blocks one after another (each begins past the last newline of
// the one before), which needs their newlines alone, then reads the kinds
// of all at once. K gives the masks of a block (into a lane; it returns
// the newlines), the starts of its lines, the bits set in each lane (added
// to sums) and whether a word has any.
template <class K>
__attribute__((always_inline)) inline const char* read_blocks_in_lanes(const char* p, const char* end,
                                                                       const char* base, line_starts& s,
                                                                       readmemh_tally& t,
                                                                       const std::uint8_t* pairs) {
    using W = typename K::word;
    constexpr unsigned lanes = sizeof(W) / 8;
    // Two groups of blocks: the kinds of one are read after the next is
    // found, when the stores of its masks have left the store queue (a
    // vector load of several stores in flight waits for them all). Lanes
    // left empty have no newline, and so no hits.
    lane_masks<W> blocks[2];
    std::uint64_t lane_line[2][lanes];
    W counts[readmemh_kind_count] = {};
    std::uint64_t unseen[readmemh_kind_count];
    unseen_kinds(t.seen, unseen);
    std::uint64_t line = t.line;
    // The starts' count in a register: the stores of masks might be to it.
    std::uint32_t* const at = s.at;
    const std::size_t room = s.room;
    std::size_t count = s.count;
    for (unsigned group = 0, found = lanes;; ++group) {
        lane_masks<W>& now = blocks[group & 1];
        unsigned n = 0;
        for (; found == lanes && n < lanes && end - p >= 64 && !plain_line(p, end, pairs); ++n) {
            const std::uint64_t newlines = K::masks(p, now, n);
            if (newlines == 0) break;
            add_starts<K::starts>(at, count, room, static_cast<std::uint32_t>(p - base), newlines);
            lane_line[group & 1][n] = line;
            line += static_cast<unsigned>(std::popcount(newlines));
            p += 64 - std::countl_zero(newlines);
        }
        for (unsigned j = n; j < lanes; ++j) now.at[7][j] = 0;
        if (group > 0) {
            hits_of<W> h;
            read_block(blocks[(group - 1) & 1].get(), h);
            W fresh = {};
            for (unsigned k = 0; k < readmemh_kind_count; ++k) {
                K::add_bits(counts[k], h.hits[k]);
                fresh |= h.hits[k] & unseen[k];
            }
            if (K::any(fresh)) [[unlikely]] {
                note_first_lines(h, lane_line[(group - 1) & 1], t);
                unseen_kinds(t.seen, unseen);
            }
        }
        if (n == 0) break;
        found = n;
    }
    s.count = count;
    for (unsigned k = 0; k < readmemh_kind_count; ++k)
        for (unsigned j = 0; j < lanes; ++j) t.counts[k].count += counts[k][j];
    t.in_blocks += line - t.line;
    t.line = line;
    return p;
}

// Whether K's lanes read blocks as the byte-at-a-time way does: the 64
// bytes at p turned by 5 j bytes in lane j, so that each lane holds another.
template <class K>
__attribute__((always_inline)) inline bool lanes_agree(const char* p) {
    using W = typename K::word;
    lane_masks<W> blocks;
    block_hits want[lane_masks<W>::lanes];
    for (unsigned j = 0; j < lane_masks<W>::lanes; ++j) {
        char block[64];
        for (unsigned i = 0; i < 64; ++i) block[i] = p[(i + 5 * j) % 64];
        K::masks(block, blocks, j);
        want[j] = read_block(masks_one_by_one(block));
    }
    hits_of<W> h;
    read_block(blocks.get(), h);
    bool agree = true;
    for (unsigned j = 0; j < lane_masks<W>::lanes; ++j) {
        agree &= h.newlines[j] == want[j].newlines;
        for (unsigned k = 0; k < readmemh_kind_count; ++k) agree &= h.hits[k][j] == want[j].hits[k];
    }
    return agree;
}

// LZCNT (the next block's start is one past the last newline) has no name
// for clang's __builtin_cpu_supports: its CPUID bit.
bool have_lzcnt() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(0x80000001, &a, &b, &c, &d) != 0 && (c & bit_LZCNT) != 0;
}

bool have_avx2() {
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") && have_lzcnt();
    return have;
}

YUVCONV_TARGET_BEGIN("avx2,bmi,bmi2,lzcnt,popcnt")
inline __m256i bytes_equal(__m256i w, char c) { return _mm256_cmpeq_epi8(w, _mm256_set1_epi8(c)); }


// With AVX2 each mask is its classes' bits shifted to the bytes' tops and
// gathered, 32 bytes at a time: into the masks of lane j, the two halves of
// each written as they come. Returns the newlines.
template <class W>
inline std::uint64_t masks_avx2(const char* p, lane_masks<W>& to, unsigned j) {
    const __m256i by_low = _mm256_load_si256(reinterpret_cast<const __m256i*>(byte_classes.by_low.data()));
    const __m256i by_high = _mm256_load_si256(reinterpret_cast<const __m256i*>(byte_classes.by_high.data()));
    const __m256i low_nibble = _mm256_set1_epi8(0x0f);
    std::uint64_t newline = 0;
    for (unsigned half = 0; half < 2; ++half) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
        // A byte from 0x80 on has its top bit as index: no class.
        const __m256i c =
            _mm256_and_si256(_mm256_shuffle_epi8(by_low, v),
                             _mm256_shuffle_epi8(by_high, _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble)));
        // A 16-bit shift takes no bit of one byte to the other's top.
        const auto top = [&c](int bit) { return bit == 7 ? c : _mm256_slli_epi16(c, 7 - bit); };
        const auto put = [&](unsigned mask, __m256i tops) {
            const auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(tops));
            std::memcpy(reinterpret_cast<char*>(&to.at[mask][j]) + 4 * half, &bits, 4);  // little-endian
            return bits;
        };
        put(0, _mm256_or_si256(top(nibbles_blank), top(nibbles_control)));
        put(1, top(nibbles_under));
        put(2, _mm256_or_si256(top(nibbles_digit), top(nibbles_letter)));
        put(3, bytes_equal(v, '0'));
        put(4, top(nibbles_x));
        put(5, top(nibbles_sign));
        put(6, top(nibbles_slash));
        newline |= std::uint64_t{put(7, bytes_equal(v, '\n'))} << (32 * half);
    }
    return newline;
}

inline byte_masks masks_avx2(const char* p) {
    lane_masks<std::uint64_t> one;
    masks_avx2(p, one, 0);
    return one.lane(0);
}

bool plain_block_avx2(const char* p) {
    const __m256i low_nibble = _mm256_set1_epi8(0x0f);
    const __m256i by_low = _mm256_load_si256(reinterpret_cast<const __m256i*>(plain_shapes.by_low.data()));
    const __m256i by_high = _mm256_load_si256(reinterpret_cast<const __m256i*>(plain_shapes.by_high.data()));
    // The least of each byte's wanted classes: 0 where one has none. (A
    // byte from 0x80 on has its top bit as index, and so no class.)
    __m256i least = _mm256_set1_epi8(-1);
    const auto none = [&] { return _mm256_movemask_epi8(_mm256_cmpeq_epi8(least, _mm256_setzero_si256())) != 0; };
    for (std::size_t i = 0; i < plain_block / 32; ++i) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
        const __m256i classes =
            _mm256_and_si256(_mm256_shuffle_epi8(by_low, w),
                             _mm256_shuffle_epi8(by_high, _mm256_and_si256(_mm256_srli_epi16(w, 4), low_nibble)));
        const __m256i wanted =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(plain_shapes.classes.data() + 32 * i));
        least = _mm256_min_epu8(least, _mm256_and_si256(classes, wanted));
        // A plain line among others (as in a list of mixed spellings)
        // costs one vector, not eleven.
        if (i == 0 && none()) return false;
    }
    return !none();
}

// The bytes from p on of whole steps of plain lines.
std::size_t plain_run_avx2(const char* p, const char* end) {
    const char* q = p;
    while (end - q >= static_cast<std::ptrdiff_t>(plain_block) && plain_block_avx2(q)) q += plain_block;
    return static_cast<std::size_t>(q - p);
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

// Popcounts of the bytes by their nibbles, summed in each lane.
inline __m256i bits_in_lanes_avx2(__m256i v) {
    const __m256i ones = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                          0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i low = _mm256_set1_epi8(0x0f);
    const __m256i bytes = _mm256_add_epi8(_mm256_shuffle_epi8(ones, _mm256_and_si256(v, low)),
                                          _mm256_shuffle_epi8(ones, _mm256_and_si256(_mm256_srli_epi16(v, 4), low)));
    return _mm256_sad_epu8(bytes, _mm256_setzero_si256());
}

struct avx2_lanes {
    using word = lanes4;
    static std::uint64_t masks(const char* p, lane_masks<word>& to, unsigned j) { return masks_avx2(p, to, j); }
    static void starts(std::uint32_t* at, std::uint32_t offset, std::uint64_t newlines) {
        starts_one_by_one(at, offset, newlines);
    }
    // Vectors by reference: the callers are built for no instruction set.
    static void add_bits(word& sum, const word& v) {
        sum += reinterpret_cast<word>(bits_in_lanes_avx2(reinterpret_cast<__m256i>(v)));
    }
    static bool any(const word& v) {
        const auto w = reinterpret_cast<__m256i>(v);
        return !_mm256_testz_si256(w, w);
    }
};

const char* read_blocks_avx2(const char* p, const char* end, const char* base, line_starts& s, readmemh_tally& t,
                             const std::uint8_t* pairs) {
    return read_blocks_in_lanes<avx2_lanes>(p, end, base, s, t, pairs);
}

block_hits block_hits_avx2(const char* p) { return read_block(masks_avx2(p)); }
bool lanes_agree_avx2(const char* p) { return lanes_agree<avx2_lanes>(p); }
byte_masks masks_avx2_alone(const char* p) { return masks_avx2(p); }

YUVCONV_TARGET_END

// With AVX-512BW the masks of a block are a look-up and a test each, and
// plain lines are tested 64 to a step.
bool have_avx512() {
    static const bool have = have_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return have;
}

// The blocks in eight lanes also take VPOPCNTDQ (the lanes' counts) and
// VBMI2 (the lines' starts by compression): Ice Lake, Zen 4 and later.
bool have_avx512_lanes() {
    static const bool have = have_avx512() && __builtin_cpu_supports("avx512vpopcntdq") &&
                             __builtin_cpu_supports("avx512vbmi2");
    return have;
}

YUVCONV_TARGET_BEGIN("avx512f,avx512bw,bmi,bmi2,popcnt")

inline byte_masks masks_avx512(const char* p) {
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i low_nibble = _mm512_set1_epi8(0x0f);
    // A byte from 0x80 on has its top bit as index: no class.
    const __m512i c = _mm512_and_si512(
        _mm512_shuffle_epi8(_mm512_load_si512(byte_classes.by_low.data()), v),
        _mm512_shuffle_epi8(_mm512_load_si512(byte_classes.by_high.data()),
                            _mm512_and_si512(_mm512_srli_epi16(v, 4), low_nibble)));
    const auto in = [&c](unsigned bits) { return _mm512_test_epi8_mask(c, _mm512_set1_epi8(static_cast<char>(bits))); };
    byte_masks m;
    m.newline = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    m.white = in(1u << nibbles_blank | 1u << nibbles_control);
    m.under = in(1u << nibbles_under);
    m.hex = in(1u << nibbles_digit | 1u << nibbles_letter);
    m.zero = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('0'));
    m.x = in(1u << nibbles_x);
    m.sign = in(1u << nibbles_sign);
    m.slash = in(1u << nibbles_slash);
    return m;
}

bool plain_block_avx512(const char* p) {
    const __m512i low_nibble = _mm512_set1_epi8(0x0f);
    const __m512i by_low = _mm512_load_si512(plain_shapes.by_low.data());
    const __m512i by_high = _mm512_load_si512(plain_shapes.by_high.data());
    std::uint64_t bad = 0;
    for (std::size_t i = 0; i < wide_plain_block / 64; ++i) {
        const __m512i w = _mm512_loadu_si512(p + 64 * i);
        // A byte from 0x80 on has its top bit as index: no class.
        const __m512i classes =
            _mm512_and_si512(_mm512_shuffle_epi8(by_low, w),
                             _mm512_shuffle_epi8(by_high, _mm512_and_si512(_mm512_srli_epi16(w, 4), low_nibble)));
        bad |= _mm512_testn_epi8_mask(classes, _mm512_load_si512(plain_shapes.classes.data() + 64 * i));
        if (i == 0 && bad != 0) return false;
    }
    return bad == 0;
}

std::size_t plain_run_avx512(const char* p, const char* end) {
    const char* q = p;
    while (end - q >= static_cast<std::ptrdiff_t>(wide_plain_block) && plain_block_avx512(q)) q += wide_plain_block;
    return static_cast<std::size_t>(q - p);
}

byte_masks masks_avx512_alone(const char* p) { return masks_avx512(p); }

YUVCONV_TARGET_END

YUVCONV_TARGET_BEGIN("avx512f,avx512bw,avx512vpopcntdq,avx512vbmi2,bmi,bmi2,lzcnt,popcnt")

// The starts of a block's lines by compressing the offsets of the bytes
// that begin them (the first, and each after a newline; the one after the
// last newline is written too, and overwritten by the next block).
inline void starts_avx512(std::uint32_t* at, std::uint32_t offset, std::uint64_t newlines) {
    const __m512i bytes = _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                                          44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26,
                                          25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                          5, 4, 3, 2, 1, 0);
    const __m512i firsts = _mm512_maskz_compress_epi8(newlines << 1 | 1, bytes);
    const __m512i o = _mm512_set1_epi32(static_cast<int>(offset));
    // Sixteen at a time, by the masked forms (GCC 12 warns of the unmasked
    // ones' undefined lanes).
    const auto put = [&](std::uint32_t* to, __m128i bytes) {
        _mm512_storeu_si512(to, _mm512_add_epi32(_mm512_maskz_cvtepu8_epi32(0xffff, bytes), o));
    };
    put(at, _mm512_maskz_extracti32x4_epi32(0xf, firsts, 0));
    if (std::popcount(newlines) <= 16) [[likely]] return;
    put(at + 16, _mm512_maskz_extracti32x4_epi32(0xf, firsts, 1));
    put(at + 32, _mm512_maskz_extracti32x4_epi32(0xf, firsts, 2));
    put(at + 48, _mm512_maskz_extracti32x4_epi32(0xf, firsts, 3));
}

struct avx512_lanes {
    using word = lanes8;
    static std::uint64_t masks(const char* p, lane_masks<word>& to, unsigned j) {
        const byte_masks m = masks_avx512(p);
        to.put(j, m);
        return m.newline;
    }
    static void starts(std::uint32_t* at, std::uint32_t offset, std::uint64_t newlines) {
        starts_avx512(at, offset, newlines);
    }
    static void add_bits(word& sum, const word& v) {
        sum += reinterpret_cast<word>(_mm512_popcnt_epi64(reinterpret_cast<__m512i>(v)));
    }
    static bool any(const word& v) {
        const auto w = reinterpret_cast<__m512i>(v);
        return _mm512_test_epi64_mask(w, w) != 0;
    }
};

const char* read_blocks_avx512(const char* p, const char* end, const char* base, line_starts& s, readmemh_tally& t,
                               const std::uint8_t* pairs) {
    return read_blocks_in_lanes<avx512_lanes>(p, end, base, s, t, pairs);
}

block_hits block_hits_avx512(const char* p) { return read_block(masks_avx512(p)); }
bool lanes_agree_avx512(const char* p) { return lanes_agree<avx512_lanes>(p); }

YUVCONV_TARGET_END
#endif

block_hits block_hits_of(const char* p) {
#if defined(YUVCONV_CHECK_X86)
    if (have_avx512_lanes()) return block_hits_avx512(p);
    if (have_avx2()) return block_hits_avx2(p);
#endif
    return read_block(masks_by_table(p));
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

namespace {

const char* read_blocks_portable(const char* p, const char* end, const char* base, line_starts& s,
                                 readmemh_tally& t, const std::uint8_t* pairs) {
    return read_blocks<masks_by_table>(p, end, base, s, t, pairs);
}

}  // namespace

readmemh_lines::readmemh_lines(bool blocks, readmemh_blocks way)
    : blocks_(blocks), read_blocks_(read_blocks_portable) {
#if defined(YUVCONV_CHECK_X86)
    if (way == readmemh_blocks::widest && have_avx512_lanes())
        read_blocks_ = read_blocks_avx512;
    else if (way != readmemh_blocks::portable && have_avx2())
        read_blocks_ = read_blocks_avx2;
#else
    (void)way;
#endif
}

bool readmemh_lines::has(readmemh_blocks way) {
#if defined(YUVCONV_CHECK_X86)
    if (way == readmemh_blocks::avx2) return have_avx2();
#endif
    return way != readmemh_blocks::avx2;
}

std::size_t readmemh_lines::plain_block_size() {
#if defined(YUVCONV_CHECK_X86)
    if (have_avx512()) return wide_plain_block;
    if (have_avx2()) return plain_block;
#endif
    return 0;
}


std::size_t readmemh_lines::plain_blocks(const char* p, const char* end) {
#if defined(YUVCONV_CHECK_X86)
    if (have_avx512()) return plain_run_avx512(p, end);
    if (have_avx2()) return plain_run_avx2(p, end);
#endif
    (void)p;
    (void)end;
    return 0;
}

bool readmemh_lines::block_masks_agree(const char* block) {
    const byte_masks want = masks_one_by_one(block);
    const auto same = [&](const byte_masks& m) {
        return m.white == want.white && m.under == want.under && m.hex == want.hex && m.zero == want.zero &&
               m.x == want.x && m.sign == want.sign && m.slash == want.slash && m.newline == want.newline;
    };
    bool agree = same(masks_by_table(block));
#if defined(YUVCONV_CHECK_X86)
    if (have_avx2()) agree &= same(masks_avx2_alone(block));
    if (have_avx512()) agree &= same(masks_avx512_alone(block));
#endif
    return agree && same(want);
}

bool readmemh_lines::block_kinds_agree(const char* block) {
    const block_hits want = read_block(masks_one_by_one(block));
    const auto same = [&](const block_hits& h) {
        return h.newlines == want.newlines && std::equal(h.hits, h.hits + readmemh_kind_count, want.hits);
    };
    bool agree = same(read_block(masks_by_table(block)));
#if defined(YUVCONV_CHECK_X86)
    if (have_avx2()) agree &= same(block_hits_avx2(block)) && lanes_agree_avx2(block);
    if (have_avx512_lanes()) agree &= same(block_hits_avx512(block)) && lanes_agree_avx512(block);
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
                // All the whole steps of them at once, and their starts.
                const std::size_t run =
                    wide != 0 && end - p >= static_cast<std::ptrdiff_t>(wide) ? plain_blocks(p, end) : 0;
                const std::size_t run_lines = run / 11;
#if defined(YUVCONV_CHECK_X86)
                if (s.room - s.count >= run_lines) {
                    plain_starts_avx2(s.at + s.count, static_cast<std::uint32_t>(p - base), run_lines);
                    s.count += run_lines;
                } else
#endif
                {
                    for (std::size_t k = 0; k < run_lines; ++k) start_at(p + 11 * k);
                }
                tally_.line += run_lines;
                tally_.in_blocks += run_lines;
                p += run;
                for (std::size_t k = 0; k < 32 && plain_line(p, end, pairs); ++k, p += 11) {
                    start_at(p);
                    ++tally_.line;
                    ++tally_.in_blocks;
                }
            }
            // Lines of any other kind, a block at a time, until a plain line
            // or a line longer than what is left of the block.
            p = read_blocks_(p, end, base, s, tally_, pairs);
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
