// Writes the corner entries as a stimulus list in the spelling that $readmemh
// reads (flag_RR_GG_BB); with a variant's name, the values that variant gives
// for them instead, one 6-digit value a line as $writememh writes them ("the
// model" for the model's).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion_variants.h"
#include "corner_entries.h"

int main(int argc, char** argv) {
    using yuvconv::testing_support::corner_entries;
    const auto entries = corner_entries();
    if (argc == 1) {
        std::printf("// corner entries: flag_R_G_B\n");
        for (const auto& e : entries) std::printf("%x_%02x_%02x_%02x\n", e.flag, e.r, e.g, e.b);
    } else {
        auto convert = yuvconv::model_entry;
        bool found = std::strcmp(argv[1], "the model") == 0;
        for (const auto& v : yuvconv::conversion_variants)
            if (std::strcmp(argv[1], v.name) == 0) convert = v.convert, found = true;
        if (!found) {
            std::fprintf(stderr, "corner_stimulus: no variant named %s\n", argv[1]);
            return EXIT_FAILURE;
        }
        for (const auto& e : entries) {
            const yuvconv::yuv_value v = convert(e.flag, e.r, e.g, e.b);
            std::printf("%02x%02x%02x\n", v[0], v[1], v[2]);
        }
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS : EXIT_FAILURE;
}
