// The shared C library from the installed CMake package agrees with the
// installed C++ header, and is the version the header names.
#include <yuvconv/colour_conversion.h>
#include <yuvconv/yuvconv.h>

#include <cstdio>
#include <cstring>

int main() {
    int failures = 0;
    for (unsigned v = 0; v < 256; ++v) {
        const auto c = static_cast<unsigned char>(v);
        const unsigned char r = c, g = static_cast<unsigned char>(255 - c),
                            b = static_cast<unsigned char>(c * 7);
        if (yuvconv_y_conv(r, g, b) != y_conv(r, g, b) ||
            yuvconv_u_conv(r, g, b) != u_conv(r, g, b) ||
            yuvconv_v_conv(r, g, b) != v_conv(r, g, b))
            ++failures;
    }
    if (std::strcmp(yuvconv_version(), YUVCONV_VERSION_STRING) != 0) ++failures;
    std::printf("%s %s\n", failures ? "MISMATCH" : "c interface ok", yuvconv_version());
    return failures ? 1 : 0;
}
