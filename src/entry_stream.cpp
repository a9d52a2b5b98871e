// The entry stream: data lines by the exact field scanner, canonical lines
// ("1_ff_00_00") by a fixed-shape reading tested against it, for the lists
// that yuvconv-gen writes (bench/gen_bench.sh measures it).
#include "entry_stream.h"

#include <cerrno>
#include <cstring>

#include "whole_transfers.h"

namespace yuvconv {

const char* read_canonical_line(const char* p, const char* last_newline, entry_record& record) {
    // Room for the shortest shape, "F_RR_GG_BB" and its newline.
    if (last_newline - p < 10) return nullptr;
    const std::size_t flag_digits = p[1] == '_' ? 1 : 2;
    if (flag_digits == 2 && (last_newline - p < 11 || p[2] != '_')) return nullptr;
    const char* const q = p + flag_digits;  // the '_' after the flag
    if (q[3] != '_' || q[6] != '_' || q[9] != '\n') return nullptr;
    const unsigned f0 = hex_value(p[0]), f1 = flag_digits == 2 ? hex_value(p[1]) : 0;
    const unsigned r1 = hex_value(q[1]), r0 = hex_value(q[2]);
    const unsigned g1 = hex_value(q[4]), g0 = hex_value(q[5]);
    const unsigned b1 = hex_value(q[7]), b0 = hex_value(q[8]);
    // A digit's value is below 16, not_hex is 0xff: one test for all eight.
    if ((f0 | f1 | r1 | r0 | g1 | g0 | b1 | b0) & 0xf0) return nullptr;
    record.slots[flag_slot] = flag_digits == 2 ? f0 << 4 | f1 : f0;
    record.slots[r_slot] = r1 << 4 | r0;
    record.slots[g_slot] = g1 << 4 | g0;
    record.slots[b_slot] = b1 << 4 | b0;
    return q + 9;
}

entry_stream::entry_stream(entry_source& source)
    : source_(source),
      buffer_(new char[buffer_size]),
      entry_buffer_(new entry_record[most_entries]),
      entries_(entry_buffer_.get()) {}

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
                if (count_) return step::entries;  // the comment line next time
                state_ = state::comment;
                first_piece_ = true;
                break;
            }
            // Data lines that lie whole in the buffer, one go each.
            while (last_newline_ && p_ <= last_newline_ && *p_ != '/') {
                const char* nl = read_canonical_line(p_, last_newline_, record_);
                if (nl)
                    ++fast_lines_;
                else
                    nl = field_scanner::scan_line(p_, last_newline_, record_);
                push(line_++);
                p_ = nl + 1;
                if (count_ == most_entries) return step::entries;
            }
            if (p_ != end_ && *p_ != '/') state_ = state::data;  // goes on past the buffer
            break;
        case state::comment: {
            const auto* nl = static_cast<const char*>(std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_)));
            const char* const piece_end = nl ? nl + 1 : end_;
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
            if (count_ == most_entries) return step::entries;
            break;
        }
    }
}

}  // namespace yuvconv
