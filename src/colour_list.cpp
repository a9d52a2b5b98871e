#include "colour_list.h"

#include <cstring>

#include "fast_path.h"

namespace yuvconv {


// The C library reads a field as: an optional sign, an optional "0x" (taken
// only after a leading 0, and consumed even when no digit follows, which
// leaves the number 0), then hex digits, converted as strtoul does: too many
// digits give all ones, a minus sign negates modulo 2^64, and the low 32 bits
// are stored.
void field_scanner::store(entry_record& record) {
    const std::uint64_t value = overflow_ ? ~std::uint64_t{0}
                                          : negative_ ? std::uint64_t{0} - value_ : value_;
    record.slots[field_] = static_cast<std::uint32_t>(value);
    ++field_;
}

const char* field_scanner::scan(const char* p, const char* end, entry_record& record) {
    while (p != end) {
        switch (state_) {
        case state::space: {
            while (p != end && is_separator(*p)) ++p;
            if (p == end || *p == '\n') return p;
            const char c = *p;
            negative_ = false;
            overflow_ = false;
            value_ = 0;
            if (c == '+' || c == '-') {
                negative_ = c == '-';
                state_ = state::sign;
                ++p;
            } else if (c == '0') {
                state_ = state::zero;
                ++p;
            } else if (hex_value(c) != not_hex) {
                state_ = state::digits;
            } else {
                state_ = state::rest;  // not a number (a NUL ends the scan too)
            }
            break;
        }
        case state::sign:
            if (*p == '0') {
                state_ = state::zero;
                ++p;
            } else if (hex_value(*p) != not_hex) {
                state_ = state::digits;
            } else {
                if (*p == '\n') return p;
                state_ = state::rest;  // a sign alone does not convert
            }
            break;
        case state::zero:
            if ((*p | 0x20) == 'x') ++p;
            state_ = state::digits;
            break;
        case state::digits: {
            std::uint64_t value = value_;
            bool overflow = overflow_;
            std::uint8_t d;
            while (p != end && (d = hex_value(*p)) != not_hex) {
                overflow |= (value >> 60) != 0;
                value = value << 4 | d;
                ++p;
            }
            value_ = value;
            overflow_ = overflow;
            if (p == end) return p;
            store(record);
            state_ = field_ == slot_count ? state::rest : state::space;
            break;
        }
        case state::rest: {
            const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            return nl ? static_cast<const char*>(nl) : end;
        }
        }
    }
    return p;
}

void field_scanner::end_line(entry_record& record) {
    if (state_ == state::zero || state_ == state::digits) store(record);
    state_ = state::space;
    field_ = 0;
}

void scan_fields(const char* line, std::size_t length, entry_record& record) {
    field_scanner scanner;
    scanner.scan(line, line + length, record);  // stops at a newline: the line ends there
    scanner.end_line(record);
}

list_converter::list_converter() : list_converter(best_fast_path()) {}

list_converter::list_converter(fast_path path) : fast_run_(fast_run_for(path)) {}

void list_converter::convert(const char*& in, const char* in_end, char*& out,
                             char* out_end) {
    const char* p = in;
    char* o = out;
    for (;;) {
        if (state_ == state::line_start) {
            if (fast_run_) fast_run_(p, in_end, o, out_end, record_);
            if (p == in_end) break;
            state_ = *p == '/' ? state::comment : state::data;
        }
        if (state_ == state::comment) {
            // Copied as read, NUL bytes included, in pieces as room allows.
            std::size_t n = static_cast<std::size_t>(in_end - p);
            const std::size_t room = static_cast<std::size_t>(out_end - o);
            if (n == 0 || room == 0) break;
            if (n > room) n = room;
            const void* nl = std::memchr(p, '\n', n);
            if (nl) {
                n = static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1;
                state_ = state::line_start;
            }
            std::memcpy(o, p, n);
            o += n;
            p += n;
            continue;
        }
        p = scanner_.scan(p, in_end, record_);
        if (p == in_end) break;
        if (static_cast<std::size_t>(out_end - o) < output_line_size) break;  // at the newline
        scanner_.end_line(record_);
        write_output_line(output_for(record_), o);
        o += output_line_size;
        ++p;
        state_ = state::line_start;
    }
    in = p;
    out = o;
}

void list_converter::finish(char*& out, char* out_end) {
    if (state_ == state::data && static_cast<std::size_t>(out_end - out) >= output_line_size) {
        scanner_.end_line(record_);
        write_output_line(output_for(record_), out);
        out += output_line_size;
    }
    state_ = state::line_start;
}

}  // namespace yuvconv
