#include "list_converter.h"

#include <cstdint>
#include <cstring>
#include <iterator>

namespace yuvconv {

namespace {

bool always() { return true; }
const fast_path_entry exact_path{fast_path::exact, "exact", always, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

#ifndef YUVCONV_HAVE_X86
namespace {
bool never() { return false; }
}  // namespace
const fast_path_entry ssse3_path{fast_path::ssse3, "ssse3", never, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const fast_path_entry avx2_path{fast_path::avx2, "avx2", never, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
#endif

const fast_path_entry* const fast_path_table[4] = {&exact_path, &portable_path, &ssse3_path, &avx2_path};

bool fast_path_supported(fast_path path) { return fast_path_table[static_cast<std::size_t>(path)]->supported(); }

fast_path best_fast_path() {
    for (std::size_t i = std::size(fast_path_table); i-- > 0;)
        if (fast_path_table[i]->supported()) return fast_path_table[i]->path;
    return fast_path::exact;
}

fast_run_fn fast_run_for(fast_path path) {
    return fast_path_supported(path) ? fast_path_table[static_cast<std::size_t>(path)]->run : nullptr;
}

list_converter::list_converter() : list_converter(best_fast_path()) {}

list_converter::list_converter(fast_path path) : fast_run_(fast_run_for(path)) {}

void list_converter::convert(const char*& in, const char* in_end, char*& out,
                             char* out_end) {
    const char* p = in;
    char* o = out;
    // Every line that starts at or before the piece's last newline lies whole
    // in it: such a line is read in one go, without a look for its end.
    const char* const last_newline = last_newline_in(p, in_end);
    for (;;) {
        if (state_ == state::line_start) {
            if (fast_run_) fast_run_(p, in_end, o, out_end, record_);
            if (p == in_end) break;
            if (*p == '/') {
                state_ = state::comment;
            } else {
                // A data line that lies whole in this piece is read in one go;
                // one that goes on past it, byte by byte as it comes.
                // Without a fast path, the data lines that follow go the same
                // way, in a loop of their own.
                if (scan_lines(p, last_newline, o, out_end, record_, fast_run_ ? 1 : SIZE_MAX) != 0)
                    continue;
                state_ = state::data;
            }
        }
        if (state_ == state::comment) {
            // Copied as read, NUL bytes included, in pieces as room allows.
            std::size_t n = static_cast<std::size_t>(in_end - p);
            const std::size_t room = static_cast<std::size_t>(out_end - o);
            if (n == 0 || room == 0) break;
            if (n > room) n = room;
            const void* nl = std::memchr(p, '\n', n);
            if (nl) {
                n = static_cast<std::size_t>(static_cast<const char*>(nl) - p) + 1;
                state_ = state::line_start;
            }
            std::memcpy(o, p, n);
            o += n;
            p += n;
            continue;
        }
        p = scanner_.scan(p, in_end, record_);
        if (p == in_end) break;
        if (static_cast<std::size_t>(out_end - o) < output_line_size) break;  // at the newline
        scanner_.end_line(record_);
        write_output_line(output_for(record_), o);
        o += output_line_size;
        ++p;
        state_ = state::line_start;
    }
    in = p;
    out = o;
}

bool list_converter::finish(char*& out, char* out_end) {
    if (state_ == state::data) {
        if (static_cast<std::size_t>(out_end - out) < output_line_size) return false;
        scanner_.end_line(record_);
        write_output_line(output_for(record_), out);
        out += output_line_size;
    }
    state_ = state::line_start;
    return true;
}

}  // namespace yuvconv
