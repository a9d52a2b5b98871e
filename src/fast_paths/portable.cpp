// The portable fast path, for any processor: a common line is recognised from
// one table look-up a byte at fixed positions, with no loop and no branch per
// byte, and any other line is read whole by the exact scanner right here, so
// that the path never costs more than the exact path alone. It also gives
// the other paths parse_common_line.
#include <array>
#include <cstring>

#include "fast_paths/block_lines.h"

namespace yuvconv {

using namespace fast_paths;

namespace {

// Each byte's kind in one look-up: a hex digit's value (0 to 15), else
// not_digit, with separator added for a separator.
enum : std::uint8_t { not_digit = 0x10, separator = 0x20 };
constexpr std::array<std::uint8_t, 256> byte_kinds = [] {
    std::array<std::uint8_t, 256> t{};
    for (int ch = 0; ch < 256; ++ch) {
        const char c = static_cast<char>(ch);
        t[ch] = hex_value(c) != not_hex ? hex_value(c) : std::uint8_t{not_digit};
        if (is_separator(c)) t[ch] |= separator;
    }
    return t;
}();

// The values of a line of shape F at p, if it is one: the digits and
// separators at their places, and no digit right after the last field.
template <unsigned F>
inline bool read_shape(const std::uint8_t* k, common_line& line) {
    using s = shape<F>;
    const unsigned digits = (F == 1 ? k[0] : k[0] | k[1]) | k[s::r] | k[s::r + 1] | k[s::g] |
                            k[s::g + 1] | k[s::b] | k[s::b + 1];
    const unsigned separators = k[F] & k[F + 3] & k[F + 6];
    if ((digits & not_digit) || !(separators & separator) || !(k[s::terminator] & not_digit))
        return false;
    const auto pair = [&](unsigned i) { return static_cast<std::uint8_t>(k[i] << 4 | k[i + 1]); };
    line.flag = F == 1 ? k[0] : pair(0);
    line.r = pair(s::r);
    line.g = pair(s::g);
    line.b = pair(s::b);
    line.length = s::terminator;  // up to the terminator; the caller finds the newline
    return true;
}

}  // namespace

bool parse_common_line(const char* p, const char* end, common_line& line) {
    const auto kind = [&](unsigned i) { return byte_kinds[static_cast<unsigned char>(p[i])]; };
    // Quick refusal: each shape has a separator at byte 1 or 2.
    if (!((kind(1) | kind(2)) & separator)) return false;
    std::uint8_t k[two_digit_flag::terminator + 1];
    for (unsigned i = 0; i < sizeof k; ++i) k[i] = kind(i);
    if (!read_shape<1>(k, line) && !read_shape<2>(k, line)) return false;
    const char* t = p + line.length;
    const char* nl = *t == '\n'                      ? t
                     : t[0] == '\r' && t[1] == '\n' ? t + 1
                                                     : static_cast<const char*>(std::memchr(
                                                           t, '\n', static_cast<std::size_t>(end - t)));
    if (!nl) return false;
    line.length = static_cast<std::size_t>(nl - p) + 1;
    return true;
}

void portable_run(const char*& p, const char* end, char*& out, char* out_end,
                  entry_record& record) {
    const char* q = p;
    char* o = out;
    const field_scanner scanner;  // always at a line's start here
    common_line line;
    // Where common lines are few, looking for them costs more than it gains:
    // after each run of lines that are not common, the next few go straight
    // to the scanner, the more the longer the run.
    unsigned misses = 0, unlooked = 0;
    while (room_for_a_line(q, end, o, out_end)) {
        const bool looked = unlooked == 0;
        if (looked && parse_common_line(q, end, line)) {
            misses = 0;
            record.slots[flag_slot] = line.flag;
            record.slots[r_slot] = line.r;
            record.slots[g_slot] = line.g;
            record.slots[b_slot] = line.b;
            q += line.length;
        } else {
            if (!looked) {
                --unlooked;
            } else if (misses < 4) {
                unlooked = (2u << misses++) - 1;
            } else {
                unlooked = 31;
            }
            if (*q == '/') break;  // the converter copies comment lines
            const char* nl = scanner.scan_whole_line(q, end, record);
            if (!nl) break;  // the line goes on past end: the converter takes it
            q = nl + 1;
        }
        write_output_line(output_for(record), o);
        o += output_line_size;
    }
    p = q;
    out = o;
}

}  // namespace yuvconv
