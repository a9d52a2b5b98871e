// The fast paths' one interface. A fast path converts the lines of the shapes
// it knows, many at a time, and leaves every other line to the exact scanner
// of colour_list.h, which stays the authority: each fast path must give the
// same bytes and leave the same record as the exact path, on any input. Each
// lives in a file of its own under fast_paths/; the list converter chooses
// among them.
//
// The vector paths take, one or two lines a step, the common shapes
//
//     F s H H s H H s H H t        (flag of one digit)
//     F F s H H s H H s H H t      (flag of two digits)
//
// where F and H are hex digits, s is one byte of white space (the newline
// aside) or an underscore, and t is any byte that is not a hex digit, up to
// the line's newline. Such a line sets all four fields to values below 256,
// whatever follows t, so its record and output line follow from its digits.
// They read every other line that fits in a block of spelled_window bytes
// (signs, 0x prefixes, runs of separators, leading zeros, long numbers, text
// after the fields, short, empty and comment lines) a block at a time from
// bit masks over its bytes. The portable path reads lines of these shapes and
// of the same with 0x prefixes by look-ups at fixed places, other lines of one
// spelling with the exact scanner, and lines whose spelling changes from one
// to the next in blocks, from the same masks made without vectors.
#ifndef YUVCONV_FAST_PATH_H
#define YUVCONV_FAST_PATH_H

#include <cstddef>
#include <cstdint>

#include "entry_record.h"

namespace yuvconv {

// The paths, in the order of the table below.
enum class fast_path : std::uint8_t {
    exact,     // the exact scanner alone
    portable,  // the block reading over masks made a word at a time; runs anywhere
    ssse3,     // x86 SSSE3, when the processor has it
    avx2,      // x86 AVX2 (with BMI1 and POPCNT, which every AVX2 processor has)
};

// Converts the run of lines it can take at the start of [p, end) into out,
// advancing p past them and out past their output; stops at the first other
// line, or when too little input or output room is left for the next. Leaves
// the record as the lines it took set it.
using fast_run_fn = void (*)(const char*& p, const char* end, char*& out, char* out_end,
                             entry_record& record);

// One row of the table of paths: its name (as tests and benchmarks call it),
// whether this processor runs it, and its reading of lines (none for the
// exact path, which the list converter runs itself).
struct fast_path_entry {
    fast_path path;
    const char* name;
    bool (*supported)();
    fast_run_fn run;
};

// Every path, the exact one first and the fastest last.
extern const fast_path_entry fast_path_table[4];

// Input and output room that a fast path needs to look at a line, and the
// block of input that it reads for lines in other spellings.
inline constexpr std::size_t fast_path_window = 16;
inline constexpr std::size_t spelled_window = 64;
// Output room that such a block may need: a line for each of its bytes, and
// the spare bytes of a vector store.
inline constexpr std::size_t spelled_output_room =
    spelled_window * output_line_size + fast_path_window;

// The fast paths themselves (fast_paths/*.cpp). ssse3_run and avx2_run run
// only where the processor has SSSE3 / AVX2, and exist only on x86.
void portable_run(const char*& p, const char* end, char*& out, char* out_end,
                  entry_record& record);
#if defined(__x86_64__) || defined(__i386__)
#define YUVCONV_HAVE_X86 1
void ssse3_run(const char*& p, const char* end, char*& out, char* out_end, entry_record& record);
void avx2_run(const char*& p, const char* end, char*& out, char* out_end, entry_record& record);
#endif

}  // namespace yuvconv

#endif  // YUVCONV_FAST_PATH_H
