// A colour list read as yuvconv reads it, for tools that want its entries
// rather than its output: each data line's whole entry record (the four
// 32-bit slots as they stand after the line, values kept across short lines)
// and each comment line's bytes, in input order. Lines may be of any length;
// the stream holds a fixed buffer, never a whole line.
#ifndef YUVCONV_ENTRY_STREAM_H
#define YUVCONV_ENTRY_STREAM_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "byte_stream.h"
#include "colour_list.h"
#include "fast_path.h"

namespace yuvconv {

class entry_stream {
public:
    enum class step : std::uint8_t { entries, comment, end, failed };
    // The most entries that one step hands over.
    static constexpr std::size_t most_entries = 1024;

    // What becomes of comment lines: handed over as steps, or skipped, for
    // readers that want the entries alone; those then come in long runs
    // whose entries need not lie on consecutive lines.
    enum class comments : std::uint8_t { handed_over, skipped };

    explicit entry_stream(byte_source& source, comments mode = comments::handed_over);
    entry_stream(const entry_stream&) = delete;
    entry_stream& operator=(const entry_stream&) = delete;

    // The next step: a run of entries, a piece of a comment line, the end of
    // the input, or a failed read (and from then on, failed). Entries read
    // before a failure are handed over first.
    step next();

    // After step::entries: the records after each of a run of consecutive
    // data lines, at least one; the first is on input line first_line()
    // (from 1), the others follow it line by line (comments handed over).
    const entry_record* entries() const { return entries_; }
    std::size_t entry_count() const { return count_; }
    std::uint64_t first_line() const { return first_line_; }

    // After step::comment: a piece of the comment line on input line
    // comment_line(). A line comes in as many pieces as the reads cut it
    // into; the first begins with its '/', the last holds its newline
    // (none when the input ends without one).
    const char* comment_data() const { return comment_; }
    std::size_t comment_size() const { return comment_size_; }
    bool comment_starts() const { return comment_starts_; }
    bool comment_ends() const { return comment_ends_; }
    std::uint64_t comment_line() const { return comment_line_; }

    // After step::failed: the failed read's errno.
    int error() const { return error_; }

    // How many data lines the fast path's reading of records took (the
    // rest went to the exact scanner), so far.
    std::uint64_t lines_read_fast() const { return fast_lines_; }

private:
    void push(std::uint64_t line);
    // Whether to hand the entries over before reading more: too little room
    // is left for the fast reading's next step.
    bool full() const { return most_entries - count_ < (read_records_ ? block_size : 1); }

    enum class state : std::uint8_t { line_start, comment, data };
    static constexpr std::size_t buffer_size = 128 * 1024;

    byte_source& source_;
    std::unique_ptr<char[]> buffer_;
    std::unique_ptr<entry_record[]> entry_buffer_;
    entry_record* entries_;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    const char* last_newline_ = nullptr;  // in [p_, end_), or nullptr
    state state_ = state::line_start;
    bool input_ended_ = false;
    bool failed_ = false;
    bool comment_starts_ = false;
    bool comment_ends_ = false;
    bool first_piece_ = false;
    bool skip_comments_;
    int error_ = 0;
    std::size_t count_ = 0;
    std::uint64_t first_line_ = 0;
    std::uint64_t line_ = 1;  // the line that p_ is on
    std::uint64_t fast_lines_ = 0;
    const char* comment_ = nullptr;
    std::size_t comment_size_ = 0;
    std::uint64_t comment_line_ = 0;
    field_scanner scanner_;
    entry_record record_;
    fast_records_fn read_records_;
};

}  // namespace yuvconv

#endif  // YUVCONV_ENTRY_STREAM_H
