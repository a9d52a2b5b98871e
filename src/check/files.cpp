#include "check/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "byte_stream.h"

namespace yuvconv::check {

namespace {

// Whether descriptors a and b share one open file, and so one offset: two
// readers of it would take turns. Seen by moving a's offset and looking at
// b's, then setting it back.
bool one_open_file(int a, int b) {
    const off_t at = ::lseek(a, 0, SEEK_CUR);
    if (at < 0 || ::lseek(b, 0, SEEK_CUR) != at || ::lseek(a, at + 1, SEEK_SET) != at + 1) return false;
    const bool shared = ::lseek(b, 0, SEEK_CUR) == at + 1;
    return ::lseek(a, at, SEEK_SET) == at && shared;
}

// The file that path leads to as it now stands, through the descriptor that
// it names if any; false when there is none.
bool status_of(const char* path, int named, struct stat& st) {
    return named >= 0 ? ::fstat(named, &st) == 0 : ::stat(path, &st) == 0;
}

}  // namespace

lists_error open_lists(const char* stimulus, const char* results, bool standard_dash, lists& l) {
    const char* const paths[2] = {stimulus, results};
    int named[2];
    for (int side = 0; side < 2; ++side) {
        named[side] = operand_descriptor(paths[side], standard_dash, STDIN_FILENO);
        if (named[side] >= 0 && usable_descriptor(named[side], O_RDONLY) < 0)
            return {lists_error::unusable, static_cast<list_side>(side), EBADF};
    }
    if (named[0] >= 0 && named[0] == named[1]) return {lists_error::one_descriptor, stimulus_side, 0};

    int error = open_input(stimulus, named[0], l.file[0], l.st[0]);
    if (error != 0) return {lists_error::unusable, stimulus_side, error};
    struct stat before_open;
    if (named[1] < 0 && S_ISFIFO(l.st[0].st_mode) && ::stat(results, &before_open) == 0 &&
        same_object(l.st[0], before_open))
        return {lists_error::one_pipe, stimulus_side, 0};
    error = open_input(results, named[1], l.file[1], l.st[1]);
    if (error != 0) return {lists_error::unusable, results_side, error};
    if (same_object(l.st[0], l.st[1])) {
        if (S_ISFIFO(l.st[0].st_mode)) return {lists_error::one_pipe, stimulus_side, 0};
        if (named[0] >= 0 && named[1] >= 0 && one_open_file(l.file[0].fd, l.file[1].fd))
            return {lists_error::one_open_file, stimulus_side, 0};
    }
    return {};
}

lists_error lists::close() {
    for (int side = 0; side < 2; ++side) {
        const int error = release(file[side], true);
        if (error != 0) return {lists_error::unusable, static_cast<list_side>(side), error};
    }
    return {};
}

kept_files kept_files::of(const lists& l) {
    kept_files kept;
    kept.keep(l.st[0], kept_stimulus);
    kept.keep(l.st[1], kept_results);
    return kept;
}

kept_files kept_files::of_operands(const char* stimulus, const char* results, bool standard_dash) {
    kept_files kept;
    for (const char* operand : {stimulus, results}) {
        struct stat st;
        if (*operand && status_of(operand, operand_descriptor(operand, standard_dash, STDIN_FILENO), st))
            kept.keep(st, kept_input);
    }
    return kept;
}

int kept_files::kept_by(const char* path) const {
    struct stat now;
    if (!status_of(path, named_descriptor(path), now)) return -1;
    for (std::size_t i = 0; i < st.size(); ++i)
        if (same_object(st[i], now)) return static_cast<int>(i);
    return -1;
}

std::string never_overwritten(const std::string& path, kept_kind kept) {
    static const char* const names[] = {"the stimulus", "the results file", "an input", "the JUnit report",
                                        "the JSON report"};
    return path + ": is " + names[kept] + ", which a report never overwrites";
}

report_outcome write_report(const char* path, const std::string& text, kept_files& kept,
                            kept_kind what, bool follow_standard_output) {
    int named = named_descriptor(path);
    struct stat path_st, out_st;
    if (named < 0 && follow_standard_output && ::stat(path, &path_st) == 0 &&
        ::fstat(STDOUT_FILENO, &out_st) == 0 && same_object(path_st, out_st))
        named = STDOUT_FILENO;
    // A report that stands is written over and then cut to its length, not
    // emptied first: ext4 writes back a file emptied and written again when
    // it is closed, which took 0.6 ms of each report. A write that fails
    // leaves the file empty, as emptying first would leave it.
    held_file f;
    struct stat st;
    const output_opening o = open_output(path, named, kept.st.data(), kept.st.size(), f, st, false);
    if (!o.ok()) return {o.error, o.kept};
    fd_sink sink(f.fd);
    if (!write_all(sink, text.data(), text.size())) {
        const int error = errno;
        end_output(f, st, 0);
        release(f, false);
        return {error, -1};
    }
    if (const int error = end_output(f, st, text.size())) {
        release(f, false);
        return {error, -1};
    }
    kept.keep(st, what);
    return {release(f, true), -1};
}

}  // namespace yuvconv::check
