// Runs the list converter over a string, in pieces, the way the stream loop
// does, with each piece in a buffer of its own exact size so that the address
// sanitizer sees any read past a piece.
#ifndef YUVCONV_TESTS_CONVERT_SUPPORT_H
#define YUVCONV_TESTS_CONVERT_SUPPORT_H

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "colour_list.h"
#include "list_converter.h"

namespace yuvconv::testing_support {

// next_piece gives the size of each next piece (at least 1); out_room is the
// output buffer's size (at least output_line_size).
inline std::string convert_in_pieces(const std::string& input, fast_path path,
                                     const std::function<std::size_t()>& next_piece,
                                     std::size_t out_room) {
    list_converter converter(path);
    std::string result;
    const auto out_buffer = std::make_unique<char[]>(out_room);
    char* out = out_buffer.get();
    char* const out_end = out + out_room;
    const auto drain = [&] {
        result.append(out_buffer.get(), static_cast<std::size_t>(out - out_buffer.get()));
        out = out_buffer.get();
    };
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t n = std::min(std::max<std::size_t>(next_piece(), 1), input.size() - at);
        const auto piece = std::make_unique<char[]>(n);
        std::copy_n(input.data() + at, n, piece.get());
        const char* in = piece.get();
        const char* const in_end = in + n;
        while (in != in_end) {
            converter.convert(in, in_end, out, out_end);
            if (in != in_end) drain();
        }
        at += n;
    }
    if (!converter.finish(out, out_end)) {  // no room left for the last line
        drain();
        if (!converter.finish(out, out_end)) std::abort();
    }
    drain();
    return result;
}

inline std::string convert_whole(const std::string& input, fast_path path = best_fast_path()) {
    return convert_in_pieces(input, path, [&] { return input.size(); }, 1 << 16);
}

// Every path this processor runs, from the table of paths, the exact one first.
inline std::vector<fast_path> available_paths() {
    std::vector<fast_path> paths;
    for (const fast_path_entry* e : fast_path_table)
        if (e->supported()) paths.push_back(e->path);
    return paths;
}

inline const char* path_name(fast_path p) { return fast_path_table[static_cast<std::size_t>(p)]->name; }

}  // namespace yuvconv::testing_support

#endif
