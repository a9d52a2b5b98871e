// The exact field scanner: the one authority on what a data line holds.
// It reads the fields exactly as the C library's scanning of "%x %x %x %x"
// reads them once underscores are blanks, a piece at a time for lines that
// arrive split anywhere, or in one go for a line that lies whole in memory.
#ifndef YUVCONV_FIELD_SCANNER_H
#define YUVCONV_FIELD_SCANNER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byte_classes.h"
#include "entry_record.h"

namespace yuvconv {

// Reads the fields of one data line into a record, a piece at a time. The
// scan of a line ends at its newline, at a NUL byte, at the first field that
// does not convert, or after the fourth field.
class field_scanner {
public:
    // Scans [p, end) and returns where it stopped: at the line's newline
    // (not consumed), or at end when the line goes on past this piece.
    const char* scan(const char* p, const char* end, entry_record& record);
    // The line ended (at its newline or at the end of the input): stores the
    // field in progress, if any, and makes ready for the next line.
    void end_line(entry_record& record);

    // The same reading of a line that lies whole in [p, end), in one go: with
    // the scanner at the start of a line, returns the line's newline and
    // leaves the record as scan and end_line would. When no newline ends the
    // line before end it returns nullptr, having stored only the fields that
    // scan would have stored by then, and leaves the scanner at the line's
    // start: scan then reads the line from there.
    const char* scan_whole_line(const char* p, const char* end, entry_record& record) const;

    // The same reading when a newline is known to come: last_newline is a
    // newline at or after the end of the line at p. Returns the line's own
    // newline. Nothing past last_newline is read.
    static const char* scan_line(const char* p, const char* last_newline, entry_record& record);

private:
    enum class state : std::uint8_t { space, sign, zero, digits, rest };
    void store(entry_record& record);

    state state_ = state::space;
    std::uint8_t field_ = 0;  // slot that the next or current field fills
    bool negative_ = false;
    bool overflow_ = false;   // more than 64 bits of digits
    std::uint64_t value_ = 0;
};

// Whether the hex digits [first, last) stand for a number of more than 64
// bits: more than sixteen of them after the leading zeros.
inline bool overflows_64_bits(const char* first, const char* last) {
    while (first != last && *first == '0') ++first;
    return last - first > 16;
}

// The reading of scan, for a line whose newline is known to come: the
// newline is neither white space that separates, nor a sign, nor a digit, so
// it stops every loop and no byte needs a check against the end. The spelling
// is followed by branches, which lines of one spelling predict.
//
// The number at p, whose first byte is a digit of value c (the 0 of a 0x
// prefix, maybe): leaves p past it and c the class of the byte there.
// Sets overflow when it has more than 64 bits, and then reads all ones.
inline std::uint64_t read_number(const char*& p, std::uint8_t& c, bool& overflow) {
    // A 0x prefix is consumed even with no digit after it: the field then
    // reads 0. p[1] is there to read: p[0] is a digit, so not the newline.
    if ((p[1] | 0x20) == 'x' && c == 0) {
        p += 2;
        c = byte_class(*p);
        if (!is_digit_class(c)) return 0;
    }
    std::uint64_t value = c;
    std::size_t n = 1;  // digits so far
    while (is_digit_class(c = byte_class(p[n]))) {
        value = value << 4 | c;
        ++n;
    }
    if (n > 16 && overflows_64_bits(p, p + n)) [[unlikely]] {
        p += n;
        overflow = true;
        return ~std::uint64_t{0};
    }
    p += n;
    return value;
}

// One field of scan_line, c being the class of the byte at p: reads the field
// into its slot and returns true, or returns false where no number begins (the
// scan of the line ends there). Either way leaves c the class of the byte at p.
template <field_slot slot>
inline bool scan_field_before_newline(const char*& p, std::uint8_t& c, entry_record& record) {
    while (c == blank_class) c = byte_class(*++p);
    bool overflow = false;
    if (is_digit_class(c)) [[likely]] {
        record.slots[slot] = static_cast<std::uint32_t>(read_number(p, c, overflow));
        return true;
    }
    // A signed field takes this way of its own, so that no other field tests
    // for a sign twice.
    if (!is_sign_class(c)) return false;
    const bool minus = c == minus_class;
    if (!is_digit_class(c = byte_class(*++p))) return false;
    const std::uint64_t value = read_number(p, c, overflow);
    // Too many digits read as all ones, whatever the sign.
    const std::uint64_t negate = 0 - static_cast<std::uint64_t>(minus & !overflow);
    record.slots[slot] = static_cast<std::uint32_t>((value ^ negate) - negate);
    return true;
}

inline const char* field_scanner::scan_line(const char* p, const char* last_newline, entry_record& record) {
    std::uint8_t c = byte_class(*p);
    scan_field_before_newline<flag_slot>(p, c, record) && scan_field_before_newline<r_slot>(p, c, record) &&
        scan_field_before_newline<g_slot>(p, c, record) && scan_field_before_newline<b_slot>(p, c, record);
    // What follows the last field is ignored up to the newline: most often
    // it comes next, after a carriage return or other white space at most.
    while (c == blank_class) c = byte_class(*++p);
    if (c != newline_class)
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(last_newline - p) + 1));
    return p;
}

// The last newline in [p, end), or nullptr if there is none.
inline const char* last_newline_in(const char* p, const char* end) {
#ifdef __GLIBC__
    return static_cast<const char*>(memrchr(p, '\n', static_cast<std::size_t>(end - p)));
#else
    while (end != p)
        if (*--end == '\n') return end;
    return nullptr;
#endif
}

// Reads the data lines from p on that lie whole before last_newline (which
// may be nullptr: then there are none), each answered by its output line at
// out: at most `most` of them, stopping before a comment line and when fewer
// than output_line_size bytes of room are left. Returns how many it read.
std::size_t scan_lines(const char*& p, const char* last_newline, char*& out, const char* out_end,
                       entry_record& record, std::size_t most);

// Scans the text of one data line (underscores and all) into a record, as the
// converter does. A newline ends the line, and whatever follows it is not read.
void scan_fields(const char* line, std::size_t length, entry_record& record);

}  // namespace yuvconv

#endif  // YUVCONV_FIELD_SCANNER_H
