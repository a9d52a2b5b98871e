#include "check/stimulus_reader.h"

#include <cassert>
#include <cerrno>
#include <cstring>

namespace yuvconv::check {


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
            const ssize_t got = read_some(source_, in_buffer_, in_size);
            if (got < 0) {
                error_ = errno;
                failed_ = true;
                return false;
            }
            if (got == 0) {
                input_ended_ = true;
                continue;
            }
            in_ = in_buffer_;
            in_end_ = in_buffer_ + got;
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
