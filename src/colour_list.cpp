#include "colour_list.h"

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

// Whether the hex digits [first, last) stand for a number of more than 64
// bits: more than sixteen of them after the leading zeros.
static bool overflows_64_bits(const char* first, const char* last) {
    while (first != last && *first == '0') ++first;
    return last - first > 16;
}

// The reading of scan, for a line whose newline is known to come: the
// newline is neither white space that separates, nor a sign, nor a digit, so
// it stops every loop and no byte needs a check against the end. The spelling
// is followed by branches, not by arithmetic on the pointer: where lines keep
// to one shape the branches are predicted and the next bytes are read at once,
// while arithmetic would make every step wait for the loads before it.
const char* field_scanner::scan_line(const char* p, const char* last_newline,
                                     entry_record& record) {
    for (unsigned field = 0; field < slot_count; ++field) {
        while (is_separator(*p)) ++p;
        bool negative = false;
        std::uint8_t d = hex_value(*p);
        if (d == not_hex) {
            // Not a number (a newline, a NUL, other text), unless a sign with
            // a digit after it.
            if ((*p != '+') & (*p != '-')) break;
            negative = *p == '-';
            if ((d = hex_value(*++p)) == not_hex) break;
        }
        // A 0x prefix is consumed even with no digit after it: the field then
        // reads 0. p[1] is there to read: p[0] is a digit, so not the newline.
        if (d == 0 && (p[1] | 0x20) == 'x') {
            p += 2;
            if ((d = hex_value(*p)) == not_hex) {
                record.slots[field] = 0;
                continue;
            }
        }
        const char* const digits = p;
        std::uint64_t value = d;
        while ((d = hex_value(*++p)) != not_hex) value = value << 4 | d;
        // Past sixteen digits the value may no longer fit in 64 bits: then
        // it reads as all ones, whatever its sign.
        if (p - digits > 16 && overflows_64_bits(digits, p)) value = ~std::uint64_t{0};
        else if (negative) value = 0 - value;
        record.slots[field] = static_cast<std::uint32_t>(value);
    }
    // What follows the last field is ignored up to the newline: most often
    // it comes next, after a carriage return or other white space at most.
    while (is_separator(*p)) ++p;
    if (*p != '\n')
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(last_newline - p) + 1));
    return p;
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

void scan_fields(const char* line, std::size_t length, entry_record& record) {
    field_scanner scanner;
    scanner.scan(line, line + length, record);  // stops at a newline: the line ends there
    scanner.end_line(record);
}

}  // namespace yuvconv
