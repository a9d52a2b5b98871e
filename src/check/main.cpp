// yuvconv-check: compares a results file with the values that yuvconv
// computes for a stimulus list, and explains each mismatch.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check/checker.h"
#include "check/reports.h"
#include "command_line.h"
#include "named_descriptor.h"

namespace {

using namespace yuvconv::check;
using yuvconv::byte_sink;
using yuvconv::byte_source;
using yuvconv::fd_sink;
using yuvconv::fd_source;
using yuvconv::parse_count;
using yuvconv::write_all;

constexpr char program[] = "yuvconv-check";

constexpr char usage_text[] = "Usage: yuvconv-check [OPTION]... STIMULUS RESULTS\n";

constexpr char help_text[] =
    "Usage: yuvconv-check [OPTION]... STIMULUS RESULTS\n"
    "Compare RESULTS, one value a line, with the values that yuvconv computes\n"
    "for the colour list STIMULUS, and explain each mismatch.\n"
    "\n"
    "  -m, --max-mismatches N  list at most N mismatches (the summary counts all)\n"
    "  -q, --quiet             list no mismatch, only the summary\n"
    "  -t, --tolerance N       count entries within N of the expected value as\n"
    "                          matches within tolerance; or per component,\n"
    "                          as in Y=0,U=1,V=1\n"
    "      --junit FILE        write a JUnit XML report to FILE\n"
    "      --json FILE         write a JSON report to FILE\n"
    "  -h, --help              show this help and exit\n"
    "      --version           show the version and exit\n"
    "      --                  end of the options\n"
    "\n"
    "A value is written as yuvconv writes it (51_5b_f0) or as $writememh writes a\n"
    "memory (515bf0, or 00515bf0 for 32-bit words): six hex digits, '_' anywhere\n"
    "after the first, x and z for unknown bits. Blank lines, lines that begin\n"
    "with '/' and the address line of the next value (@10) are skipped.\n"
    "A file named - is standard input. Options may stand anywhere.\n"
    "\n"
    "Exit status: 0 if every entry matches, 1 if any differs or the counts differ,\n"
    "2 if there was trouble (usage, a file that cannot be read, a malformed line).\n";

constexpr char version_text[] = "yuvconv-check (yuvconv) " YUVCONV_VERSION "\n";

// One message on standard error, in one write. If even that fails there is
// nobody left to tell; the exit status still says it.
void message(const std::string& text) {
    const std::string line = std::string(program) + ": " + text + "\n";
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) return;
}

int trouble(const std::string& text) {
    message(text);
    return 2;
}

int usage_error(const std::string& text) {
    return trouble(text + "\n" + usage_text + "Try 'yuvconv-check --help' for more information.");
}

bool write_text(int fd, const char* text, std::size_t length) {
    fd_sink sink(fd);
    return write_all(sink, text, length);
}

// The output, for --help and --version: only a completed write is success.
int print(const char* text) {
    if (!write_text(STDOUT_FILENO, text, std::strlen(text)) || ::close(STDOUT_FILENO) != 0)
        return trouble(std::string("standard output: ") + std::strerror(errno));
    return 0;
}

// "N" for all three components, or "Y=N,U=N,V=N" with any of them, into
// tolerance; false if it is neither.
bool parse_tolerance(const char* text, std::uint8_t tolerance[3]) {
    std::uint64_t n;
    if (parse_count(text, n)) {
        if (n > 255) return false;
        for (int c = 0; c < 3; ++c) tolerance[c] = static_cast<std::uint8_t>(n);
        return true;
    }
    const std::string all = text;
    std::size_t at = 0;
    std::uint8_t given[3] = {tolerance[0], tolerance[1], tolerance[2]};
    for (;;) {
        const std::size_t comma = all.find(',', at);
        const std::string item = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (item.size() < 3 || item[1] != '=') return false;
        const char* const names = "YUV";
        const char* const name = std::strchr(names, item[0] & ~0x20);
        if (!name || !item[0] || !parse_count(item.c_str() + 2, n) || n > 255) return false;
        given[name - names] = static_cast<std::uint8_t>(n);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    for (int c = 0; c < 3; ++c) tolerance[c] = given[c];
    return true;
}

std::string name_of(const char* path) {
    return std::strcmp(path, "-") == 0 ? "standard input" : path;
}

// The descriptor of an operand that names one without opening anything:
// standard input for "-", and, as yuvconv has it, a descriptor that the
// program was started with open (/dev/stdin, /dev/fd/N), used where it
// stands; -1 for a path to open. A named descriptor that cannot be read is
// -2, with errno EBADF.
int inherited_input(const char* path) {
    const int fd = std::strcmp(path, "-") == 0 ? STDIN_FILENO : yuvconv::named_descriptor(path);
    if (fd < 0) return -1;
    const int access = yuvconv::descriptor_access(fd);
    if (access != O_RDONLY && access != O_RDWR) {
        errno = EBADF;
        return -2;
    }
    return fd;
}

// The files that a report must not be written over: the two read, and a
// report already written.
struct kept_file {
    struct stat st;
    const char* what;
};

// Which of the kept files the report's path leads to as it now stands, if
// any; nullptr for none (or a path that does not exist yet).
const char* kept_by(const char* path, const std::vector<kept_file>& kept) {
    struct stat st;
    const int named = yuvconv::named_descriptor(path);
    if (named >= 0 ? ::fstat(named, &st) != 0 : ::stat(path, &st) != 0) return nullptr;
    for (const kept_file& k : kept)
        if (yuvconv::same_object(k.st, st)) return k.what;
    return nullptr;
}

// A report, written after the comparison: to a descriptor the program was
// started with (/dev/stdout, /dev/fd/N) where it stands, after the summary,
// or to the file, emptied. Never over a kept file, under any of its names:
// that gives false with *kept_one naming it; otherwise false with errno. Once
// written, the report is kept too, as what.
bool write_report(const std::string& path, const std::string& text, std::vector<kept_file>& kept,
                  const char* what, const char** kept_one) {
    *kept_one = nullptr;
    int named = yuvconv::inherited_descriptor(path.c_str(), O_WRONLY);
    if (named == -2) return false;
    // Standard output's own file under its own name (--json out.txt >
    // out.txt): opened anew it would be emptied of the summary, so the
    // report goes where standard output stands, as for /dev/stdout.
    struct stat named_st, out_st;
    if (named == -1 && ::stat(path.c_str(), &named_st) == 0 && ::fstat(STDOUT_FILENO, &out_st) == 0 &&
        yuvconv::same_object(named_st, out_st)) {
        named = yuvconv::usable_descriptor(STDOUT_FILENO, O_WRONLY);
        if (named == -2) return false;
    }
    // Opened without O_TRUNC, and emptied only once it is known not to be a
    // kept file.
    const int fd =
        named >= 0 ? named : ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const auto fail = [&](int error) {
        if (named < 0) ::close(fd);
        errno = error;
        return false;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(errno);
    for (const kept_file& k : kept) {
        if (yuvconv::same_object(k.st, st)) {
            *kept_one = k.what;
            return fail(0);
        }
    }
    if (named < 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) return fail(errno);
    if (!write_text(fd, text.data(), text.size())) return fail(errno);
    kept.push_back({st, what});
    if (named >= 0) return true;  // left open, as the shell set it up
    return ::close(fd) == 0;
}

// The file an operand leads to as it now stands, standard input for "-";
// false when there is none.
bool stat_operand(const char* path, struct stat& st) {
    const int named = std::strcmp(path, "-") == 0 ? STDIN_FILENO : yuvconv::named_descriptor(path);
    return named >= 0 ? ::fstat(named, &st) == 0 : ::stat(path, &st) == 0;
}

// The reports named, for a run that ends in trouble: each says so with the
// message, in place of whatever an earlier run left, and never over a file
// read. One that cannot be written is let be: the status says trouble.
struct trouble_reports {
    const std::string* junit = nullptr;  // null when not asked for
    const std::string* json = nullptr;
    const char* stimulus = "";
    const char* results = "";

    void write(const std::string& text) const {
        std::vector<kept_file> kept;
        for (const char* operand : {stimulus, results}) {
            kept_file k{{}, "an input"};
            if (*operand && stat_operand(operand, k.st)) kept.push_back(k);
        }
        const char* kept_one;
        const std::string s = *stimulus ? name_of(stimulus) : "", r = *results ? name_of(results) : "";
        if (junit) write_report(*junit, junit_trouble_report(text, s, r), kept, "the JUnit report", &kept_one);
        if (json) write_report(*json, json_trouble_report(text, s, r), kept, "the JSON report", &kept_one);
    }
};

// Whether descriptors a and b share one open file, and so one offset: two
// readers of it would take turns. Seen by moving a's offset and looking at
// b's, then setting it back.
bool one_open_file(int a, int b) {
    const off_t at = ::lseek(a, 0, SEEK_CUR);
    if (at < 0 || ::lseek(b, 0, SEEK_CUR) != at || ::lseek(a, at + 1, SEEK_SET) != at + 1) return false;
    const bool shared = ::lseek(b, 0, SEEK_CUR) == at + 1;
    return ::lseek(a, at, SEEK_SET) == at && shared;
}

// The $readmemh warnings, once per kind, on standard error.
void warn_readmemh(const check_result& r, const std::string& stimulus) {
    for (unsigned k = 0; k < readmemh_kind_count; ++k) {
        const readmemh_count& c = r.readmemh[k];
        if (c.count == 0) continue;
        message("warning: " + stimulus + ": " + std::to_string(c.count) +
                (c.count == 1 ? " line" : " lines") + " (first: line " + std::to_string(c.first_line) +
                ") that $readmemh reads otherwise than yuvconv: " +
                readmemh_lines::description(static_cast<readmemh_kind>(k)) +
                "; for a testbench that loads the list with $readmemh, write it in the canonical "
                "spelling (1_ff_00_00)");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!yuvconv::hold_standard_descriptors()) return trouble(std::string("standard streams: ") + std::strerror(errno));

    check_options options;
    bool quiet = false;
    std::uint64_t max_listed = options.max_listed;
    std::string junit, json;
    bool junit_given = false, json_given = false;
    std::vector<const char*> operands;
    for (int at = 1; at < argc; ++at) {
        const std::string arg = argv[at];
        if (arg == "--") {
            for (++at; at < argc; ++at) operands.push_back(argv[at]);
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {  // an operand, "-" included
            operands.push_back(argv[at]);
            continue;
        }
        if (arg == "--help" || arg == "-h") return print(help_text);
        if (arg == "--version") return print(version_text);
        if (arg == "--quiet" || arg == "-q") {
            quiet = true;
            continue;
        }
        // An option with a value: "--name VALUE", "--name=VALUE", "-xVALUE" or "-x VALUE".
        struct valued {
            const char* long_name;
            char short_name;
        };
        static constexpr valued valued_options[] = {
            {"--max-mismatches", 'm'}, {"--tolerance", 't'}, {"--junit", 0}, {"--json", 0}};
        const valued* which = nullptr;
        const char* value = nullptr;
        for (const valued& v : valued_options) {
            const std::size_t n = std::strlen(v.long_name);
            if (arg == v.long_name || (v.short_name && arg.size() == 2 && arg[1] == v.short_name)) {
                if (++at == argc) return usage_error("option '" + arg + "' needs a value");
                which = &v;
                value = argv[at];
            } else if (arg.compare(0, n + 1, std::string(v.long_name) + "=") == 0) {
                which = &v;
                value = argv[at] + n + 1;
            } else if (v.short_name && arg[1] == v.short_name && arg[0] == '-' && arg[1] != '-') {
                which = &v;
                value = argv[at] + 2;
            }
            if (which) break;
        }
        if (!which) return usage_error("unknown option '" + arg + "'");
        const std::string name = which->long_name;
        if (name == "--max-mismatches") {
            if (!parse_count(value, max_listed))
                return usage_error("the count of mismatches to list is not a number: '" + std::string(value) + "'");
        } else if (name == "--tolerance") {
            if (!parse_tolerance(value, options.tolerance))
                return usage_error("the tolerance is not a number of 0 to 255 or a list such as Y=0,U=1,V=1: '" +
                                   std::string(value) + "'");
        } else if (name == "--junit") {
            junit = value;
            junit_given = true;
        } else {
            json = value;
            json_given = true;
        }
        if ((name == "--junit" || name == "--json") && !*value)
            return usage_error("option '" + name + "' needs a file name");
    }
    // --quiet wins wherever it stands; of several -m the last.
    options.max_listed = quiet ? 0 : max_listed;
    // From here on, trouble is written into the reports too.
    trouble_reports reports;
    if (junit_given) reports.junit = &junit;
    if (json_given) reports.json = &json;
    const auto trouble = [&](const std::string& text) {
        message(text);
        reports.write(text);
        return 2;
    };
    const auto usage_error = [&](const std::string& text) {
        reports.write(text);
        return ::usage_error(text);
    };
    if (operands.size() != 2) return usage_error("two files are needed, STIMULUS and RESULTS");
    const char* const stimulus_path = operands[0];
    const char* const results_path = operands[1];
    reports.stimulus = stimulus_path;
    reports.results = results_path;

    const int stimulus_named = inherited_input(stimulus_path);
    if (stimulus_named == -2) return trouble(name_of(stimulus_path) + ": " + std::strerror(errno));
    const int results_named = inherited_input(results_path);
    if (results_named == -2) return trouble(name_of(results_path) + ": " + std::strerror(errno));
    if (stimulus_named >= 0 && stimulus_named == results_named)
        return usage_error("STIMULUS and RESULTS cannot both be read from one descriptor");

    // One pipe, or one open file under two descriptors, read as both lists:
    // the two readers would take turns. A regular file named twice is
    // opened twice and read twice, which is harmless.
    const auto one_stream = [&](const struct stat& st) {
        return trouble(name_of(stimulus_path) + " and " + name_of(results_path) + ": " +
                       (S_ISFIFO(st.st_mode) ? "one pipe" : "one open file") +
                       ", which cannot be read as both STIMULUS and RESULTS");
    };
    // A report is never written over a file read: refused here, before the
    // comparison, and again as it is opened.
    std::vector<kept_file> kept(2);
    kept[0].what = "the stimulus";
    kept[1].what = "the results file";

    const int stimulus_fd =
        stimulus_named >= 0 ? stimulus_named : ::open(stimulus_path, O_RDONLY | O_CLOEXEC);
    if (stimulus_fd < 0) return trouble(name_of(stimulus_path) + ": " + std::strerror(errno));
    if (::fstat(stimulus_fd, &kept[0].st) != 0)
        return trouble(name_of(stimulus_path) + ": " + std::strerror(errno));
    // The stimulus's FIFO named again is refused before it is opened again:
    // once its writer has finished, a second open would wait for another
    // writer for ever.
    struct stat before_open;
    if (results_named < 0 && S_ISFIFO(kept[0].st.st_mode) && ::stat(results_path, &before_open) == 0 &&
        yuvconv::same_object(kept[0].st, before_open))
        return one_stream(kept[0].st);
    const int results_fd = results_named >= 0 ? results_named : ::open(results_path, O_RDONLY | O_CLOEXEC);
    if (results_fd < 0) return trouble(name_of(results_path) + ": " + std::strerror(errno));
    if (::fstat(results_fd, &kept[1].st) != 0)
        return trouble(name_of(results_path) + ": " + std::strerror(errno));
    if (yuvconv::same_object(kept[0].st, kept[1].st) &&
        (S_ISFIFO(kept[0].st.st_mode) ||
         (stimulus_named >= 0 && results_named >= 0 && one_open_file(stimulus_fd, results_fd))))
        return one_stream(kept[0].st);
    constexpr char never_overwritten[] = ", which a report never overwrites";
    for (const std::string* report : {&junit, &json}) {
        const char* const which = report->empty() ? nullptr : kept_by(report->c_str(), kept);
        if (which) return trouble(*report + ": is " + which + never_overwritten);
    }

    fd_source stimulus(stimulus_fd), results(results_fd);
    fd_sink out(STDOUT_FILENO);
    const check_result r = check_lists(stimulus, results, out, options);
    switch (r.cause) {
    case check_result::stimulus_unreadable:
        return trouble(name_of(stimulus_path) + ": " + std::strerror(r.error));
    case check_result::results_unreadable:
        return trouble(name_of(results_path) + ": " + std::strerror(r.error));
    case check_result::results_malformed:
        return trouble(name_of(results_path) + ":" + std::to_string(r.malformed.line) + ": " +
                       r.malformed.reason);
    case check_result::output_failed:
        return trouble(std::string("standard output: ") + std::strerror(r.error));
    case check_result::no_trouble:
        break;
    }
    warn_readmemh(r, name_of(stimulus_path));
    if (::close(stimulus_fd) != 0)
        return trouble(name_of(stimulus_path) + ": " + std::strerror(errno));
    if (::close(results_fd) != 0)
        return trouble(name_of(results_path) + ": " + std::strerror(errno));
    const char* kept_one = nullptr;
    const auto report_trouble = [&](const std::string& path) {
        return trouble(path + ": " +
                       (kept_one ? "is " + std::string(kept_one) + never_overwritten : std::strerror(errno)));
    };
    if (junit_given && !write_report(junit, junit_report(r, name_of(stimulus_path), name_of(results_path)),
                                     kept, "the JUnit report", &kept_one))
        return report_trouble(junit);
    if (json_given && !write_report(json, json_report(r, name_of(stimulus_path), name_of(results_path)),
                                    kept, "the JSON report", &kept_one))
        return report_trouble(json);
    if (::close(STDOUT_FILENO) != 0)
        return trouble(std::string("standard output: ") + std::strerror(errno));
    return r.what == check_result::same ? 0 : 1;
}
