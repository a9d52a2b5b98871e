// What the tools' command lines share: a count written in decimal digits.
#ifndef YUVCONV_COMMAND_LINE_H
#define YUVCONV_COMMAND_LINE_H

#include <cstdint>

namespace yuvconv {

// Decimal digits alone, at most `most`; false for anything else (a sign,
// blanks, nothing) and for a number past `most`.
inline bool parse_count(const char* text, std::uint64_t& n, std::uint64_t most = UINT64_MAX) {
    if (!*text) return false;
    n = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
        const unsigned d = static_cast<unsigned>(*text - '0');
        if (n > (most - d) / 10) return false;
        n = n * 10 + d;
    }
    return true;
}

}  // namespace yuvconv

#endif  // YUVCONV_COMMAND_LINE_H
