// The textbook form of the converter, the baseline that the benchmark measures
// against: fgets into 256 bytes, underscores to blanks, sscanf and fprintf per
// line. For lists of lines shorter than 255 bytes with no NUL in a comment it
// writes the same bytes as yuvconv.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "colour_conversion.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("Usage : a.out infile outfile\n");
        return 1;
    }
    std::FILE* in = std::fopen(argv[1], "r");
    std::FILE* out = std::fopen(argv[2], "w");
    if (!in || !out) {
        std::fprintf(stderr, "FILE OPEN ERROR!\n: %s\n", std::strerror(errno));
        return 1;
    }
    char line[256];
    unsigned flag = 0, r = 0, g = 0, b = 0;
    while (std::fgets(line, sizeof line, in)) {
        if (line[0] == '/') {
            std::fputs(line, out);
            continue;
        }
        for (char* p = line; *p; ++p)
            if (*p == '_') *p = ' ';
        (void)std::sscanf(line, "%x %x %x %x", &flag, &r, &g, &b);
        const auto r8 = static_cast<std::uint8_t>(r), g8 = static_cast<std::uint8_t>(g),
                   b8 = static_cast<std::uint8_t>(b);
        if (flag & 0xff)
            std::fprintf(out, "%02x_%02x_%02x\n", y_conv(r8, g8, b8), u_conv(r8, g8, b8),
                         v_conv(r8, g8, b8));
        else
            std::fprintf(out, "%02x_%02x_%02x\n", r8, g8, b8);
    }
    std::fclose(in);
    std::fclose(out);
    return 0;
}
