// The comparison: the values a stimulus list asks for against a results file,
// entry by entry, each mismatch explained on a line of its own, then the
// statistics, the likely causes and the summary line.
//
//   12: stimulus line 14 (1_ff_00_00): expected 51_5b_f0, got 52_5b_ee (Y +1, V -2)
//   V: 1 of 2000000 differs (1 converted): -2: 1; largest -2, mean -2.00
//   V: the 1 mismatch is explained by: ... (tried on 12000 entries)
//   2000000 entries compared, 1 mismatch
//
// A difference is the result less the expected value; a component with an
// unknown digit (x or z) is named "unknown". Everything the text says is in
// check_result too, for callers that want it without reading text.
#ifndef YUVCONV_CHECK_CHECKER_H
#define YUVCONV_CHECK_CHECKER_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "byte_stream.h"
#include "check/causes.h"
#include "check/readmemh_lines.h"
#include "check/result_value.h"
#include "check/results_reader.h"

namespace yuvconv::check {

// One mismatch: where it is in both files, the entry that went in (the
// record's flag, all 32 bits, and its components' low bytes), and the two
// values.
struct mismatch_record {
    std::uint64_t results_line = 0;
    std::uint64_t stimulus_line = 0;
    std::uint32_t flag = 0;
    std::uint8_t r = 0, g = 0, b = 0;
    result_value expected, got;
};

// The differences of one component (0 Y, 1 U, 2 V) over the entries where it
// differs, tolerated ones included.
struct component_stats {
    // Differences of -4 and less, -3, -2, -1, +1, +2, +3, +4 and more.
    static constexpr int buckets = 8;
    static constexpr int bucket_of(int difference) {
        return difference <= -4 ? 0 : difference >= 4 ? 7 : difference < 0 ? difference + 4 : difference + 3;
    }
    std::uint64_t differ = 0;          // entries, unknown digits included
    std::uint64_t converted = 0;       // of those, entries whose flag is set
    std::uint64_t passed_through = 0;  // and whose flag is clear
    std::uint64_t unknown = 0;         // with an x or z digit in the result
    std::uint64_t beyond = 0;          // unknown, or beyond the tolerance: failures
    std::uint64_t histogram[buckets] = {};
    int largest = 0;                   // the first difference of the largest size
    std::int64_t sum = 0;              // of the known differences
    double mean() const {
        const std::uint64_t known = differ - unknown;
        return known ? static_cast<double>(sum) / static_cast<double>(known) : 0.0;
    }
};

// Results that are the expected values shifted: results entry i + by holds
// the value of stimulus entry i from the entries named on.
struct shift_finding {
    bool found = false;
    int by = 0;                        // +1: the results have one entry too many first
    std::uint64_t stimulus_line = 0;   // the first pair that the shift matches
    std::uint64_t results_line = 0;
    std::uint64_t matched = 0;         // pairs that match with the shift, from there on
    std::uint64_t compared = 0;        // pairs compared with the shift
};

struct check_options {
    std::uint64_t max_listed = std::numeric_limits<std::uint64_t>::max();
    // Runs of matching lines in the common spellings are compared as bytes,
    // a word at a time; without it every entry takes the one exact way,
    // which stays the authority (the tests compare the two).
    bool bulk = true;
    // Entries whose components each differ by at most this much (Y, U, V)
    // match within tolerance: counted apart, not listed, not a failure.
    std::uint8_t tolerance[3] = {0, 0, 0};
    // Write the mismatch lines and the summary to out; without, only the
    // result is filled in.
    bool text = true;
    // The first mismatches kept in check_result::first.
    std::size_t kept = 20;
    // Called for every mismatch, listed or not, tolerated ones aside.
    void (*on_mismatch)(const mismatch_record& m, void* context) = nullptr;
    void* context = nullptr;
    // The entries tried for the likely cause: every mismatch, every entry of
    // the first cause_all, and one matching entry in cause_every after them.
    std::uint64_t cause_all = 4096;
    std::uint64_t cause_every = 256;
    bool find_shift = true;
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
    std::uint64_t mismatches_converted = 0;       // of them, entries whose flag is set
    std::uint64_t mismatches_passed_through = 0;  // and whose flag is clear
    std::uint64_t within_tolerance = 0;
    std::uint8_t tolerance[3] = {0, 0, 0};
    std::uint64_t listed = 0;
    leftover_kind leftover = no_leftover;
    std::uint64_t leftover_count = 0;  // entries of the longer file with no partner
    std::uint64_t leftover_line = 0;   // the first of them, in its own file

    component_stats stats[3];
    cause_finder causes;               // the entries tried, and what explains each component
    std::uint64_t tried_in_bulk = 0;   // of them, those the bulk comparison passed (for the tests)
    shift_finding shift;
    // Stimulus lines that $readmemh reads otherwise, by kind; and the kinds
    // whose first line is the line of the first mismatch (a bit each).
    readmemh_count readmemh[readmemh_kind_count];
    unsigned first_mismatch_at_readmemh = 0;
    std::vector<mismatch_record> first;  // the first options.kept mismatches
};

// Compares the two lists, writing the mismatch lines and the summary to out.
// On trouble it stops at once: what was listed stays, and no summary is
// written.
check_result check_lists(byte_source& stimulus, byte_source& results, byte_sink& out,
                         const check_options& options = {});

// The stimulus entry as the list's canonical spelling writes it,
// "%x_%02x_%02x_%02x" (1_ff_00_00); returns its length (at most 17).
std::size_t format_entry(std::uint32_t flag, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                         char* out);

// The mismatch line, newline included, into out; returns its length.
inline constexpr std::size_t max_mismatch_line = 180;
std::size_t format_mismatch(const mismatch_record& m, char* out);

// The summary: a line of statistics for each component that differs, the
// cause lines, the shift and $readmemh notes, and the summary line last,
// newline included; into out, which needs max_summary bytes.
inline constexpr std::size_t max_summary_line = 512;
inline constexpr std::size_t max_summary = 3 * 512 + 3 * cause_finder::max_line + 4 * max_summary_line;
std::size_t format_summary(const check_result& result, char* out);

// The summary line alone (the last line of the summary).
std::size_t format_summary_line(const check_result& result, char* out);

}  // namespace yuvconv::check

#endif  // YUVCONV_CHECK_CHECKER_H
