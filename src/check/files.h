// yuvconv-check's files, for the program and the Python module alike: the
// stimulus and the results opened as every tool opens its inputs and refused
// as one stream, and the reports written never over a file read nor over
// each other. Plain results (which file, errno) that each caller words.
#ifndef YUVCONV_CHECK_FILES_H
#define YUVCONV_CHECK_FILES_H

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "named_descriptor.h"

namespace yuvconv::check {

enum list_side { stimulus_side, results_side };

struct lists_error {
    enum kind {
        none,
        unusable,        // the file of side cannot be opened or read: error
        one_descriptor,  // both named by one descriptor
        one_pipe,        // one pipe or FIFO under two names or descriptors
        one_open_file,   // two descriptors that share one open file, and its offset
    };
    kind what = none;
    list_side side = stimulus_side;
    int error = 0;
};

// The two lists, open. Whatever it still holds it lets go of when it goes.
struct lists {
    held_file file[2];
    struct stat st[2];

    lists() = default;
    lists(const lists&) = delete;
    lists& operator=(const lists&) = delete;
    ~lists() {
        release(file[0], false);
        release(file[1], false);
    }
    // Closes both, the stimulus first: the first failure, as unusable.
    lists_error close();
};

// Opens the stimulus and the results. standard_dash: "-" is standard input
// (the program's operands). Both names are looked at before anything is
// opened: a descriptor that cannot be read, or one descriptor named as both,
// is refused first. The stimulus's FIFO named again is refused before it is
// opened again: once its writer has finished, a second open would wait for
// another writer for ever. A regular file named twice is opened and read
// twice, which is harmless.
lists_error open_lists(const char* stimulus, const char* results, bool standard_dash, lists& l);

// The files that a report must not be written over: the files read, and the
// reports already written.
enum kept_kind { kept_stimulus, kept_results, kept_input, kept_junit, kept_json };

struct kept_files {
    std::vector<struct stat> st;
    std::vector<kept_kind> kind;

    void keep(const struct stat& s, kept_kind k) {
        st.push_back(s);
        kind.push_back(k);
    }
    // Of the lists as opened.
    static kept_files of(const lists& l);
    // Of the operands as they now stand (those that lead to a file): for the
    // reports of a run that ended in trouble, whose lists may not be open.
    static kept_files of_operands(const char* stimulus, const char* results, bool standard_dash);
    // The kept file that path leads to as it now stands, if any (index into
    // kind); -1 for none, or a path that does not exist yet.
    int kept_by(const char* path) const;
};

// The message of a report refused at path, which would overwrite a kept file.
std::string never_overwritten(const std::string& path, kept_kind kept);

struct report_outcome {
    int error = 0;            // errno of a failure
    int kept = -1;            // or the kept file (index) that path is
    bool ok() const { return error == 0 && kept < 0; }
};

// Writes a report to path: to a descriptor that it names where it stands, or
// to the file, emptied; never over a kept file, under any of its names. Once
// written, it is kept too, as what. follow_standard_output: a path to
// standard output's own file is written where standard output stands, as
// /dev/stdout is (the program, whose summary is there: opened anew the file
// would be emptied of it).
report_outcome write_report(const char* path, const std::string& text, kept_files& kept,
                            kept_kind what, bool follow_standard_output);

}  // namespace yuvconv::check

#endif  // YUVCONV_CHECK_FILES_H
