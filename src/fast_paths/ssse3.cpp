// The SSSE3 fast path: sixteen bytes to a register. Built on every x86
// machine and chosen at run time where the processor has SSSE3.
#include "fast_path.h"

#ifdef YUVCONV_HAVE_X86

#include <immintrin.h>

#include <bit>
#include <cstring>
#include <type_traits>

#include "fast_paths/block_lines.h"
#include "fast_paths/nibble_classes.h"

// The SSSE3 path. Bytes are classified by table look-ups on their nibbles
// (pshufb), digits gathered into 16-bit lanes, the taps applied with pmaddwd,
// and each output line formatted and stored in one go. The taps, offsets and
// limits come from the tap table itself.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif

#include "fast_paths/ssse3_lines.h"

namespace yuvconv {
namespace {

void run_ssse3(const char*& p, const char* end, char*& out, char* out_end, entry_record& record) {
    x86_lines::run<x86_lines::classify_block_ssse3>(p, end, out, out_end, record);
}

}  // namespace
}  // namespace yuvconv

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace yuvconv {

void ssse3_run(const char*& p, const char* end, char*& out, char* out_end, entry_record& record) {
    run_ssse3(p, end, out, out_end, record);
}

}  // namespace yuvconv

#endif  // YUVCONV_HAVE_X86
