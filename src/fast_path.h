// The fast paths' one interface and their table. A fast path converts the
// lines it can take many at a time and leaves the rest to the exact scanner
// (field_scanner.h), the authority: each must give the same bytes and leave
// the same record as the exact path, on any input.
#ifndef YUVCONV_FAST_PATH_H
#define YUVCONV_FAST_PATH_H

#include <cstddef>
#include <cstdint>

#include "entry_record.h"

#if defined(__x86_64__) || defined(__i386__)
#define YUVCONV_HAVE_X86 1
#endif

namespace yuvconv {

// The paths, in the order of the table below.
enum class fast_path : std::uint8_t {
    exact,     // the exact scanner alone
    portable,  // the block reader over masks made a word at a time; runs anywhere
    ssse3,     // the block reader over SSSE3
    avx2,      // the block reader over AVX2 (with BMI1 and POPCNT), and runs of fixed shapes
};

// Converts the lines it can take at the start of [p, end) into out,
// advancing p past them and out past their output; stops at the first other
// line, or when too little input or output room is left for the next. Leaves
// the record as the lines it took set it.
using fast_run_fn = void (*)(const char*& p, const char* end, char*& out, char* out_end, entry_record& record);

// Reads the data lines it can take at the start of [p, end) as the exact
// scanner reads them: after each, the whole record (every bit of the four
// slots, values kept across short lines) into out; advances p and out past
// them. Takes lines whose first four fields have at most two significant
// digits each (signed or not); stops at any other line, at a comment line,
// and when too little input is left for its next step or too little room
// (a block of input wants block_size records of room; nothing is stored at
// or past out_end). Takes nothing when a slot of the record holds a value
// that no such field gives (0x100 to 0xffffff00). For tools that want a
// list's entries, not its output; the exact scanner reads the lines it
// leaves (as entry_stream.cpp does).
using fast_records_fn = void (*)(const char*& p, const char* end, entry_record*& out, entry_record* out_end,
                                 entry_record& record);

// One bit a byte of a 64-byte block (bit i: byte i), for each class that
// the reading of lines tells apart.
struct block_masks {
    std::uint64_t hex, separator, x, sign, minus, zero, newline;
};

// The block that a fast path reads lines from, and the input and output room
// that reading it needs: a line for each byte, and the spare bytes that a
// format kernel may store past its lines.
inline constexpr std::size_t block_size = 64;
inline constexpr std::size_t format_spare = 64;
inline constexpr std::size_t block_output_room = block_size * output_line_size + format_spare;

// One row of the table: the path's name (as tests and benchmarks call it),
// whether this processor runs it, its reading of lines and of records (none
// for the exact path, which the list converter runs itself), and its
// per-target layer, for
// the tests: the block's masks, the output lines of packed records (as by
// pack_record; up to format_spare bytes stored past them), and its runs of
// fixed shapes where it has them, into output lines and into records
// (returning how many lines they took; records need 8 of room past them).
struct fast_path_entry {
    fast_path path;
    const char* name;
    bool (*supported)();
    fast_run_fn run;
    block_masks (*classify)(const char* block);
    void (*format)(const std::uint32_t* records, std::size_t n, char* out);
    std::size_t (*fixed_runs)(const char*& p, const char* end, char*& out, char* out_end, entry_record& record);
    fast_records_fn records;
    std::size_t (*fixed_records)(const char*& p, const char* end, entry_record*& out, entry_record* out_end,
                                 entry_record& record);
};

// Every path, indexed by fast_path: the exact one first and the fastest last.
// The rows of the x86 paths are there on every machine; off x86 they are not
// supported.
extern const fast_path_entry* const fast_path_table[4];

// The paths' own rows (fast_paths/*.cpp; off x86, list_converter.cpp).
extern const fast_path_entry portable_path, ssse3_path, avx2_path;

}  // namespace yuvconv

#endif  // YUVCONV_FAST_PATH_H
