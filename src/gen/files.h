// yuvconv-gen's files, for the program and the Python module alike: the
// stimulus read and the list written, opened as every tool opens its files,
// the output never the input under any names, and each run's first failure
// told as which file and errno, for each caller to word.
#ifndef YUVCONV_GEN_FILES_H
#define YUVCONV_GEN_FILES_H

#include "gen/gen.h"
#include "named_descriptor.h"

namespace yuvconv::gen {

struct files_error {
    enum kind {
        none,
        input_failed,     // the input cannot be opened or read: error
        output_failed,    // the output cannot be opened, written or closed: error
        output_is_input,  // left as it was
    };
    kind what = none;
    int error = 0;
};

// The two files, open. Whatever they still hold they let go of when they go.
struct files {
    held_file in, out;

    files() = default;
    files(const files&) = delete;
    files& operator=(const files&) = delete;
    ~files() {
        release(in, false);
        release(out, false);
    }
};

// Opens the input at in_path, then the output at out_path (either may be
// null for none). standard_dash: "-" is standard input or output (the
// program's operands). The input is opened and checked (a folder is EISDIR)
// before the output is touched. A descriptor that a path names is used where
// it stands if it is open for the use, and is EBADF otherwise, never opened
// anew: that would empty the file behind it or read back a pipe's own
// output. The output that is the input, a file or one pipe or FIFO, is
// refused before it is emptied.
files_error open_files(const char* in_path, const char* out_path, bool standard_dash, files& f);

// What a run came to: the first failure, and whether the coverage report hit
// every reachable bin.
struct run_result {
    files_error error;
    bool all_hit = true;
};

// Reads the list at in_path through work, which writes to out_path. On a
// failed read, what was written before it is still written out.
run_result read_into(const char* in_path, const char* out_path, bool standard_dash,
                     read_result (*work)(byte_source&, output_file&));

// Writes a stimulus level to out_path.
run_result write_into(const char* out_path, bool standard_dash,
                      void (*write_level)(output_file&, const level_options&), const level_options& options);

}  // namespace yuvconv::gen

#endif  // YUVCONV_GEN_FILES_H
