// The entry stream: data lines by the fastest path's reading of records
// (fast_path.h), and the lines it leaves by the exact field scanner: the
// exhaustive list 3.4x as fast as the scanner with a fixed-shape reading of
// canonical lines, the mixed list 3.4x (AVX2, in memory, medians of 5).
// Comments skipped, a run of entries spans them: a bin count of the mixed
// list in 0.74x the time of runs that each comment line ends.
#include "entry_stream.h"

#include <cerrno>
#include <cstring>

#include "list_converter.h"
#include "whole_transfers.h"

namespace yuvconv {

entry_stream::entry_stream(byte_source& source, comments mode)
    : source_(source),
      buffer_(new char[buffer_size]),
      entry_buffer_(new entry_record[most_entries]),
      entries_(entry_buffer_.get()),
      skip_comments_(mode == comments::skipped),
      read_records_(fast_path_table[static_cast<std::size_t>(best_fast_path())]->records) {}

void entry_stream::push(std::uint64_t line) {
    if (count_ == 0) first_line_ = line;
    entries_[count_++] = record_;
}

entry_stream::step entry_stream::next() {
    if (failed_) return step::failed;
    count_ = 0;
    for (;;) {
        if (p_ == end_) {
            if (input_ended_) {
                if (state_ == state::data) {
                    // The last data line, without a newline, still counts.
                    scanner_.end_line(record_);
                    push(line_++);
                }
                state_ = state::line_start;
                return count_ ? step::entries : step::end;
            }
            const ssize_t got = read_some(source_, buffer_.get(), buffer_size);
            if (got < 0) {
                error_ = errno;
                failed_ = true;
                return count_ ? step::entries : step::failed;
            }
            if (got == 0) {
                input_ended_ = true;
                continue;
            }
            p_ = buffer_.get();
            end_ = p_ + got;
            last_newline_ = last_newline_in(p_, end_);
            continue;
        }
        switch (state_) {
        case state::line_start:
            if (*p_ == '/') {
                if (count_ && !skip_comments_) return step::entries;  // the comment line next time
                state_ = state::comment;
                first_piece_ = true;
                break;
            }
            // Data lines that lie whole in the buffer: many at a time by the
            // fast reading, the lines it leaves one at a time by the scanner.
            if (last_newline_ && p_ <= last_newline_) {
                if (count_ == 0) first_line_ = line_;
                entry_record record = record_;
                entry_record* const first = entries_ + count_;
                entry_record* out = first;
                entry_record* const out_end = entries_ + most_entries;
                const char* p = p_;
                std::uint64_t fast = 0;
                while (p <= last_newline_ && *p != '/' && out != out_end) {
                    if (read_records_ && static_cast<std::size_t>(out_end - out) >= block_size) {
                        entry_record* const before = out;
                        read_records_(p, end_, out, out_end, record);
                        fast += static_cast<std::uint64_t>(out - before);
                        if (p > last_newline_ || *p == '/' || static_cast<std::size_t>(out_end - out) < block_size)
                            break;
                    }
                    p = field_scanner::scan_line(p, last_newline_, record) + 1;
                    *out++ = record;
                }
                const auto lines = static_cast<std::size_t>(out - first);
                record_ = record;
                p_ = p;
                count_ += lines;
                line_ += lines;
                fast_lines_ += fast;
                if (full()) return step::entries;
            }
            if (p_ != end_ && *p_ != '/') state_ = state::data;  // goes on past the buffer
            break;
        case state::comment: {
            const auto* nl = static_cast<const char*>(std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_)));
            const char* const piece_end = nl ? nl + 1 : end_;
            if (skip_comments_) {
                p_ = piece_end;
                if (nl) {
                    state_ = state::line_start;
                    ++line_;
                }
                break;
            }
            comment_ = p_;
            comment_size_ = static_cast<std::size_t>(piece_end - p_);
            comment_starts_ = first_piece_;
            comment_ends_ = nl != nullptr;
            comment_line_ = line_;
            first_piece_ = false;
            p_ = piece_end;
            if (nl) {
                state_ = state::line_start;
                ++line_;
            }
            return step::comment;
        }
        case state::data:
            p_ = scanner_.scan(p_, end_, record_);
            if (p_ == end_) break;  // more of the line to come
            scanner_.end_line(record_);
            push(line_++);
            ++p_;
            state_ = state::line_start;
            if (full()) return step::entries;
            break;
        }
    }
}

}  // namespace yuvconv
