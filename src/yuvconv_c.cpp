// The C interface: a thin layer over the conversion unit, so that there is one
// copy of the arithmetic.
#include <yuvconv/yuvconv.h>

#include "colour_conversion.h"

extern "C" {

unsigned char yuvconv_y_conv(unsigned char r, unsigned char g, unsigned char b) {
    return y_conv(r, g, b);
}

unsigned char yuvconv_u_conv(unsigned char r, unsigned char g, unsigned char b) {
    return u_conv(r, g, b);
}

unsigned char yuvconv_v_conv(unsigned char r, unsigned char g, unsigned char b) {
    return v_conv(r, g, b);
}

const char* yuvconv_version(void) { return YUVCONV_VERSION_STRING; }

}  // extern "C"
