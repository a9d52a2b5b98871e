// Writes a stimulus list in the spelling that $readmemh reads (flag_RR_GG_BB,
// comment lines starting "//"): every flag value, each of one and two digits,
// and the components on the edges of each class (0, 1, around each power of
// two, around the middle, 254, 255) in every combination, the worked examples
// of the conversion, flags wider than a byte, and pseudo-random colours.
#include <cstdio>
#include <cstdlib>

namespace {

unsigned flag_for(unsigned line) {
    // Every flag value in turn on even lines, a clear one on odd lines, so
    // that passing through is as common as converting.
    return line % 2 ? 0 : (line / 2) % 256;
}

void data_line(unsigned& line, unsigned r, unsigned g, unsigned b) {
    std::printf("%x_%02x_%02x_%02x\n", flag_for(line), r, g, b);
    if (++line % 1000 == 0) std::printf("// line %u\n", line);
}

}  // namespace

int main() {
    const unsigned edges[] = {0x00, 0x01, 0x02, 0x0f, 0x10, 0x1f, 0x20, 0x3f, 0x40, 0x7e,
                              0x7f, 0x80, 0x81, 0xbf, 0xc0, 0xdf, 0xe0, 0xfd, 0xfe, 0xff};
    unsigned line = 0;
    std::printf("// generated stimulus: flag_R_G_B\n");
    for (unsigned r : edges)
        for (unsigned g : edges)
            for (unsigned b : edges) data_line(line, r, g, b);

    // The worked examples, each with a set and a clear flag.
    const unsigned examples[][3] = {{255, 255, 255}, {0, 0, 0},       {255, 0, 0}, {0, 255, 0},
                                    {0, 0, 255},     {128, 128, 128}, {0, 32, 20}, {1, 8, 0}};
    std::printf("//_R_G_B worked examples\n");
    for (const auto& e : examples) {
        std::printf("1_%02x_%02x_%02x\n0_%02x_%02x_%02x\n", e[0], e[1], e[2], e[0], e[1], e[2]);
        line += 2;
    }

    // Flags with bits above the low byte, which alone decides: up to eight
    // digits, black among them (100_00_00_00 is a line like any other).
    const unsigned wide_flags[] = {0x100, 0x101, 0x1ff, 0x200, 0xff00, 0xffffff00, 0xffffffff};
    std::printf("// flags wider than a byte\n");
    for (unsigned flag : wide_flags) {
        std::printf("%x_00_00_00\n%x_ff_80_00\n", flag, flag);
        line += 2;
    }

    std::printf("// pseudo-random colours\n");
    unsigned long long state = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 4000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const unsigned bits = static_cast<unsigned>(state >> 40);
        data_line(line, bits & 0xff, (bits >> 8) & 0xff, (bits >> 16) & 0xff);
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS : EXIT_FAILURE;
}
