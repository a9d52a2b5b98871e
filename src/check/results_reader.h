// Results files: the values that a testbench or a golden model wrote, one to
// a line, as yuvconv writes them ("51_5b_f0") or as Verilog's $writememh
// writes a 24-bit memory ("515bf0").
//
// A line is, with blanks, tabs, carriage returns, vertical tabs and form
// feeds allowed before and after it:
//   - nothing: a blank line, skipped;
//   - '/' and anything after it: a comment, skipped (yuvconv's copied comment
//     lines and $writememh's "// 0x00000010" headers);
//   - a value: six digits, with underscores anywhere after the first digit
//     (as in a Verilog number). A digit is 0-9, a-f or A-F, or x, X, z or Z,
//     which a simulator writes for unknown or floating bits. More digits are
//     taken when those beyond the six are zeros, as $writememh writes a
//     memory of 32-bit words that holds {8'h00, y, u, v}; or x or z there
//     (xxxxxxxx, a word never written): unknown bits that may hide any
//     value, so the whole value is unknown and never matches;
//   - an '@' address line whose address is the index of the next value
//     ("@0" first, "@10" after sixteen values), as some simulators' $writememh
//     writes before each block: skipped.
// Anything else is malformed: another address (only consecutive results are
// compared, from the first on), fewer than six digits, a digit other than 0
// beyond the six, a 0x prefix, an underscore first, a second word, any other
// byte. The last line needs no newline.
//
// The reader keeps its place between pieces of input and holds no line: a
// line of any length costs no memory.
#ifndef YUVCONV_CHECK_RESULTS_READER_H
#define YUVCONV_CHECK_RESULTS_READER_H

#include <cstddef>
#include <cstdint>

#include "byte_classes.h"
#include "check/result_value.h"

namespace yuvconv::check {

struct result_entry {
    std::uint64_t line;  // in the results file, from 1
    result_value value;
};

// Why a line is not a value, as a short text for the user.
struct malformed_line {
    std::uint64_t line = 0;
    char reason[160] = {};
};

class results_reader {
public:
    enum class step : std::uint8_t { value, need_input, malformed };

    // Reads from [p, end) up to and including the end of the next value's
    // line, and returns value with the entry; need_input when the piece ran
    // out first; malformed when a line is not a value (then error() says
    // why, and the reader must not be used further). p is advanced past what
    // was read.
    step next(const char*& p, const char* end, result_entry& entry);

    // The input has ended: returns value for a last value line without a
    // newline, need_input when there is none, or malformed.
    step finish(result_entry& entry);

    const malformed_line& error() const { return error_; }

    // The line that the reader is in or about to begin, from 1.
    std::uint64_t line() const { return line_; }

    // For a caller that reads whole value lines in bulk: the reader is at
    // the start of a line, and takes count lines that the caller has read.
    bool at_line_start() const { return state_ == state::line_start; }
    void take_lines(std::uint64_t count, std::uint64_t values) {
        line_ += count;
        values_ += values;
    }

private:
    enum class state : std::uint8_t { line_start, leading, comment, digits, trailing, address,
                                      after_address };

    step end_value(result_entry& entry);
    step end_address();
    step fail(const char* reason, int byte = -1);

    state state_ = state::line_start;
    std::uint8_t digits_ = 0;  // digits of the value so far, at most six
    char first_digit_ = 0;
    std::uint8_t total_digits_ = 0;  // up to 255
    bool prefix_ = false;            // the value began "0x"
    char high_unknown_ = 0;          // an x or z beyond the six digits, as written
    result_value value_;
    std::uint64_t line_ = 1;
    std::uint64_t values_ = 0;     // values read so far
    std::uint64_t address_ = 0;    // of an address line, as far as it is read
    bool address_digits_ = false;
    bool address_too_long_ = false;
    malformed_line error_;
};

// A line of the commonest shapes, "hh_hh_hh\n", "hhhhhh\n" or "00hhhhhh\n" (a
// memory of 32-bit words) with hex digits of either case, each perhaps with
// "\r\n" for its newline, at p, where n
// bytes are readable: its value, with its length (newline included) in
// length; or -1 for any other line.
long common_line_value(const char* p, std::size_t n, std::size_t& length);

// The value of the line "hh_hh_hh\n" at p, whose underscores and newline the
// caller has seen (9 bytes readable): what common_line_value gives for it,
// in a few instructions where a line that differs is read in bulk.
inline long underscored_line_value(const char* p) {
    unsigned value = 0, digits = 0;
    for (const unsigned i : {0u, 1u, 3u, 4u, 6u, 7u}) {
        const unsigned d = hex_value(p[i]);
        digits |= d;
        value = value << 4 | (d & 15);
    }
    return digits > 15 ? -1 : static_cast<long>(value);  // not_hex has the high bits set
}

// One whole line (no newline needed) as the reader takes it: for tests and
// for anyone who wants a single value.
enum class line_kind : std::uint8_t { value, skipped, malformed };
line_kind read_results_line(const char* text, std::size_t length, result_value& value,
                            malformed_line& error);

}  // namespace yuvconv::check

#endif  // YUVCONV_CHECK_RESULTS_READER_H
