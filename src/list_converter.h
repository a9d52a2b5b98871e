// The list converter: turns an input colour list into an output colour list,
// a piece at a time, choosing among the fast paths (fast_path.h) and the
// exact field scanner (field_scanner.h) beneath it.
#ifndef YUVCONV_LIST_CONVERTER_H
#define YUVCONV_LIST_CONVERTER_H

#include <cstdint>

#include "fast_path.h"
#include "field_scanner.h"

namespace yuvconv {

bool fast_path_supported(fast_path path);
fast_path best_fast_path();               // the fastest that this processor runs
fast_run_fn fast_run_for(fast_path path);  // nullptr for the exact path or an unsupported one

class list_converter {
public:
    // By default with the fastest path this processor runs; fast_path::exact
    // gives the exact path alone.
    list_converter();
    explicit list_converter(fast_path path);

    // Converts from [in, in_end) into [out, out_end), advancing both. Returns
    // when the input is used up or the output has no room for the next step;
    // with output_line_size bytes of room or more it always makes progress.
    void convert(const char*& in, const char* in_end, char*& out, char* out_end);

    // The input has ended. An unfinished data line (one without a newline)
    // still gets its output line, which needs output_line_size bytes of room:
    // with less, finish writes nothing, keeps the line and returns false, and
    // a call with room gives it. True once nothing is left.
    [[nodiscard]] bool finish(char*& out, char* out_end);

    const entry_record& record() const { return record_; }

private:
    enum class state : std::uint8_t { line_start, comment, data };

    state state_ = state::line_start;
    fast_run_fn fast_run_;
    field_scanner scanner_;
    entry_record record_;
};

}  // namespace yuvconv

#endif  // YUVCONV_LIST_CONVERTER_H
