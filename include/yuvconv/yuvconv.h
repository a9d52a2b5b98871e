/* yuvconv: BT.601 studio-range YUV from full-range 8-bit RGB, in integer
 * fixed point with 9 fractional bits, as a C interface.
 *
 * The same arithmetic as the yuvconv program, to the last bit: a golden model
 * for C programs and, through DPI-C (where byte unsigned is unsigned char),
 * for SystemVerilog testbenches. Valid C99 and C++. Link with -lyuvconv
 * (pkg-config --cflags --libs yuvconv). The functions hold no state and never
 * fail; they may be called from any thread.
 */
#ifndef YUVCONV_YUVCONV_H
#define YUVCONV_YUVCONV_H

#include <yuvconv/yuvconv_version.h>

#if defined(YUVCONV_BUILDING_LIBRARY) && defined(__GNUC__)
#define YUVCONV_API __attribute__((visibility("default")))
#else
#define YUVCONV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Y, 16 to 235. */
YUVCONV_API unsigned char yuvconv_y_conv(unsigned char r, unsigned char g, unsigned char b);

/* U (Cb), 16 to 240; 128 for no chroma. */
YUVCONV_API unsigned char yuvconv_u_conv(unsigned char r, unsigned char g, unsigned char b);

/* V (Cr), 16 to 240; 128 for no chroma. */
YUVCONV_API unsigned char yuvconv_v_conv(unsigned char r, unsigned char g, unsigned char b);

/* The version of the library linked at run time, as "MAJOR.MINOR.PATCH";
 * compare it with YUVCONV_VERSION_STRING, the version compiled against. */
YUVCONV_API const char* yuvconv_version(void);

#ifdef __cplusplus
}
#endif

#endif /* YUVCONV_YUVCONV_H */
