// The whole stream conversion: the same bytes in one piece and in pieces cut
// anywhere (down to one byte), with little output room, give the same output,
// and that output is what the C library's scanning gives line by line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "convert_support.h"
#include "oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the cutting and the output room (enough, at
    // times, for the fast paths' blocks); the rest is the list.
    const unsigned most_piece = 1 + data[0];
    const std::size_t out_room = yuvconv::output_line_size + (data[1] & 0x80 ? 8u * data[1] : data[1] % 32);
    const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);

    const std::string expected = yuvconv::testing_support::reference_list(input);
    if (yuvconv::testing_support::convert_whole(input) != expected) std::abort();

    std::uint32_t state = 0x9e3779b9u ^ static_cast<std::uint32_t>(size);
    const auto next_piece = [&] {
        state = state * 1664525u + 1013904223u;
        return 1 + (state >> 16) % most_piece;
    };
    for (const yuvconv::fast_path path : yuvconv::testing_support::available_paths())
        if (yuvconv::testing_support::convert_in_pieces(input, path, next_piece, out_room) != expected)
            std::abort();
    return 0;
}
