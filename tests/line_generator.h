// Generated data lines and lists, from every class of byte the scanner tells
// apart, for the differential tests and the benchmarks' checks.
#ifndef YUVCONV_TESTS_LINE_GENERATOR_H
#define YUVCONV_TESTS_LINE_GENERATOR_H

#include <cstdint>
#include <random>
#include <string>

namespace yuvconv::testing_support {

class line_generator {
public:
    explicit line_generator(std::uint64_t seed) : rng_(seed) {}

    // A data line's text without its newline (it may start with '/' and hold
    // NUL bytes; the caller decides what it is).
    std::string text() {
        switch (pick(4)) {
        case 0: return tokens();
        case 1: return well_formed();
        case 2: return raw_bytes();
        default: return near_common();
        }
    }

    // A whole list: comment lines, data lines in every spelling, empty lines,
    // an optional last line without a newline.
    std::string list(int lines) {
        std::string out;
        for (int i = 0; i < lines; ++i) {
            switch (pick(10)) {
            case 0: out += '/'; out += tokens(); break;
            case 1: out += ""; break;
            default: out += text(); break;
            }
            out += '\n';
        }
        if (pick(2)) out += text();
        return out;
    }

    // A line of the common shapes that the fast path takes, with one byte
    // changed to a byte of some class, or left alone.
    std::string near_common() {
        std::string line = common();
        if (pick(3) != 0) {
            const std::size_t at = pick(static_cast<unsigned>(line.size() + 1));
            const std::string piece = token();
            switch (pick(3)) {
            case 0: line.insert(at, piece); break;
            case 1: if (at < line.size()) line.replace(at, 1, piece); break;
            default: if (at < line.size()) line.erase(at, 1); break;
            }
        }
        return line;
    }

    // "F_HH_HH_HH" or "FF_HH_HH_HH", with any separator and case.
    std::string common() {
        std::string line = hex_digits(pick(2) + 1);
        for (int i = 0; i < 3; ++i) {
            line += " \t_"[pick(3)];
            line += hex_digits(2);
        }
        if (pick(4) == 0) line += trailing();
        return line;
    }

    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

    // Up to five fields in some accepted spelling, with separators between.
    std::string well_formed() {
        std::string s;
        if (pick(3) == 0) s += separator();
        const unsigned fields = pick(6);
        for (unsigned i = 0; i < fields; ++i) {
            if (i) s += pick(8) ? separator() : "";
            if (pick(5) == 0) s += "-+"[pick(2)];
            if (pick(4) == 0) s += pick(2) ? "0x" : "0X";
            if (pick(6) == 0) s += std::string(pick(4), '0');
            s += hex_digits(1 + pick(pick(8) ? 3 : 20));
        }
        if (pick(4) == 0) s += trailing();
        return s;
    }

private:
    std::string hex_digits(unsigned n) {
        static const char digits[] = "0123456789abcdefABCDEF";
        std::string s;
        for (unsigned i = 0; i < n; ++i) s += digits[pick(22)];
        return s;
    }

    std::string separator() {
        static const char seps[] = {' ', '\t', '\v', '\f', '\r', '_'};
        std::string s;
        const unsigned n = pick(4) == 0 ? pick(4) : 1;
        for (unsigned i = 0; i < n; ++i) s += seps[pick(6)];
        return s;
    }

    std::string trailing() {
        static const char* const tails[] = {"\r", " ", "_", "x", "g", "/ comment", "-", "\0z"};
        const char* t = tails[pick(8)];
        return t[0] == '\0' ? std::string("\0z", 2) : std::string(t);
    }

    // One token of some class.
    std::string token() {
        switch (pick(14)) {
        case 0: return hex_digits(1 + pick(3));
        case 1: return "0";
        case 2: return pick(2) ? "x" : "X";
        case 3: return pick(2) ? "0x" : "0X";
        case 4: return pick(2) ? "-" : "+";
        case 5: return separator();
        case 6: return std::string(1, '\0');
        case 7: return std::string(1, static_cast<char>(0x80 + pick(128)));
        case 8: return std::string(1, "ghzGZ/.:;!#"[pick(11)]);
        case 9: return std::string(1, static_cast<char>(pick(2) ? 1 + pick(8) : 14 + pick(18)));
        case 10: return std::string(pick(20), '0') + hex_digits(14 + pick(5));  // near 64 bits
        case 11: return hex_digits(17 + pick(30));                              // past 64 bits
        case 12: {
            std::string s(1 + pick(3), '0');
            s[0] = '-';
            return s + hex_digits(15 + pick(3));
        }
        default: return std::string(1, static_cast<char>(0x7f));
        }
    }

    std::string tokens() {
        std::string s;
        const unsigned n = pick(12);
        for (unsigned i = 0; i < n; ++i) s += token();
        return s;
    }

    std::string raw_bytes() {
        std::string s;
        const unsigned n = pick(40);
        for (unsigned i = 0; i < n; ++i) {
            char c = static_cast<char>(pick(256));
            if (c == '\n') c = ' ';
            s += c;
        }
        return s;
    }

    std::mt19937_64 rng_;
};

}  // namespace yuvconv::testing_support

#endif
