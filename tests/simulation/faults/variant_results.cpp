// Writes the values that a variant of the conversion ("the model" for the
// model itself) gives for each entry of a stimulus list in the canonical
// spelling (flag_RR_GG_BB, comment lines starting with '/'), one 6-digit value
// a line as $writememh writes a 24-bit memory.
// usage: variant_results NAME STIMULUS
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion_variants.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: variant_results NAME STIMULUS\n");
        return EXIT_FAILURE;
    }
    auto convert = yuvconv::model_entry;
    bool found = std::strcmp(argv[1], "the model") == 0;
    for (const auto& v : yuvconv::conversion_variants)
        if (std::strcmp(argv[1], v.name) == 0) convert = v.convert, found = true;
    if (!found) {
        std::fprintf(stderr, "variant_results: no variant named %s\n", argv[1]);
        return EXIT_FAILURE;
    }
    std::FILE* in = std::fopen(argv[2], "r");
    if (!in) {
        std::perror(argv[2]);
        return EXIT_FAILURE;
    }
    char line[256];
    while (std::fgets(line, sizeof line, in)) {
        if (line[0] == '/') continue;
        unsigned flag, r, g, b;
        if (std::sscanf(line, "%x_%x_%x_%x", &flag, &r, &g, &b) != 4) {
            std::fprintf(stderr, "variant_results: not canonical: %s", line);
            return EXIT_FAILURE;
        }
        const yuvconv::yuv_value v = convert(flag, static_cast<std::uint8_t>(r),
                                             static_cast<std::uint8_t>(g),
                                             static_cast<std::uint8_t>(b));
        std::printf("%02x%02x%02x\n", v[0], v[1], v[2]);
    }
    const bool read_all = !std::ferror(in);
    std::fclose(in);
    return read_all && std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS
                                                                        : EXIT_FAILURE;
}
