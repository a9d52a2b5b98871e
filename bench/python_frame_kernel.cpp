// The C++ conversion called directly, for the Python benchmark to time beside
// the module through ctypes: packed RGB to packed YUV, one frame, with the
// conversion unit's functions and with the packed rows the module uses, each
// as a C++ program would write it.
#include <cstddef>
#include <cstdint>

#include "colour_conversion.h"
#include "entry_record.h"

extern "C" {

__attribute__((visibility("default"))) void frame_by_functions(const std::uint8_t* __restrict rgb,
                                                               std::uint8_t* __restrict yuv,
                                                               std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
        yuv[3 * i] = y_conv(r, g, b), yuv[3 * i + 1] = u_conv(r, g, b), yuv[3 * i + 2] = v_conv(r, g, b);
    }
}

__attribute__((visibility("default"))) void frame_by_packed_rows(const std::uint8_t* __restrict rgb,
                                                                 std::uint8_t* __restrict yuv,
                                                                 std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const auto t = yuvconv::output_for(1, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        yuv[3 * i] = t.y, yuv[3 * i + 1] = t.u, yuv[3 * i + 2] = t.v;
    }
}

}  // extern "C"
