// Fast paths for the common shapes of data line:
//
//     F s H H s H H s H H t        (flag of one digit)
//     F F s H H s H H s H H t      (flag of two digits)
//
// where F and H are hex digits, s is one byte of white space (the newline
// aside) or an underscore, and t is any byte that is not a hex digit, up to
// the line's newline. Such a line sets all
// four fields to values below 256, whatever follows t, so its record and its
// output line follow from its digits alone. Every other line is left to the
// exact scanner, which stays the authority: each fast path must give the same
// bytes and the same record as the exact path, on any input.
//
// Beside these, lines in any other plain spelling (signs, 0x prefixes, runs of
// separators, short and empty lines, and comment lines between them) are read
// a 64-byte block at a time from bit masks over its bytes rather than byte by
// byte; see fast_path.cpp for the grammar they must keep to.
#ifndef YUVCONV_FAST_PATH_H
#define YUVCONV_FAST_PATH_H

#include <cstddef>
#include <cstdint>

#include "colour_list.h"

namespace yuvconv {

enum class fast_path : std::uint8_t {
    none,      // the exact scanner alone
    portable,  // 64-bit words as vectors of bytes (SWAR); runs anywhere
    ssse3,     // x86 SSSE3, when the processor has it
};

// Input and output room that a fast path needs to look at a line, and the
// block of input that it reads for lines in other spellings.
inline constexpr std::size_t fast_path_window = 16;
inline constexpr std::size_t spelled_window = 64;
// Output room that such a block may need: a line for each of its bytes, and
// the spare bytes of a vector store.
inline constexpr std::size_t spelled_output_room =
    spelled_window * output_line_size + fast_path_window;

// A fast_run_fn converts the run of lines it can take at the start of
// [p, end) into out, advancing p past them and out past their output; it stops
// at the first other line, or when too little input or output room is left for
// the next. It leaves the record as the lines it took set it.

bool fast_path_supported(fast_path path);
fast_path best_fast_path();               // the fastest that this processor runs
fast_run_fn fast_run_for(fast_path path);  // nullptr for none or unsupported

// One common line at p, with fast_path_window bytes readable there: its length
// (newline included) and values; false if it is not of a common shape or its
// newline is not before end.
struct common_line {
    std::size_t length;
    std::uint8_t flag, r, g, b;
};
bool parse_common_line(const char* p, const char* end, common_line& line);

}  // namespace yuvconv

#endif  // YUVCONV_FAST_PATH_H
