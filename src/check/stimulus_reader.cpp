#include "check/stimulus_reader.h"

#include <cassert>
#include <cerrno>
#include <bit>
#include <cstring>

#include "byte_classes.h"

namespace yuvconv::check {

namespace {

// Where the n-th line after p begins (n newlines on), or nullptr when the
// input at hand has fewer. Eight bytes a step: mismatches a hundred lines
// apart make this walk over nearly all of the list.
const char* skip_lines(const char* p, const char* end, std::uint64_t n) {
    constexpr std::uint64_t ones = 0x0101010101010101, lows = 0x7f7f7f7f7f7f7f7f;
    while (n != 0 && end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const std::uint64_t x = w ^ (ones * '\n');
        // The high bit of each byte that is a newline, exactly.
        std::uint64_t t = ~(((x & lows) + lows) | x | lows);
        const std::uint64_t count = ((t >> 7) * ones) >> 56;
        if (count < n) {
            n -= count;
            p += 8;
            continue;
        }
        while (--n != 0) t &= t - 1;
        if constexpr (std::endian::native == std::endian::little)
            return p + __builtin_ctzll(t) / 8 + 1;
        else
            return p + (63 - __builtin_ctzll(__builtin_bswap64(t))) / 8 + 1;  // not reached on LE
    }
    for (; n != 0; --n) {
        const void* const nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!nl) return nullptr;
        p = static_cast<const char*>(nl) + 1;
    }
    return p;
}

// The record of a plain line from p to end (its newline).
bool plain_record(const char* p, const char* end, entry_record& record) {
    return end - p == 10 && stimulus_reader::plain_line_record(p, record);
}

constexpr std::uint32_t unlikely = 0x5ac3e91d;  // 8 digits; its negation too

// A data line's fields over a record of fill. A line that ends in a newline
// (at line + length) is read by the scanner's whole-line reading, the last
// line of a list without one a piece at a time.
void scan_over(const char* line, std::size_t length, bool newline, entry_record& record, std::uint32_t fill) {
    for (std::uint32_t& s : record.slots) s = fill;
    if (newline) field_scanner::scan_line(line, line + length, record);
    else scan_fields(line, length, record);
}

// How many slots the line supplies (fields fill them in order), given its
// fields over a fill no short field gives: where the last slots kept it, a
// second record, which differs from the first in every bit, decides, unless
// the line is too short to hold an eight-digit field.
unsigned supplied_slots(const char* line, std::size_t length, bool newline, const entry_record& fields) {
    unsigned n = slot_count;
    while (n != 0 && fields.slots[n - 1] == unlikely) --n;
    if (n == slot_count || length < 8) return n;
    entry_record other;
    scan_over(line, length, newline, other, ~unlikely);
    while (n != slot_count && fields.slots[n] == other.slots[n]) ++n;
    return n;
}

}  // namespace

bool stimulus_reader::finish_cursor_line() {
    for (;;) {
        if (cursor_ == in_end_) {
            if (!input_ended_) return false;
            if (cursor_state_ == state::line_start) return true;  // no line left
            if (cursor_state_ == state::data) cursor_scanner_.end_line(cursor_record_);
            cursor_state_ = state::line_start;
            ++cursor_line_;
            return true;
        }
        switch (cursor_state_) {
        case state::line_start:
            // A plain line gives the whole record by itself.
            if (in_end_ - cursor_ > 10 && cursor_[10] == '\n' && plain_record(cursor_, cursor_ + 10, cursor_record_)) {
                cursor_ += 11;
                ++cursor_line_;
                return true;
            }
            // A data line whose newline is at hand is read in one go.
            if (*cursor_ != '/') {
                if (const char* const nl = newline_of(cursor_line_, cursor_)) {
                    field_scanner::scan_line(cursor_, nl, cursor_record_);
                    ++lines_read_in_one_go_;
                    cursor_ = nl + 1;
                    ++cursor_line_;
                    return true;
                }
            }
            cursor_state_ = *cursor_ == '/' ? state::comment : state::data;
            cursor_scanner_ = field_scanner{};
            break;
        case state::comment: {
            const void* const nl =
                std::memchr(cursor_, '\n', static_cast<std::size_t>(in_end_ - cursor_));
            if (!nl) {
                cursor_ = in_end_;
                break;
            }
            cursor_ = static_cast<const char*>(nl) + 1;
            cursor_state_ = state::line_start;
            ++cursor_line_;
            return true;
        }
        case state::data: {
            const char* const at = cursor_scanner_.scan(cursor_, in_end_, cursor_record_);
            if (at == in_end_) {
                cursor_ = in_end_;
                break;
            }
            cursor_scanner_.end_line(cursor_record_);
            cursor_ = at + 1;
            cursor_state_ = state::line_start;
            ++cursor_line_;
            return true;
        }
        }
    }
}

const char* stimulus_reader::newline_of(std::uint64_t line, const char* start) const {
    if (const char* const next = starts_.find(in_buffer_, line + 1)) return next - 1;
    return static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(in_end_ - start)));
}

// Flattened: with the scanner's line reading inlined here, a line costs
// some 150 instructions, not 180 (callgrind, mixed spellings).
[[gnu::flatten]] entry_record stimulus_reader::record_by_walk(std::uint64_t line) {
    if (line < cursor_line_) return cursor_record_;  // asked twice
    if (line == cursor_line_) {
        finish_cursor_line();
        return cursor_record_;
    }
    // Most lines asked for supply every slot themselves: one scan, and a
    // last slot that no longer holds the fill says so.
    if (const char* const start = starts_.find(in_buffer_, line)) {
        const char* const nl = newline_of(line, start);
        if (nl && *start != '/') {
            entry_record record;
            scan_over(start, static_cast<std::size_t>(nl - start), true, record, unlikely);
            if (record.slots[b_slot] != unlikely) {
                cursor_ = nl + 1;
                cursor_line_ = line + 1;
                cursor_state_ = state::line_start;
                cursor_record_ = record;
                ++lines_read_in_one_go_;
                return record;
            }
            return record_by_walk_back(line, &record);
        }
    }
    return record_by_walk_back(line, nullptr);
}

entry_record stimulus_reader::record_by_walk_back(std::uint64_t line, const entry_record* fields_of_line) {
    // The end of the cursor's line, and the line asked for after it.
    const char* after_cursor = starts_.find(in_buffer_, cursor_line_ + 1);
    if (!after_cursor) after_cursor = skip_lines(cursor_, in_end_, 1);
    const char* start = starts_.find(in_buffer_, line);
    if (!start && after_cursor) start = skip_lines(after_cursor, in_end_, line - cursor_line_ - 1);
    if (!start) {  // not at hand: cannot happen for a line just converted
        while (cursor_line_ <= line && finish_cursor_line()) {
        }
        return cursor_record_;
    }
    const char* const nl = newline_of(line, start);
    const char* const end = nl ? nl : in_end_;

    // From the line back, each slot from the last line that supplied it;
    // a plain line supplies all four. Fields fill slots in order, so the
    // slots known are always the first `known`.
    entry_record record, fields;
    unsigned known = plain_record(start, end, record) ? unsigned{slot_count} : 0u;
    const char* s = start;
    const char* e = end;
    std::uint64_t n = line;  // the line at s
    while (known != slot_count) {
        if (s == e || *s != '/') {
            const std::size_t length = static_cast<std::size_t>(e - s);
            if (s == start && fields_of_line) fields = *fields_of_line;
            else scan_over(s, length, e != in_end_, fields, unlikely);
            const unsigned supplied = supplied_slots(s, length, e != in_end_, fields);
            for (unsigned i = 0; i < slot_count; ++i)
                record.slots[i] = i >= known && i < supplied ? fields.slots[i] : record.slots[i];
            if (supplied > known) known = supplied;
            if (known == slot_count) break;
        }
        if (s == after_cursor) {
            // The rest from the cursor's own line.
            finish_cursor_line();
            for (unsigned i = known; i < slot_count; ++i) record.slots[i] = cursor_record_.slots[i];
            break;
        }
        e = s - 1;  // the newline of the line before
        const char* b = starts_.find(in_buffer_, --n);
        if (!b) {
            b = e;
            while (b != after_cursor && b[-1] != '\n') --b;
        }
        s = b;
    }
    cursor_ = nl ? end + 1 : end;
    cursor_line_ = line + 1;
    cursor_state_ = state::line_start;
    cursor_record_ = record;
    return record;
}

void stimulus_reader::advance_cursor_to_end() {
    // Every line whose newline is at hand has been converted and read out:
    // line_ is the first one that is not.
    if (line_ - 1 >= cursor_line_) record_of(line_ - 1);
    finish_cursor_line();  // the start of a line that goes on, if any
}


bool stimulus_reader::take_output(expected_entry& entry) {
    while (out_ != out_end_) {
        switch (state_) {
        case state::line_start:
            if (*out_ == '/') {
                state_ = state::comment;
                ++out_;
                break;
            }
            if (out_end_ - out_ >= static_cast<std::ptrdiff_t>(output_line_size)) {
                entry.line = line_++;
                entry.value.set_known(converted_value(out_));
                out_ += output_line_size;
                return true;
            }
            state_ = state::data;
            pending_ = 0;
            break;
        case state::comment: {
            // A copied comment line may be of any length and hold any byte;
            // only its newline counts.
            const void* const nl =
                std::memchr(out_, '\n', static_cast<std::size_t>(out_end_ - out_));
            if (!nl) {
                out_ = out_end_;
                break;
            }
            out_ = static_cast<const char*>(nl) + 1;
            ++line_;
            state_ = state::line_start;
            break;
        }
        case state::data:
            carry_[pending_++] = *out_++;
            if (pending_ == output_line_size) {
                entry.line = line_++;
                entry.value.set_known(converted_value(carry_));
                state_ = state::line_start;
                return true;
            }
            break;
        }
    }
    return false;
}

bool stimulus_reader::refill() {
    char* out = out_buffer_;
    char* const out_end = out_buffer_ + out_size;
    while (out == out_buffer_) {
        if (in_ == in_end_) {
            if (finished_) return false;
            if (input_ended_) {
                // An unfinished last data line; out is at the buffer's start,
                // which has room for it.
                [[maybe_unused]] const bool finished = converter_.finish(out, out_end);
                assert(finished);
                finished_ = true;
                break;
            }
            advance_cursor_to_end();
            const ssize_t got = read_some(source_, in_buffer_, in_size);
            if (got < 0) {
                error_ = errno;
                failed_ = true;
                return false;
            }
            in_ = in_buffer_;
            in_end_ = in_buffer_ + got;
            cursor_ = in_buffer_;
            starts_.count = 0;
            if (got == 0) {
                input_ended_ = true;
                readmemh_.finish();
                continue;
            }
            readmemh_.add(in_, in_end_, &starts_);
        }
        converter_.convert(in_, in_end_, out, out_end);
    }
    out_ = out_buffer_;
    out_end_ = out;
    return true;
}

stimulus_reader::step stimulus_reader::next(expected_entry& entry) {
    for (;;) {
        if (failed_) return step::failed;
        if (take_output(entry)) return step::entry;
        if (!refill()) return failed_ ? step::failed : step::end;
    }
}

}  // namespace yuvconv::check
