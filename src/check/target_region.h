// Code for one instruction set, chosen at run time: the functions between
// YUVCONV_TARGET_BEGIN("avx2") and YUVCONV_TARGET_END are compiled for it,
// with GCC's and clang's own pragmas.
#ifndef YUVCONV_CHECK_TARGET_REGION_H
#define YUVCONV_CHECK_TARGET_REGION_H

#define YUVCONV_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define YUVCONV_TARGET_BEGIN(isa) \
    YUVCONV_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define YUVCONV_TARGET_END YUVCONV_PRAGMA(clang attribute pop)
#else
#define YUVCONV_TARGET_BEGIN(isa) YUVCONV_PRAGMA(GCC push_options) YUVCONV_PRAGMA(GCC target(isa))
#define YUVCONV_TARGET_END YUVCONV_PRAGMA(GCC pop_options)
#endif

#endif  // YUVCONV_CHECK_TARGET_REGION_H
