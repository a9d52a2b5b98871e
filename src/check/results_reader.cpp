/*
 * Turns the bytes of a results file, handed over in pieces, into values with their line numbers.
 * next runs a state machine whose members keep a half-read line between calls, so a piece may end
 * anywhere; common_line_value is the shortcut for lines that lie whole in the piece. The caller
 * repeats next until it returns need_input, supplies more bytes, and calls finish at the end for a
 * last line without a newline. values_ counts the values so far, and address lines are checked
 * against it. read_results_line runs the same steps on a single line.
 */
#include "check/results_reader.h"

#include <array>
#include <cstdio>
#include <cstring>


namespace yuvconv::check {

namespace {

// What each byte is to a results line.
enum byte_class : std::uint8_t {
    // 0 to 15: a hex digit of that value
    unknown_digit = 16,  // x X z Z
    // The classes from here on lie above unknown_digit, so that one comparison ends a run of
    // digits. They must also stay within 16 to 31, since digits_value recognizes what is not a
    // digit by bit 4.
    underscore,
    white_space,         // the newline aside
    newline,
    other,
};

// Built at compile time. The table is first filled with other, so a byte not named afterwards is
// rejected wherever it counts.
constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> table{};
    for (auto& c : table) c = other;
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    for (unsigned char c : {'x', 'X', 'z', 'Z'}) table[c] = unknown_digit;
    for (unsigned char c : {' ', '\t', '\r', '\v', '\f'}) table[c] = white_space;
    table['_'] = underscore;
    table['\n'] = newline;
    return table;
}();

// char may be signed; without the cast a byte from 0x80 up could become a negative index.
constexpr std::uint8_t class_of(char c) { return byte_classes[static_cast<unsigned char>(c)]; }

}  // namespace

namespace {

// The line's length if it ends at p[at] with a newline or a carriage return
// and a newline; else 0. n bytes are readable at p.
inline std::size_t ends_at(const char* p, std::size_t at, std::size_t n) {
    if (n > at && p[at] == '\n') return at + 1;
    // A carriage return as the last readable byte gives 0: its newline may be in the next piece,
    // and the state machine then takes the line.
    if (n > at + 1 && p[at] == '\r' && p[at + 1] == '\n') return at + 2;
    return 0;
}

// The value of the six hex digits at these offsets of p, or -1 if any is not
// a known digit.
inline long digits_value(const char* p, const std::array<unsigned, 6>& at) {
    // The classes are gathered with OR and tested once at the end, without a branch for each
    // digit. A byte that is no digit still puts four bits into value, but the result is then
    // thrown away.
    unsigned value = 0, classes = 0;
    for (unsigned i : at) {
        const unsigned d = class_of(p[i]);
        classes |= d;
        value = value << 4 | (d & 15);
    }
    // Every class that is not a known digit has bit 4 set.
    return classes >= 16 ? -1 : static_cast<long>(value);
}

}  // namespace

// A return of -1 does not mean a bad line, only one that the state machine has to read. length is
// set only when a value is returned.
long common_line_value(const char* p, std::size_t n, std::size_t& length) {
    if (n == 0 || class_of(p[0]) >= 16) return -1;  // most other lines, at once
    // yy_uu_vv as yuvconv writes it, then yyuuvv as $writememh does.
    struct shape {
        std::size_t size;  // bytes before the line end
        std::array<unsigned, 6> digits;
    };
    // The third shape is a 32-bit word with two leading zeros: 00108080 gives 0x108080.
    static constexpr shape shapes[] = {
        {8, {0, 1, 3, 4, 6, 7}}, {6, {0, 1, 2, 3, 4, 5}}, {8, {2, 3, 4, 5, 6, 7}}};
    for (const shape& s : shapes) {
        // At least one byte must follow the digits for the line end. This also keeps the offsets
        // read below, all less than size, within the n bytes.
        if (n <= s.size) continue;
        // The first offset tells the two shapes of 8 bytes apart: one needs underscores at 2 and
        // 5, the other two zeros in front.
        if (s.size == 8 && s.digits[0] == 0 && (p[2] != '_' || p[5] != '_')) continue;
        if (s.size == 8 && s.digits[0] == 2 && (p[0] != '0' || p[1] != '0')) continue;
        const std::size_t end = ends_at(p, s.size, n);
        const long v = digits_value(p, s.digits);
        if (end && v >= 0) {
            length = end;
            return v;
        }
    }
    return -1;
}

// A negative byte means that the reason stands alone. Callers pass the byte as unsigned char, so
// 0xff arrives as 255 and not as a negative number. Visible ASCII is quoted, anything else, a
// space included, is given in hex.
results_reader::step results_reader::fail(const char* reason, int byte) {
    error_.line = line_;
    if (byte < 0) {
        std::snprintf(error_.reason, sizeof error_.reason, "%s", reason);
    } else if (byte >= 0x21 && byte < 0x7f) {
        std::snprintf(error_.reason, sizeof error_.reason, "%s '%c'", reason, byte);
    } else {
        std::snprintf(error_.reason, sizeof error_.reason, "%s byte 0x%02x", reason, byte);
    }
    return step::malformed;
}

// Closes a value at the end of its line. Callers raise line_ only afterwards, so that both the
// entry and an error carry the number of this line.
results_reader::step results_reader::end_value(result_entry& entry) {
    // digits_ stops at six however many digits were written, and underscores do not count, so this
    // catches values that are too short: 12_34 is reported as 4 digits.
    if (digits_ != value_digits) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "not a value: %u digit%s, a value has six",
                      unsigned{digits_}, digits_ == 1 ? "" : "s");
        return fail(reason);
    }
    entry.line = line_;
    entry.value = value_;
    if (high_unknown_) {
        // Unknown bits above the 24 may hide anything: the whole value is
        // unknown, every digit shown as the high digit was written.
        for (int i = 0; i < value_digits; ++i) entry.value.unknown[i] = high_unknown_;
        entry.value.bits = 0;
        entry.value.known = false;
    }
    // Also counted in take_common_line. Both places must do so, or a correct address line after
    // them would be refused.
    ++values_;
    return step::value;
}

// Moves p past what it has used and returns at the first value or error; entry is filled only with
// a value. When it returns need_input, p has reached end, so the caller can replace the whole
// piece.
results_reader::step results_reader::next(const char*& p, const char* const end,
                                          result_entry& entry) {
    // Each state runs over its bytes in a loop of its own; the common lines
    // are taken whole at the start of a line.
    const auto take_common_line = [&] {
        // On failure nothing has changed, p included, so the caller can go on byte by byte. The
        // state is set on success because the call may also come from leading.
        std::size_t length;
        const long v = common_line_value(p, static_cast<std::size_t>(end - p), length);
        if (v < 0) return false;
        ++values_;
        entry.line = line_++;
        entry.value.set_known(static_cast<std::uint32_t>(v));
        p += length;
        state_ = state::line_start;
        return true;
    };
    while (p != end) {
        switch (state_) {
        case state::line_start:
            if (take_common_line()) return step::value;
            state_ = state::leading;
            break;
        case state::comment: {
            const void* const nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            // The state stays comment, so the next piece is skipped as well up to its first
            // newline.
            if (!nl) {
                p = end;
                return step::need_input;
            }
            p = static_cast<const char*>(nl) + 1;
            ++line_;
            state_ = state::line_start;
            break;
        }
        case state::leading: {
            while (p != end && class_of(*p) == white_space) ++p;
            if (p == end) return step::need_input;
            const char c = *p;
            const std::uint8_t k = class_of(c);
            if (k < 16 || k == unknown_digit) {
                // An indented line of a common shape, taken whole.
                if (take_common_line()) return step::value;
                // p stays on the first digit, which the digits state reads again. All that it
                // gathers is reset here, since a piece may end in the middle of the value and the
                // digits state cannot tell a new value from a continued one.
                value_ = result_value{};
                digits_ = 0;
                first_digit_ = c;
                total_digits_ = 0;
                prefix_ = false;
                high_unknown_ = 0;
                state_ = state::digits;
                break;
            }
            ++p;
            if (k == newline) {
                ++line_;
                state_ = state::line_start;
                break;
            }
            if (c == '/') {
                state_ = state::comment;
                break;
            }
            if (c == '@') {
                address_ = 0;
                address_digits_ = false;
                address_too_long_ = false;
                state_ = state::address;
                break;
            }
            if (k == underscore) return fail("not a value: '_' before the first digit");
            return fail("not a value: unexpected", static_cast<unsigned char>(c));
        }
        case state::digits: {
            // Local copies for the loop, written back after it, so that a value split between two
            // pieces goes on where it stopped.
            std::uint32_t bits = value_.bits;
            std::uint8_t digits = digits_;
            std::uint8_t k = other;
            for (; p != end; ++p) {
                k = class_of(*p);
                if (k == underscore) continue;
                if (k > unknown_digit) break;
                // Stops at 255, so that a very long run of digits cannot wrap round to 2 and be
                // tested for a prefix again.
                if (total_digits_ < 255) ++total_digits_;
                // The x of 0x has the class of an unknown digit, so the prefix is only noted here
                // and refused at a seventh digit. 0x108080 is an error, while 0x1234 is six digits
                // with one unknown.
                if (total_digits_ == 2 && first_digit_ == '0' && (*p | 0x20) == 'x') prefix_ = true;
                // The six digits kept are a window that slides along. In 00108080 the window is
                // 001080 after six digits, then 010808, then 108080, each step dropping a zero. In
                // 1108080 the seventh digit would push out a 1, which is an error.
                if (digits == value_digits) {
                    // A seventh digit or more: the first of the six goes
                    // beyond 24 bits, where only zeros are taken, or x and z:
                    // a 32-bit word that was never written (xxxxxxxx) is not
                    // an error but a value that never matches.
                    if (prefix_ || (!value_.unknown[0] && (bits >> 20 & 15) != 0))
                        return fail(prefix_ ? "not a value: a 0x prefix, which a results value does not take"
                                            : "not a value: more than 24 bits (a digit other than 0 before "
                                              "the last six)");
                    if (value_.unknown[0]) high_unknown_ = value_.unknown[0];
                    bits &= 0xfffff;
                    // The marks slide along with the digits. known stays false even when the last
                    // mark has slid out; high_unknown_ is then set, and end_value makes the whole
                    // value unknown.
                    if (!value_.known) {
                        for (int i = 0; i < value_digits - 1; ++i) value_.unknown[i] = value_.unknown[i + 1];
                        value_.unknown[value_digits - 1] = 0;
                    }
                    --digits;
                }
                // An unknown digit enters as 0, which keeps the later digits in their places.
                bits = bits << 4 | (k < 16 ? k : 0u);
                if (k == unknown_digit) {
                    value_.unknown[digits] = *p;
                    value_.known = false;
                }
                ++digits;
            }
            value_.bits = bits;
            digits_ = digits;
            // Must come before k is used: at the end of a piece k is the class of a digit or
            // underscore, or its starting value, not of a byte that ended the digits.
            if (p == end) return step::need_input;
            const char c = *p++;
            // A carriage return is white space too, so lines ending in both characters pass
            // through trailing.
            if (k == white_space) {
                state_ = state::trailing;
                break;
            }
            if (k == newline) {
                const step s = end_value(entry);
                ++line_;
                state_ = state::line_start;
                return s;
            }
            return fail("not a value: unexpected", static_cast<unsigned char>(c));
        }
        case state::trailing: {
            while (p != end && class_of(*p) == white_space) ++p;
            if (p == end) return step::need_input;
            const char c = *p++;
            if (c == '\n') {
                const step s = end_value(entry);
                ++line_;
                state_ = state::line_start;
                return s;
            }
            return fail("not a value: text after the value:", static_cast<unsigned char>(c));
        }
        case state::address: {
            for (; p != end; ++p) {
                const std::uint8_t k = class_of(*p);
                if (k == underscore && address_digits_) continue;
                if (k >= 16) break;
                // Tested before the shift, which would lose the top four bits. Leading zeros may
                // go on for any length, as they set none of those bits.
                if (address_ >> 60) address_too_long_ = true;
                address_ = address_ << 4 | k;
                address_digits_ = true;
            }
            if (p == end) return step::need_input;
            const std::uint8_t k = class_of(*p);
            // The byte is only looked at and left for after_address. An @ followed directly by
            // white space or a newline gets through here and is refused there or in end_address.
            if (k != white_space && k != newline) {
                if (!address_digits_) return fail("an address line without an address");
                return fail("an address line: unexpected", static_cast<unsigned char>(*p));
            }
            state_ = state::after_address;
            break;
        }
        case state::after_address: {
            while (p != end && class_of(*p) == white_space) ++p;
            if (p == end) return step::need_input;
            const char c = *p++;
            if (c != '\n') return fail("an address line: text after the address:", static_cast<unsigned char>(c));
            // need_input from end_address means that the address fits. It is not returned, as the
            // piece may hold more lines.
            if (const step s = end_address(); s == step::malformed) return s;
            ++line_;
            state_ = state::line_start;
            break;
        }
        }
    }
    return step::need_input;
}

results_reader::step results_reader::end_address() {
    if (!address_digits_) return fail("an address line without an address");
    // An address must be the number of values read so far, in hex: after 16 values only @10 is
    // accepted. Addresses can therefore neither skip nor repeat entries.
    if (address_too_long_ || address_ != values_) {
        char reason[96];
        if (address_too_long_)
            std::snprintf(reason, sizeof reason, "address beyond 64 bits: the next value is @%llx",
                          static_cast<unsigned long long>(values_));
        else
            std::snprintf(reason, sizeof reason, "address @%llx: the next value is @%llx, and only consecutive results are compared",
                          static_cast<unsigned long long>(address_), static_cast<unsigned long long>(values_));
        return fail(reason);
    }
    return step::need_input;
}

// The end of the input stands in for the missing newline. A value or an address is closed with the
// same checks as in next; an empty line or a comment gives need_input, which here means that there
// is nothing more.
results_reader::step results_reader::finish(result_entry& entry) {
    const state s = state_;
    state_ = state::line_start;
    if (s == state::digits || s == state::trailing) return end_value(entry);
    if (s == state::address || s == state::after_address) return end_address();
    return step::need_input;
}

// Writes value only for line_kind::value and error only for line_kind::malformed. Blank lines,
// comments and accepted address lines are skipped. The text may come without its newline, as
// finish then closes it.
line_kind read_results_line(const char* text, std::size_t length, result_value& value,
                            malformed_line& error) {
    results_reader reader;
    result_entry entry{};
    const char* p = text;
    results_reader::step s = reader.next(p, text + length, entry);
    if (s == results_reader::step::need_input) s = reader.finish(entry);
    switch (s) {
    case results_reader::step::value:
        value = entry.value;
        return line_kind::value;
    case results_reader::step::malformed:
        error = reader.error();
        return line_kind::malformed;
    case results_reader::step::need_input:
        break;
    }
    return line_kind::skipped;
}

}  // namespace yuvconv::check
