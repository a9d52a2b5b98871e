// The values that a stimulus list asks for, one for each data line, read by
// running the list through yuvconv's own converter: the same spellings, the
// same comment lines, the same kept entry record, the same arithmetic. Its
// output has one line for every input line: a copied comment line (it begins
// with '/') or a data line's "yy_uu_vv\n", so the n-th line out answers the
// n-th line in.
//
// The entry record behind a data line, all four 32-bit slots as the exact
// scanner fills them, is read only where a caller asks for it (a mismatch, an
// entry tried for the likely cause): from that line back to the last line
// that supplied each slot, or to the place last asked for. The bulk of the
// matching lines is never scanned twice.
#ifndef YUVCONV_CHECK_STIMULUS_READER_H
#define YUVCONV_CHECK_STIMULUS_READER_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "byte_classes.h"
#include "byte_stream.h"
#include "check/readmemh_lines.h"
#include "check/result_value.h"
#include "list_converter.h"

namespace yuvconv::check {

struct expected_entry {
    std::uint64_t line;  // the data line in the stimulus, from 1
    result_value value;
};

// The value of a data line as the converter writes it, "yy_uu_vv\n", at p.
constexpr std::uint32_t converted_value(const char* p) {
    // Lowercase hex digits only: 0-9 keep their low four bits, a-f (0x61 to
    // 0x66) add nine to theirs.
    const auto digit = [](char c) {
        const auto b = static_cast<std::uint32_t>(static_cast<unsigned char>(c));
        return (b & 15) + (b >> 6) * 9;
    };
    return digit(p[0]) << 20 | digit(p[1]) << 16 | digit(p[3]) << 12 | digit(p[4]) << 8 |
           digit(p[6]) << 4 | digit(p[7]);
}
static_assert(converted_value("09_af_5b\n") == 0x09af5b);

// Each byte's value as the high digit of a pair ([0]) and as the low one
// ([1]); 0xf00 for a byte that is no hex digit: a pair is two look-ups and
// an or, and one test finds any byte that is not a digit.
inline constexpr auto hex_pair_halves = [] {
    std::array<std::array<std::uint16_t, 256>, 2> t{};
    for (unsigned c = 0; c < 256; ++c) {
        const std::uint8_t v = hex_values[c];
        t[0][c] = static_cast<std::uint16_t>(v == not_hex ? 0xf00 : v << 4);
        t[1][c] = static_cast<std::uint16_t>(v == not_hex ? 0xf00 : v);
    }
    return t;
}();

class stimulus_reader {
public:
    enum class step : std::uint8_t { entry, end, failed };

    // With bulk, the $readmemh reading takes runs of lines many at a time.
    explicit stimulus_reader(byte_source& source, bool bulk = true) : source_(source), readmemh_(bulk) {
        starts_.at = start_offsets_;
        starts_.room = most_starts;
    }
    stimulus_reader(const stimulus_reader&) = delete;
    stimulus_reader& operator=(const stimulus_reader&) = delete;

    // The next data line's value; end after the last; failed when a read
    // failed (error() gives its errno), and from then on.
    step next(expected_entry& entry);

    int error() const { return error_; }

    // The entry record after data line `line`: the line of the entry that
    // next() gave last. Lines must be asked for in increasing order.
    entry_record record_of(std::uint64_t line) {
        // Most lines asked for are plain: their start is at hand (the
        // cursor's, when it is the next line), and they need nothing before
        // them.
        const char* const start = line == cursor_line_ && cursor_state_ == state::line_start ? cursor_
                                  : line > cursor_line_ ? starts_.find(in_buffer_, line)
                                                        : nullptr;
        if (start && in_end_ - start > 10 && start[10] == '\n' && plain_line_record(start, cursor_record_)) {
            cursor_ = start + 11;
            cursor_line_ = line + 1;
            cursor_state_ = state::line_start;
            return cursor_record_;
        }
        return record_by_walk(line);
    }

    // The record of a plain line at p, "f_hh_hh_hh" (ten bytes), which
    // supplies every slot: a few look-ups, not two scans. False, and record
    // untouched, for any other ten bytes.
    static bool plain_line_record(const char* p, entry_record& record) {
        if (p[1] != '_' || p[4] != '_' || p[7] != '_') return false;
        const auto value = [p](unsigned high, unsigned low) -> std::uint32_t {
            return hex_pair_halves[0][static_cast<unsigned char>(p[high])] |
                   hex_pair_halves[1][static_cast<unsigned char>(p[low])];
        };
        const std::uint32_t f = hex_pair_halves[1][static_cast<unsigned char>(p[0])], r = value(2, 3),
                            g = value(5, 6), b = value(8, 9);
        if ((f | r | g | b) & 0xf00) return false;
        record.slots[flag_slot] = f;
        record.slots[r_slot] = r;
        record.slots[g_slot] = g;
        record.slots[b_slot] = b;
        return true;
    }

    // The data lines whose record came from one whole-line scan over a
    // known record or a fill (not from a walk back), for the tests.
    std::uint64_t lines_read_in_one_go() const { return lines_read_in_one_go_; }

    // How the lines read so far would read to Verilog's $readmemh.
    const readmemh_lines& readmemh() const { return readmemh_; }

    // For a caller that compares whole lines in bulk: the converter's output
    // at hand, when the reader is at the start of a line there, ...
    bool at_line_start() const { return state_ == state::line_start; }
    std::uint64_t line() const { return line_; }  // the line at the reader's place
    const char* pending() const { return out_; }
    const char* pending_end() const { return out_end_; }
    // ... and taking the whole lines of it that the caller has read, up to
    // to, as next() would.
    void take_lines(const char* to, std::uint64_t lines) {
        out_ = to;
        line_ += lines;
    }

private:
    // record_of for any line: from it back to the last line that supplied
    // each slot, or to the cursor.
    entry_record record_by_walk(std::uint64_t line);
    // The same from the line back, for lines that keep slots from earlier;
    // with the line's fields over the fill, when they have been read.
    [[gnu::noinline]] entry_record record_by_walk_back(std::uint64_t line, const entry_record* fields_of_line);
    // The newline that ends line `line` (at start), or nullptr when it is
    // not at hand.
    const char* newline_of(std::uint64_t line, const char* start) const;
    // Takes the converter's output from out_ until a data line is complete.
    bool take_output(expected_entry& entry);
    bool refill();  // more output from the converter; false at the end or on failure
    // Scans the rest of the line at the cursor; false when it goes on past
    // the input at hand.
    bool finish_cursor_line();
    // Moves the cursor to the last whole line of the input at hand, before
    // that input is replaced.
    void advance_cursor_to_end();

    static constexpr std::size_t in_size = 128 * 1024;
    static constexpr std::size_t out_size = 128 * 1024;

    enum class state : std::uint8_t { line_start, comment, data };

    byte_source& source_;
    list_converter converter_;
    const char* in_ = in_buffer_;
    const char* in_end_ = in_buffer_;
    const char* out_ = out_buffer_;
    const char* out_end_ = out_buffer_;
    state state_ = state::line_start;
    std::uint8_t pending_ = 0;     // bytes of a data line in carry_
    char carry_[output_line_size];  // a data line that arrived in pieces
    bool input_ended_ = false;
    bool finished_ = false;
    bool failed_ = false;
    int error_ = 0;
    std::uint64_t line_ = 1;
    // The place whose record is known: the start of line cursor_line_, or
    // a place inside it (the line began in earlier input) with the scanner
    // part-way through it.
    const char* cursor_ = in_buffer_;
    std::uint64_t cursor_line_ = 1;
    state cursor_state_ = state::line_start;
    field_scanner cursor_scanner_;
    entry_record cursor_record_;
    std::uint64_t lines_read_in_one_go_ = 0;
    readmemh_lines readmemh_;
    // Where the lines of the input at hand begin: most lines are looked up,
    // not counted to.
    static constexpr std::size_t most_starts = in_size / 4;
    line_starts starts_;
    std::uint32_t start_offsets_[most_starts];
    char in_buffer_[in_size];
    char out_buffer_[out_size];
};

}  // namespace yuvconv::check

#endif  // YUVCONV_CHECK_STIMULUS_READER_H
