// Results spelt as yuvconv writes them are the converter's own output, byte
// for byte: runs of such lines are compared as bytes, eight lines to a block
// of 8-byte words, or 32 to a step in AVX2 vectors (64 with AVX-512BW) up to
// the line that differs, and runs of identical bytes with comment lines among
// them 64 bytes a step. On two million lines with 1 % wrong (callgrind) the
// comparison took 58.7 M instructions line by line, 27.0 M in blocks, 7.8 M
// in AVX2 steps; on mixed lines, whose comment lines stopped the blocks, 49 M
// and then 18 M. The AVX-512 steps take half the instructions of AVX2's.
#ifndef YUVCONV_CHECK_MATCHING_BLOCKS_H
#define YUVCONV_CHECK_MATCHING_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace yuvconv::check {

// Eight converter output lines, "yy_uu_vv\n" each, in one block.
inline constexpr std::size_t matching_block = 72;

// How many bytes from the start of e and g (both at the start of a line, e
// the converter's output) are whole blocks of eight data lines that g repeats
// exactly: at most `blocks` blocks, stopping at the first block of e that
// holds a comment line (a '/' anywhere: data lines have none, so a block
// without one is eight 9-byte data lines) or that g does not repeat.
inline std::size_t matching_blocks(const char* e, const char* e_end, const char* g, const char* g_end,
                                   std::size_t blocks) {
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const std::size_t most_e = static_cast<std::size_t>(e_end - e) / matching_block;
    const std::size_t most_g = static_cast<std::size_t>(g_end - g) / matching_block;
    if (blocks > most_e) blocks = most_e;
    if (blocks > most_g) blocks = most_g;
    std::size_t n = 0;
    for (; n < blocks; ++n, e += matching_block, g += matching_block) {
        std::uint64_t differ = 0, slash = 0;
        for (std::size_t i = 0; i < matching_block; i += 8) {
            std::uint64_t w, v;
            std::memcpy(&w, e + i, sizeof w);
            std::memcpy(&v, g + i, sizeof v);
            differ |= w ^ v;
            const std::uint64_t x = w ^ (ones * '/');
            slash |= (x - ones) & ~x & highs;  // nonzero exactly when some byte of w is '/'
        }
        if ((differ | slash) != 0) break;
    }
    return n * matching_block;
}

// How many bytes from the start of e and g are whole data lines (at most
// `lines`) that g repeats exactly, before the first line that differs or is
// a comment line: exactly those, 64 lines to a step with AVX-512BW or 32 in
// AVX2 vectors where the processor has them; elsewhere matching_blocks's
// blocks of eight before it.
std::size_t matching_lines(const char* e, const char* e_end, const char* g, const char* g_end, std::size_t lines);

// The same by one way of comparing, for the tests: each that the processor
// has gives what the others give (blocks: in whole blocks of eight lines).
enum class matching_width : std::uint8_t { blocks, avx2, avx512 };
bool matching_width_supported(matching_width width);
std::size_t matching_lines_with(matching_width width, const char* e, const char* e_end, const char* g,
                                const char* g_end, std::size_t lines);

// The run of lines at the start of e (the converter's output) that g repeats
// in $writememh's spelling, "515bf0\n" for "51_5b_f0\n", at most `most`
// entries, with the comment lines of g among them (the address lines that
// $writememh writes): up to a line that differs, a comment line of e, or the
// end of either. Four lines a step with shifts or pext, eight with AVX-512
// VBMI; by one way, for the tests: each that the processor has gives what
// the shifts give.
struct digits_span {
    std::size_t e_bytes = 0, g_bytes = 0;
    std::uint64_t entries = 0;   // the lines of e taken
    std::uint64_t comments = 0;  // the comment lines of g passed
};
enum class digits_way : std::uint8_t { shifts, pext, vbmi };
bool digits_way_supported(digits_way way);
digits_span digits_run_with(digits_way way, const char* e, const char* e_end, const char* g, const char* g_end,
                            std::uint64_t most);
// The steps of a run: how many of the 4 * quads lines at e (36 * quads bytes
// readable) g repeats (28 * quads + 1 bytes readable), before the first
// quad that differs or holds a comment line of e; a multiple of four.
std::size_t digits_lines_with(digits_way way, const char* e, const char* g, std::uint64_t quads);

// The whole lines at the start of e (the converter's output) that g repeats
// byte for byte, comment lines among them (yuvconv's own output of the list,
// as results): 64 bytes a step where the processor has AVX2, nothing
// elsewhere (where matching_blocks does the work). At most `most` entries,
// up to the last newline of the steps that match.
struct identical_span {
    std::size_t bytes = 0;
    std::uint64_t lines = 0;    // comment lines and entries
    std::uint64_t entries = 0;  // data lines
};
identical_span identical_lines(const char* e, const char* e_end, const char* g, const char* g_end,
                               std::uint64_t most);

}  // namespace yuvconv::check

#endif  // YUVCONV_CHECK_MATCHING_BLOCKS_H
