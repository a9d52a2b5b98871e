// The comparison: the values a stimulus list asks for against a results file,
// entry by entry, each mismatch explained on a line of its own, then a
// summary line.
//
//   12: stimulus line 14: expected 51_5b_f0, got 52_5b_ee (Y +1, V -2)
//   2000000 entries compared, 1 mismatch
//
// A difference is the result less the expected value; a component with an
// unknown digit (x or z) is named "unknown".
#ifndef YUVCONV_CHECK_CHECKER_H
#define YUVCONV_CHECK_CHECKER_H

#include <cstddef>
#include <cstdint>
#include <limits>

#include "check/byte_stream.h"
#include "check/result_value.h"
#include "check/results_reader.h"

namespace yuvconv::check {

struct check_options {
    std::uint64_t max_listed = std::numeric_limits<std::uint64_t>::max();
    // Runs of matching lines in the common spellings are compared as bytes,
    // a word at a time; without it every entry takes the one exact way,
    // which stays the authority (the tests compare the two).
    bool bulk = true;
};

struct check_result {
    enum outcome { same, different, trouble };
    enum trouble_kind { no_trouble, stimulus_unreadable, results_unreadable, results_malformed,
                        output_failed };
    enum leftover_kind { no_leftover, stimulus_left, results_left };

    outcome what = same;
    trouble_kind cause = no_trouble;  // when what is trouble
    int error = 0;              // errno of a failed read or write
    malformed_line malformed;   // for results_malformed

    std::uint64_t compared = 0;
    std::uint64_t mismatches = 0;
    std::uint64_t listed = 0;
    leftover_kind leftover = no_leftover;
    std::uint64_t leftover_count = 0;  // entries of the longer file with no partner
    std::uint64_t leftover_line = 0;   // the first of them, in its own file
};

// Compares the two lists, writing the mismatch lines and the summary line to
// out. On trouble it stops at once: what was listed stays, and no summary is
// written.
check_result check_lists(byte_source& stimulus, byte_source& results, byte_sink& out,
                         const check_options& options = {});

// The mismatch line, newline included, into out; returns its length.
inline constexpr std::size_t max_mismatch_line = 160;
std::size_t format_mismatch(std::uint64_t results_line, std::uint64_t stimulus_line,
                            const result_value& expected, const result_value& got, char* out);

// The summary line, newline included, into out; returns its length.
inline constexpr std::size_t max_summary_line = 256;
std::size_t format_summary(const check_result& result, char* out);

}  // namespace yuvconv::check

#endif  // YUVCONV_CHECK_CHECKER_H
