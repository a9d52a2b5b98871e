/*
 * Runs one job from paths to closed files: open_files fills a files object, a callback does the
 * work through a buffered output_file, and finish flushes and closes the output. An error in
 * opening ends the run before the callback is called. The input is left to the destructor of
 * files.
 */
#include "gen/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "byte_stream.h"

namespace yuvconv::gen {

namespace {

// Writes out what out holds and closes the output: the first failure.
files_error finish(files& f, output_file& out) {
    const bool flushed = out.flush();
    // Closed even when the flush failed; the flush error, being the earlier, is then the one
    // reported.
    const int close_error = release(f.out, true);
    if (!flushed) return {files_error::output_failed, out.error()};
    if (close_error != 0) return {files_error::output_failed, close_error};
    return {};
}

}  // namespace

files_error open_files(const char* in_path, const char* out_path, bool standard_dash, files& f) {
    struct stat in_st, out_st;
    if (in_path) {
        const int error =
            open_input(in_path, operand_descriptor(in_path, standard_dash, STDIN_FILENO), f.in, in_st);
        if (error != 0) return {files_error::input_failed, error};
    }
    if (out_path) {
        // Without an input the count is 0, since in_st was never filled in.
        const output_opening o = open_output(out_path, operand_descriptor(out_path, standard_dash, STDOUT_FILENO),
                                             &in_st, in_path ? 1 : 0, f.out, out_st);
        if (o.error != 0) return {files_error::output_failed, o.error};
        if (o.kept >= 0) return {files_error::output_is_input, 0};
    }
    return {};
}

run_result read_into(const char* in_path, const char* out_path, bool standard_dash,
                     read_result (*work)(byte_source&, output_file&)) {
    files f;
    run_result r;
    r.error = open_files(in_path, out_path, standard_dash, f);
    if (r.error.what != files_error::none) return r;
    fd_source source(f.in.fd);
    output_file out(f.out.fd);
    const read_result read = work(source, out);
    r.all_hit = read.all_hit;
    r.error = finish(f, out);
    // Comes after finish, so when both reading and writing fail the caller is told input_failed.
    if (!read.read_ok) r.error = {files_error::input_failed, read.error};
    return r;
}

run_result write_into(const char* out_path, bool standard_dash,
                      void (*write_level)(output_file&, const level_options&), const level_options& options) {
    files f;
    run_result r;
    r.error = open_files(nullptr, out_path, standard_dash, f);
    if (r.error.what != files_error::none) return r;
    output_file out(f.out.fd);
    write_level(out, options);
    // write_level returns nothing: a failed write stays recorded in out until finish reports it.
    r.error = finish(f, out);
    return r;
}

}  // namespace yuvconv::gen
