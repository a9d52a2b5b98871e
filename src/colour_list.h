// Colour lists: the text format that the converter reads and writes.
//
// A line whose first byte is '/' is a comment line, copied as it stands. Any
// other line is a data line: up to four hexadecimal fields (convert flag, R,
// G, B) separated by white space or underscores, answered by exactly one
// output line "yy_uu_vv\n". The fields are read exactly as the C library's
// scanning of "%x %x %x %x" reads them once underscores are blanks.
//
// Lines may be of any length and may arrive split anywhere: the converter
// keeps its place between calls and never holds a whole line.
#ifndef YUVCONV_COLOUR_LIST_H
#define YUVCONV_COLOUR_LIST_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "colour_conversion.h"

namespace yuvconv {

enum field_slot : std::size_t { flag_slot, r_slot, g_slot, b_slot, slot_count };

// The scan runs in the C locale, where only 0-9, a-f and A-F are hex digits.
inline constexpr std::uint8_t not_hex = 0xff;
inline constexpr std::array<std::uint8_t, 256> hex_values = [] {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = not_hex;
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}();

// A byte's value as a hex digit, or not_hex.
constexpr std::uint8_t hex_value(char c) { return hex_values[static_cast<unsigned char>(c)]; }

// Bytes that separate fields: the C locale's white space, and the underscore,
// which the format counts as a blank. The newline is white space too, but it
// ends the line, so it is not among them.
inline constexpr std::array<bool, 256> separators = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '\v', '\f', '\r', '_'}) table[c] = true;
    return table;
}();

constexpr bool is_separator(char c) { return separators[static_cast<unsigned char>(c)]; }

// The values that data lines fill. One record lives for the whole run and is
// never reset: a data line that does not supply a field leaves its slot as the
// last line that did left it. Only the low 8 bits of each slot are used: the
// exact scanner stores the low 32 bits of a field, as the C library does; the
// fast paths store its low byte alone.
struct entry_record {
    std::uint32_t slots[slot_count] = {0, 0, 0, 0};
};

struct output_triple {
    std::uint8_t y, u, v;
};

// Converted Y, U, V when the flag's low byte is set; R, G, B unchanged when not.
constexpr output_triple output_for(std::uint8_t flag, std::uint8_t r, std::uint8_t g,
                                   std::uint8_t b) {
    if (flag == 0) return {r, g, b};
    return {y_conv(r, g, b), u_conv(r, g, b), v_conv(r, g, b)};
}

constexpr output_triple output_for(const entry_record& record) {
    const auto low = [&](field_slot s) { return static_cast<std::uint8_t>(record.slots[s]); };
    return output_for(low(flag_slot), low(r_slot), low(g_slot), low(b_slot));
}

// "yy_uu_vv\n": two lowercase hex digits per component.
inline constexpr std::size_t output_line_size = 9;

inline constexpr char output_digits[] = "0123456789abcdef";

inline void write_output_line(output_triple t, char* out) {
    const char* const digits = output_digits;
    out[0] = digits[t.y >> 4];
    out[1] = digits[t.y & 15];
    out[2] = '_';
    out[3] = digits[t.u >> 4];
    out[4] = digits[t.u & 15];
    out[5] = '_';
    out[6] = digits[t.v >> 4];
    out[7] = digits[t.v & 15];
    out[8] = '\n';
}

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

private:
    enum class state : std::uint8_t { space, sign, zero, digits, rest };
    void store(entry_record& record);

    state state_ = state::space;
    std::uint8_t field_ = 0;       // slot that the next or current field fills
    bool negative_ = false;
    bool overflow_ = false;        // more than 64 bits of digits
    std::uint64_t value_ = 0;
};

// Scans the text of one data line (underscores and all) into a record, as the
// converter does. A newline ends the line, and whatever follows it is not read.
void scan_fields(const char* line, std::size_t length, entry_record& record);

enum class fast_path : std::uint8_t;

// A fast path's run over the lines it can take (see fast_path.h).
using fast_run_fn = void (*)(const char*& p, const char* end, char*& out, char* out_end,
                             entry_record& record);

// Turns an input colour list into an output colour list.
class list_converter {
public:
    // By default with the fastest path this processor runs; fast_path::none
    // gives the exact path alone.
    list_converter();
    explicit list_converter(fast_path path);

    // Converts from [in, in_end) into [out, out_end), advancing both. Returns
    // when the input is used up or the output has no room for the next step;
    // with output_line_size bytes of room or more it always makes progress.
    void convert(const char*& in, const char* in_end, char*& out, char* out_end);

    // The input has ended. An unfinished data line (one without a newline)
    // still gets its output line. Needs output_line_size bytes of room.
    void finish(char*& out, char* out_end);

    const entry_record& record() const { return record_; }

private:
    enum class state : std::uint8_t { line_start, comment, data };

    state state_ = state::line_start;
    fast_run_fn fast_run_;
    field_scanner scanner_;
    entry_record record_;
};

}  // namespace yuvconv

#endif  // YUVCONV_COLOUR_LIST_H
