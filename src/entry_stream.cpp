// The entry stream: data lines by the exact field scanner, canonical lines
// ("1_ff_00_00") by a fixed-shape reading tested against it, which reads the
// exhaustive list 2.1 to 2.4 times as fast as the scanner alone (in memory,
// medians of 7; --cover as a whole 1.9 to 2.1 times).
#include "entry_stream.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "whole_transfers.h"

namespace yuvconv {

namespace {

// Two bytes, the first in the low byte of the index, as two hex digits: the
// value, or bad_pair when either is not a hex digit. 128 KiB, made on first
// use rather than built into the program's constants.
constexpr std::uint16_t bad_pair = 0x100;

const std::uint16_t* pair_values() {
    static const std::unique_ptr<std::uint16_t[]> table = [] {
        std::unique_ptr<std::uint16_t[]> t(new std::uint16_t[65536]);
        for (unsigned i = 0; i < 65536; ++i) {
            const unsigned high = hex_value(static_cast<char>(i & 0xff)), low = hex_value(static_cast<char>(i >> 8));
            t[i] = high == not_hex || low == not_hex ? bad_pair : static_cast<std::uint16_t>(high << 4 | low);
        }
        return t;
    }();
    return table.get();
}

// Two bytes as the index of pair_values.
inline unsigned pair_at(const char* p) {
    return static_cast<unsigned char>(p[0]) | static_cast<unsigned>(static_cast<unsigned char>(p[1])) << 8;
}

// One shape, "F_RR_GG_BB\n" (flag_digits 1) or "FF_RR_GG_BB\n" (2): its
// separators and newline by byte, its digits a pair at a time.
template <unsigned flag_digits>
inline const char* read_shape(const char* p, entry_record& record, const std::uint16_t* pairs) {
    constexpr unsigned f = flag_digits;  // where the first '_' is
    if (p[f] != '_' || p[f + 3] != '_' || p[f + 6] != '_' || p[f + 9] != '\n') return nullptr;
    const unsigned flag = f == 1 ? hex_value(p[0]) : pairs[pair_at(p)];
    const unsigned r = pairs[pair_at(p + f + 1)];
    const unsigned g = pairs[pair_at(p + f + 4)];
    const unsigned b = pairs[pair_at(p + f + 7)];
    // A single digit's not_hex is above 0xf, a pair's bad_pair above 0xff.
    if (((f == 1 ? flag >> 4 : flag >> 8) | ((r | g | b) >> 8)) != 0) return nullptr;
    record.slots[flag_slot] = flag;
    record.slots[r_slot] = r;
    record.slots[g_slot] = g;
    record.slots[b_slot] = b;
    return p + f + 9;
}
static_assert(not_hex > 0xf && bad_pair > 0xff);

inline const char* read_canonical(const char* p, const char* last_newline, entry_record& record,
                                  const std::uint16_t* pairs) {
    // Room for the shortest shape, "F_RR_GG_BB" and its newline.
    const std::ptrdiff_t room = last_newline - p;
    if (room < 10) [[unlikely]]
        return nullptr;
    if (p[1] == '_') [[likely]]
        return read_shape<1>(p, record, pairs);
    return room >= 11 ? read_shape<2>(p, record, pairs) : nullptr;
}

}  // namespace

const char* read_canonical_line(const char* p, const char* last_newline, entry_record& record) {
    return read_canonical(p, last_newline, record, pair_values());
}

entry_stream::entry_stream(byte_source& source)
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
            if (last_newline_ && p_ <= last_newline_) {
                if (count_ == 0) first_line_ = line_;
                entry_record record = record_;
                entry_record* out = entries_ + count_;
                entry_record* const out_end = entries_ + most_entries;
                const char* p = p_;
                std::uint64_t fast = 0;
                const std::uint16_t* const pairs = pair_values();
                while (out != out_end && p <= last_newline_ && *p != '/') {
                    const char* nl = read_canonical(p, last_newline_, record, pairs);
                    if (nl) [[likely]]
                        ++fast;
                    else
                        nl = field_scanner::scan_line(p, last_newline_, record);
                    *out++ = record;
                    p = nl + 1;
                }
                const auto lines = static_cast<std::size_t>(out - (entries_ + count_));
                record_ = record;
                p_ = p;
                count_ += lines;
                line_ += lines;
                fast_lines_ += fast;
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
