// The portable fast path, for any processor: a common line (of the shapes in
// fast_path.h, or with every field 0x-prefixed) is recognised from one table
// look-up a byte at fixed positions, with no loop and no branch per byte, and
// any other line is read whole by the exact scanner right here, so that the
// path never costs more than the exact path alone.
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

// "0x%x 0x%02x 0x%02x 0x%02x" with any separators, case and line end: after
// the first prefix, "F s 0xHH s 0xHH s 0xHH" and no digit right after.
inline bool read_prefixed(const char* p, const char* end, common_line& line) {
    constexpr unsigned terminator = 18;
    if (end - p <= static_cast<std::ptrdiff_t>(terminator)) return false;
    std::uint8_t k[terminator + 1];
    for (unsigned i = 0; i <= terminator; ++i) k[i] = byte_kinds[static_cast<unsigned char>(p[i])];
    const auto prefix = [&](unsigned i) { return (p[i] == '0') & ((p[i + 1] | 0x20) == 'x'); };
    const unsigned digits = k[2] | k[6] | k[7] | k[11] | k[12] | k[16] | k[17];
    if ((digits & not_digit) || !(k[3] & k[8] & k[13] & separator) || !(k[terminator] & not_digit) ||
        !(prefix(4) & prefix(9) & prefix(14)))
        return false;
    const auto pair = [&](unsigned i) { return static_cast<std::uint8_t>(k[i] << 4 | k[i + 1]); };
    line.flag = k[2];
    line.r = pair(6);
    line.g = pair(11);
    line.b = pair(16);
    line.length = terminator;
    return true;
}

}  // namespace

bool parse_common_line(const char* p, const char* end, common_line& line) {
    const auto kind = [&](unsigned i) { return byte_kinds[static_cast<unsigned char>(p[i])]; };
    // Quick refusal: each shape has a separator at byte 1 or 2, or begins
    // with a prefix.
    if (!((kind(1) | kind(2)) & separator)) {
        if (!(p[0] == '0' && (p[1] | 0x20) == 'x') || !read_prefixed(p, end, line)) return false;
    } else {
        std::uint8_t k[two_digit_flag::terminator + 1];
        for (unsigned i = 0; i < sizeof k; ++i) k[i] = kind(i);
        if (!read_shape<1>(k, line) && !read_shape<2>(k, line)) return false;
    }
    const char* t = p + line.length;
    const char* nl = t;  // most often the terminator is the newline, or a CR before it
    if (*t != '\n') {
        nl = t[0] == '\r' && t + 1 != end && t[1] == '\n'
                 ? t + 1
                 : static_cast<const char*>(std::memchr(t, '\n', static_cast<std::size_t>(end - t)));
    }
    if (!nl) return false;
    line.length = static_cast<std::size_t>(nl - p) + 1;
    return true;
}

void portable_run(const char*& p, const char* end, char*& out, char* out_end,
                  entry_record& record) {
    const char* q = p;
    char* o = out;
    const char* const last_newline = last_newline_in(q, end);
    common_line line;
    // Where common lines are few, looking for them costs more than it gains:
    // after each line that is not common, it and the next few go straight to
    // the scanner: one line after a lone miss, twice as many after each miss
    // that follows, and half as many again after each common line, so that a
    // stray irregular line among common ones costs one failed look.
    unsigned misses = 0;
    while (room_for_a_line(q, end, o, out_end)) {
        // Lines with 0x prefixes are left to the scanner, which reads them
        // faster than the look-ups do.
        if (!((q[0] == '0') & ((q[1] | 0x20) == 'x')) && parse_common_line(q, end, line)) {
            misses >>= 1;
            store_common_line(line, record);
            q += line.length;
            write_output_line(output_for(record), o);
            o += output_line_size;
            continue;
        }
        // This line and the next few, as the exact path reads them.
        for (std::size_t left = misses < 5 ? 1u << misses++ : 32; left != 0;) {
            if (!room_for_a_line(q, end, o, out_end)) goto done;
            if (*q == '/') {
                // A comment line copied whole, when it fits; else the
                // converter copies it in pieces.
                const void* nl = std::memchr(q, '\n', static_cast<std::size_t>(end - q));
                const std::size_t n = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - q) + 1 : 0;
                if (n == 0 || n > static_cast<std::size_t>(out_end - o)) goto done;
                std::memcpy(o, q, n);
                o += n;
                q += n;
                --left;
                continue;
            }
            const std::size_t read = read_whole_data_lines(q, last_newline, o, out_end, record, left);
            // A line that goes on past end is left to the converter.
            if (read == 0) goto done;
            left -= read;
        }
    }
done:
    p = q;
    out = o;
}

}  // namespace yuvconv
