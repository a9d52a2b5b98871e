// Compares the table that the C test wrote (Y, U, V for every RGB triple, R,
// G, B in increasing order) with the C++ functions, triple by triple.
#include "colour_conversion.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

// Exit status 2 means wrong usage or a table that cannot be opened, 1 a difference or a wrong
// length, 0 full agreement.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: compare_with_cpp TABLE\n", stderr);
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::perror(argv[1]);
        return 2;
    }
    // One row holds all 256 blues for one red and green, 768 bytes; blue 2 has its Y, U and V at
    // bytes 6, 7 and 8.
    std::vector<unsigned char> row(256 * 3);
    unsigned long long differences = 0;
    for (unsigned r = 0; r < 256; ++r)
        for (unsigned g = 0; g < 256; ++g) {
            if (std::fread(row.data(), 1, row.size(), file) != row.size()) {
                std::printf("the table ends early, at %u, %u\n", r, g);
                return 1;
            }
            for (unsigned b = 0; b < 256; ++b) {
                const auto r8 = static_cast<std::uint8_t>(r), g8 = static_cast<std::uint8_t>(g),
                           b8 = static_cast<std::uint8_t>(b);
                const unsigned char* c = &row[b * 3];
                if (c[0] != y_conv(r8, g8, b8) || c[1] != u_conv(r8, g8, b8) ||
                    c[2] != v_conv(r8, g8, b8)) {
                    // Counts every difference but prints only the first ten.
                    if (differences++ < 10)
                        std::printf("%u, %u, %u: C gave %02x_%02x_%02x, C++ %02x_%02x_%02x\n", r, g,
                                    b, c[0], c[1], c[2], y_conv(r8, g8, b8), u_conv(r8, g8, b8),
                                    v_conv(r8, g8, b8));
                }
            }
        }
    // The loops stop exactly at the last triple, so only one more read can show surplus bytes.
    if (std::fgetc(file) != EOF) {
        std::puts("the table is longer than 2^24 triples");
        return 1;
    }
    std::fclose(file);
    std::printf("%llu of 16777216 triples differ\n", differences);
    // The count itself would not do as a status: 256 differences would wrap to 0.
    return differences ? 1 : 0;
}
