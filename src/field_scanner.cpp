#include "field_scanner.h"

#include <cstring>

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

const char* field_scanner::scan_whole_line(const char* p, const char* end,
                                           entry_record& record) const {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!nl) {
        // The line goes on past end: the fields that a scan would have stored
        // by then, and no more.
        field_scanner().scan(p, end, record);
        return nullptr;
    }
    return scan_line(p, static_cast<const char*>(nl), record);
}

std::size_t scan_lines(const char*& p, const char* last_newline, char*& out, const char* out_end,
                       entry_record& record, std::size_t most) {
    if (!last_newline) return 0;
    // The room for output lines bounds their count once, not at every line.
    const std::size_t room = static_cast<std::size_t>(out_end - out) / output_line_size;
    if (room < most) most = room;
    const char* q = p;
    char* o = out;
    std::size_t n = 0;
    while (n != most && q <= last_newline && *q != '/') {
        q = field_scanner::scan_line(q, last_newline, record) + 1;
        write_output_line(output_for(record), o);
        o += output_line_size;
        ++n;
    }
    p = q;
    out = o;
    return n;
}

void scan_fields(const char* line, std::size_t length, entry_record& record) {
    field_scanner scanner;
    scanner.scan(line, line + length, record);  // stops at a newline: the line ends there
    scanner.end_line(record);
}

}  // namespace yuvconv
