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
#include "field_scanner.h"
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

// The data lines of a list (comment lines skipped) as the entry stream reads
// them: by a path's reading of records where it takes them, the other lines
// one at a time by the exact scanner; each line's whole record, from `record`
// on. The list in a buffer of its own exact size; *fast counts the lines that
// the path took.
inline std::vector<entry_record> read_records(const std::string& text, fast_path path, entry_record record,
                                              std::size_t* fast = nullptr) {
    const fast_records_fn records = fast_path_table[static_cast<std::size_t>(path)]->records;
    const auto buffer = std::make_unique<char[]>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer.get());
    const char* p = buffer.get();
    const char* const end = p + text.size();
    const char* const last_newline = last_newline_in(p, end);
    std::vector<entry_record> out(text.size() + 1 + block_size);
    entry_record* o = out.data();
    std::size_t taken = 0;
    while (last_newline && p <= last_newline) {
        if (records) {
            entry_record* const before = o;
            records(p, end, o, out.data() + out.size(), record);
            taken += static_cast<std::size_t>(o - before);
            if (p > last_newline) break;
        }
        if (*p == '/') {
            p = std::find(p, end, '\n') + 1;
            continue;
        }
        p = field_scanner::scan_line(p, last_newline, record) + 1;
        *o++ = record;
    }
    if (p != end && *p != '/') {  // the last line, without a newline
        scan_fields(p, static_cast<std::size_t>(end - p), record);
        *o++ = record;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    if (fast) *fast = taken;
    return out;
}

inline const char* path_name(fast_path p) { return fast_path_table[static_cast<std::size_t>(p)]->name; }

}  // namespace yuvconv::testing_support

#endif
