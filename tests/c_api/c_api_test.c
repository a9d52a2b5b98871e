/* The C interface as a C program sees it: the version (against the one the
 * build gives on the command line), the worked examples,
 * and the whole table of 2^24 RGB triples, written to a file (Y, U, V bytes
 * for R, G, B in increasing order) for comparison with the C++ functions. */
#include <yuvconv/yuvconv.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const struct {
    unsigned char r, g, b, y, u, v;
} examples[] = {
    {255, 255, 255, 0xeb, 0x80, 0x80}, {0, 0, 0, 0x10, 0x80, 0x80},
    {255, 0, 0, 0x51, 0x5b, 0xf0},     {0, 255, 0, 0x90, 0x36, 0x22},
    {0, 0, 255, 0x29, 0xf0, 0x6e},     {128, 128, 128, 0x7e, 0x80, 0x80},
    {0, 32, 20, 0x22, 0x80, 0x73},     {1, 8, 0, 0x14, 0x7e, 0x7e},
};

int main(int argc, char** argv) {
    int major, minor, patch;
    char rest;
    unsigned i;
    int failures = 0;
    FILE* table;
    static unsigned char row[256 * 3];
    unsigned r, g, b;

    if (argc != 3 || sscanf(argv[2], "%d.%d.%d%c", &major, &minor, &patch, &rest) != 3) {
        fputs("usage: c_api_test TABLE MAJOR.MINOR.PATCH\n", stderr);
        return 2;
    }
    /* Each macro, the number made of the parts, and the library linked at
     * run time, against the version that the build was made for. */
    if (YUVCONV_VERSION_MAJOR != major || YUVCONV_VERSION_MINOR != minor ||
        YUVCONV_VERSION_PATCH != patch || strcmp(YUVCONV_VERSION_STRING, argv[2]) != 0 ||
        YUVCONV_VERSION_NUMBER != major * 10000L + minor * 100L + patch ||
        strcmp(yuvconv_version(), argv[2]) != 0) {
        printf("version mismatch: expected %s, macros %d.%d.%d \"%s\" %ld, library %s\n", argv[2],
               YUVCONV_VERSION_MAJOR, YUVCONV_VERSION_MINOR, YUVCONV_VERSION_PATCH,
               YUVCONV_VERSION_STRING, (long)YUVCONV_VERSION_NUMBER, yuvconv_version());
        ++failures;
    }
    for (i = 0; i < sizeof examples / sizeof examples[0]; ++i) {
        const unsigned char y = yuvconv_y_conv(examples[i].r, examples[i].g, examples[i].b);
        const unsigned char u = yuvconv_u_conv(examples[i].r, examples[i].g, examples[i].b);
        const unsigned char v = yuvconv_v_conv(examples[i].r, examples[i].g, examples[i].b);
        if (y != examples[i].y || u != examples[i].u || v != examples[i].v) {
            printf("%u, %u, %u gave %02x_%02x_%02x, not %02x_%02x_%02x\n", examples[i].r,
                   examples[i].g, examples[i].b, y, u, v, examples[i].y, examples[i].u,
                   examples[i].v);
            ++failures;
        }
    }

    table = fopen(argv[1], "wb");
    if (!table) {
        perror(argv[1]);
        return 2;
    }
    for (r = 0; r < 256; ++r)
        for (g = 0; g < 256; ++g) {
            for (b = 0; b < 256; ++b) {
                row[b * 3] = yuvconv_y_conv((unsigned char)r, (unsigned char)g, (unsigned char)b);
                row[b * 3 + 1] = yuvconv_u_conv((unsigned char)r, (unsigned char)g, (unsigned char)b);
                row[b * 3 + 2] = yuvconv_v_conv((unsigned char)r, (unsigned char)g, (unsigned char)b);
            }
            if (fwrite(row, 1, sizeof row, table) != sizeof row) {
                perror(argv[1]);
                return 2;
            }
        }
    if (fclose(table) != 0) {
        perror(argv[1]);
        return 2;
    }
    printf("version %s, %s\n", yuvconv_version(), failures ? "FAILED" : "examples ok");
    return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
