// The benchmark's lists: deterministic generators, each a mixture of line
// spellings, written into any sink that takes bytes (a file for the
// whole-program benchmark, a string for the in-memory one). Lines stay shorter
// than 255 bytes and free of NUL bytes, so that the textbook baseline reads
// them as yuvconv does.
#ifndef YUVCONV_BENCH_LISTS_H
#define YUVCONV_BENCH_LISTS_H

#include <cstdint>
#include <string>

namespace yuvconv::bench {

struct rng {
    std::uint64_t state;
    std::uint64_t next() {  // splitmix64
        std::uint64_t z = (state += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

// Hex numbers and text into a sink with put(char).
template <class sink>
class list_text {
public:
    explicit list_text(sink& s) : sink_(s) {}
    void put(char c) { sink_.put(c); }
    void put(const char* s) {
        while (*s) put(*s++);
    }
    void hex(std::uint64_t v, int width, bool upper = false) {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char tmp[16];
        int n = 0;
        do {
            tmp[n++] = digits[v & 15];
            v >>= 4;
        } while (v);
        for (int i = n; i < width; ++i) put('0');
        while (n) put(tmp[--n]);
    }

private:
    sink& sink_;
};

// "%x_%02x_%02x_%02x" and the line end: flag 1 on nine lines in ten, random
// components, a comment line every 1000 lines. line_end "\n", or "\r\n" as
// files made on Windows have it.
template <class sink>
void make_canonical(sink& s, long lines, std::uint64_t seed, const char* line_end = "\n") {
    list_text<sink> w(s);
    rng r{seed};
    for (long i = 0; i < lines; ++i) {
        if (i % 1000 == 999) {
            w.put("//_R_G_B comment line");
            w.put(line_end);
            continue;
        }
        const std::uint64_t v = r.next();
        w.hex(v % 10 != 0 ? 1 : 0, 1);
        for (int c = 0; c < 3; ++c) {
            w.put('_');
            w.hex(static_cast<unsigned>(v >> (8 + 8 * c)) & 0xff, 2);
        }
        w.put(line_end);
    }
}

// "0x%x 0x%02x 0x%02x 0x%02x": the canonical mixture with every field
// prefixed and blanks between.
template <class sink>
void make_prefixed(sink& s, long lines, std::uint64_t seed) {
    list_text<sink> w(s);
    rng r{seed};
    for (long i = 0; i < lines; ++i) {
        if (i % 1000 == 999) {
            w.put("// R G B comment line\n");
            continue;
        }
        const std::uint64_t v = r.next();
        w.put("0x");
        w.hex(v % 10 != 0 ? 1 : 0, 1);
        for (int c = 0; c < 3; ++c) {
            w.put(" 0x");
            w.hex(static_cast<unsigned>(v >> (8 + 8 * c)) & 0xff, 2);
        }
        w.put('\n');
    }
}

// Every spelling the format accepts: blanks, tabs and underscores mixed,
// upper case, 0x prefixes, signs, leading zeros, short and empty lines,
// comment lines, carriage returns.
template <class sink>
void make_mixed(sink& s, long lines, std::uint64_t seed) {
    list_text<sink> w(s);
    rng r{seed};
    const auto separator = [&] {
        const int n = r.below(4) == 0 ? 2 + static_cast<int>(r.below(2)) : 1;
        for (int i = 0; i < n; ++i) w.put(" \t_"[r.below(3)]);
    };
    const auto field = [&](unsigned value) {
        const bool upper = r.below(3) == 0;
        switch (r.below(12)) {
        case 0: w.put('+'); break;
        case 1: w.put('-'); break;
        default: break;
        }
        if (r.below(5) == 0) w.put(upper ? "0X" : "0x");
        w.hex(value, r.below(6) == 0 ? 4 : static_cast<int>(1 + r.below(2)), upper);
    };
    for (long i = 0; i < lines; ++i) {
        const unsigned kind = r.below(100);
        if (kind < 3) {
            w.put(r.below(2) ? "// a comment\n" : "/_R_G_B\n");
            continue;
        }
        if (kind < 6) {
            w.put(r.below(2) ? "\n" : "  \n");
            continue;
        }
        if (r.below(10) == 0) w.put(" \t_"[r.below(3)]);
        const int fields = kind < 12 ? 1 + static_cast<int>(r.below(3)) : 4;
        field(r.below(10) != 0 ? 1 : 0);
        for (int f = 1; f < fields; ++f) {
            separator();
            field(r.below(256));
        }
        switch (r.below(20)) {
        case 0: w.put('\r'); break;
        case 1: w.put("  "); break;
        default: break;
        }
        w.put('\n');
    }
}

// Canonical lines, with one line in five in an irregular spelling: a number
// of 17 to 40 digits (leading zeros on most of them, 64 bits overflowed on
// the rest), text after the fourth field (" trailing", "_x", " 0x", " -"),
// a line that reads no field ("zz", " /x", "\r"), a sign, 0x prefixes, upper
// case, a run of separators, a short line, an empty line, a comment line.
template <class sink>
void make_irregular(sink& s, long lines, std::uint64_t seed) {
    list_text<sink> w(s);
    rng r{seed};
    const auto component = [&](unsigned kind, unsigned value) {
        switch (kind) {
        case 0:  // long, mostly leading zeros
            if (r.below(4) != 0) {
                for (unsigned n = 15 + r.below(24); n > 0; --n) w.put('0');
                w.hex(value, 2);
            } else {
                w.hex(0x123456789abcdefULL + r.next() % 0xfffff, 15);
                w.hex(value, 2 + r.below(8));
            }
            break;
        case 1: w.put("0x"); w.hex(value, 2); break;
        case 2: w.hex(value, 2, true); break;
        case 3: w.put(r.below(2) ? '-' : '+'); w.hex(value, 2); break;
        default: w.hex(value, 2); break;
        }
    };
    const char* const tails[] = {" trailing", "_x", " 0x", " -"};
    const char* const no_fields[] = {"zz", " /x", "\r"};
    for (long i = 0; i < lines; ++i) {
        const std::uint64_t v = r.next();
        const unsigned flag = v % 10 != 0 ? 1 : 0;
        const unsigned kind = r.below(5) == 0 ? r.below(10) : 100;  // 100: canonical
        if (kind == 7) {
            w.put(no_fields[r.below(3)]);
            w.put('\n');
            continue;
        }
        if (kind == 8) {
            w.put(r.below(2) ? "\n" : "// comment\n");
            continue;
        }
        const unsigned fields = kind == 9 ? 1 + r.below(3) : 4;
        const unsigned spelled = kind < 4 ? 1 + r.below(3) : 4;  // which field is spelled so
        w.hex(flag, 1);
        for (unsigned c = 1; c < fields; ++c) {
            if (kind == 5 && c == 2)
                w.put(r.below(2) ? "  " : "_\t");
            else
                w.put('_');
            component(c == spelled ? kind : 100, static_cast<unsigned>(v >> (8 * c)) & 0xff);
        }
        if (kind == 6 || kind == 4) w.put(tails[r.below(4)]);
        w.put('\n');
    }
}

struct string_sink {
    std::string text;
    void put(char c) { text += c; }
};

}  // namespace yuvconv::bench

#endif  // YUVCONV_BENCH_LISTS_H
