// yuvconv-check: compares a results file with the values that yuvconv
// computes for a stimulus list, and explains each mismatch.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check/checker.h"
#include "check/files.h"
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

// Returns the status as well as printing, so a caller can end with "return trouble(...)". The 2 is
// the exit status that the help text promises for trouble.
int trouble(const std::string& text) {
    message(text);
    return 2;
}

// usage_text already ends in a newline, so the hint follows on its own line and message() adds the
// last newline. The program name stands only before the first line.
int usage_error(const std::string& text) {
    return trouble(text + "\n" + usage_text + "Try 'yuvconv-check --help' for more information.");
}

bool write_text(int fd, const char* text, std::size_t length) {
    fd_sink sink(fd);
    return write_all(sink, text, length);
}

// The output, for --help and --version: only a completed write is success.
int print(const char* text) {
    // The close counts too, because a system may report a failed write only then. It runs only
    // after a complete write, so errno belongs to whichever call failed.
    if (!write_text(STDOUT_FILENO, text, std::strlen(text)) || ::close(STDOUT_FILENO) != 0)
        return trouble(std::string("standard output: ") + std::strerror(errno));
    return 0;
}

// "N" for all three components, or "Y=N,U=N,V=N" with any of them, into
// tolerance; false if it is neither.
bool parse_tolerance(const char* text, std::uint8_t tolerance[3]) {
    std::uint64_t n;
    if (parse_count(text, n)) {
        // Checked before the cast: 256 would otherwise wrap to 0 and ask for an exact match.
        if (n > 255) return false;
        for (int c = 0; c < 3; ++c) tolerance[c] = static_cast<std::uint8_t>(n);
        return true;
    }
    const std::string all = text;
    std::size_t at = 0;
    // Starting from the present values lets options add up: "-t 2 -t U=5" ends as 2, 5, 2. Working
    // on a copy keeps the caller's values whole if a later item is refused.
    std::uint8_t given[3] = {tolerance[0], tolerance[1], tolerance[2]};
    for (;;) {
        const std::size_t comma = all.find(',', at);
        // For "Y=0,U=1" the comma is at 3, so the first item is "Y=0"; the next search starts at
        // 4, finds no comma and takes the rest, "U=1".
        const std::string item = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // A letter, '=' and at least one character of number. The length test comes first so that
        // item[1] exists; it also refuses the empty item that a trailing comma leaves.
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

// For messages and report contents only; files are opened by the operand as given, where "-" still
// has its meaning.
std::string name_of(const char* path) {
    return std::strcmp(path, "-") == 0 ? "standard input" : path;
}

// A report written, or the message of its failure ("" for none).
std::string report_failure(const std::string& path, const std::string& text, kept_files& kept, kept_kind what) {
    // On success write_report adds the new file to kept, which is how a second report to the same
    // path comes to be refused. The last argument lets a path to standard output's own file
    // continue after the summary.
    const report_outcome o = write_report(path.c_str(), text, kept, what, true);
    // kept is an index into kept.kind, so 0 is a hit too and only a negative value means none.
    if (o.kept >= 0) return never_overwritten(path, kept.kind[o.kept]);
    if (o.error != 0) return path + ": " + std::strerror(o.error);
    return "";
}

// The reports named, for a run that ends in trouble: each says so with the
// message, in place of whatever an earlier run left, and never over a file
// read. One that cannot be written is let be: the status says trouble.
struct trouble_reports {
    // Points at main's strings, which must outlive this object.
    const std::string* junit = nullptr;  // null when not asked for
    const std::string* json = nullptr;
    // Stays empty until the operands are known to be two; an empty name is passed over by
    // of_operands and goes into the report as an empty name.
    const char* stimulus = "";
    const char* results = "";

    void write(const std::string& text) const {
        // Built anew on each call from the operands alone, so a report written earlier in the run
        // may be replaced by the trouble message. Within one call the JUnit report is kept once
        // written, and a JSON report to the same file is then refused.
        kept_files kept = kept_files::of_operands(stimulus, results, true);
        const std::string s = *stimulus ? name_of(stimulus) : "", r = *results ? name_of(results) : "";
        if (junit) report_failure(*junit, junit_trouble_report(text, s, r), kept, kept_junit);
        if (json) report_failure(*json, json_trouble_report(text, s, r), kept, kept_json);
    }
};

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

// Control runs through fixed stages: options, opening the lists, checking the report paths,
// comparing, warnings, closing the inputs, reports, and closing standard output. A failure at any
// stage returns 2 at once, so a later stage may rely on the earlier ones.
int main(int argc, char** argv) {
    // Comes before anything is opened, since the code below uses the three standard descriptors by
    // number.
    if (!yuvconv::hold_standard_descriptors()) return trouble(std::string("standard streams: ") + std::strerror(errno));

    check_options options;
    bool quiet = false;
    // Held apart from options so that a -m after --quiet cannot undo it; the two are combined
    // after the loop.
    std::uint64_t max_listed = options.max_listed;
    std::string junit, json;
    bool junit_given = false, json_given = false;
    std::vector<const char*> operands;
    for (int at = 1; at < argc; ++at) {
        const std::string arg = argv[at];
        if (arg == "--") {
            // Runs at to the end, so every argument after "--" is an operand even if it begins
            // with '-'.
            for (++at; at < argc; ++at) operands.push_back(argv[at]);
            break;
        }
        // The length test also makes an empty argument an operand, and guarantees that arg[1]
        // exists for the tests below.
        if (arg.size() < 2 || arg[0] != '-') {  // an operand, "-" included
            operands.push_back(argv[at]);
            continue;
        }
        // Acts as soon as it is reached: a mistake earlier on the command line is reported
        // instead, and later arguments are not looked at.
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
        // A short name of 0 means there is none. The chain that stores the values takes whatever
        // is not one of the first three as --json, so a new entry needs its own branch there.
        static constexpr valued valued_options[] = {
            {"--max-mismatches", 'm'}, {"--tolerance", 't'}, {"--junit", 0}, {"--json", 0}};
        const valued* which = nullptr;
        const char* value = nullptr;
        for (const valued& v : valued_options) {
            const std::size_t n = std::strlen(v.long_name);
            if (arg == v.long_name || (v.short_name && arg.size() == 2 && arg[1] == v.short_name)) {
                // Moving at here also makes the outer loop skip the value. The next argument is
                // taken whatever it looks like: "--json --quiet" names a file "--quiet".
                if (++at == argc) return usage_error("option '" + arg + "' needs a value");
                which = &v;
                value = argv[at];
            } else if (arg.compare(0, n + 1, std::string(v.long_name) + "=") == 0) {
                which = &v;
                // For "--json=a" n is 6, so the value starts at index 7, after the '='. "--json="
                // gives an empty value, refused below.
                value = argv[at] + n + 1;
            } else if (v.short_name && arg[1] == v.short_name && arg[0] == '-' && arg[1] != '-') {
                which = &v;
                // The value is attached: "-t2" gives "2".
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
        // An empty name must not get through, because the check of the report paths below takes an
        // empty string as a report not asked for.
        if ((name == "--junit" || name == "--json") && !*value)
            return usage_error("option '" + name + "' needs a file name");
    }
    // --quiet wins wherever it stands; of several -m the last.
    options.max_listed = quiet ? 0 : max_listed;
    // From here on, trouble is written into the reports too.
    trouble_reports reports;
    if (junit_given) reports.junit = &junit;
    if (json_given) reports.json = &json;
    // Hides the function of the same name, so that each plain trouble(...) below also reaches the
    // reports. Calling ::trouble instead would leave them as an earlier run left them.
    const auto trouble = [&](const std::string& text) {
        message(text);
        reports.write(text);
        return 2;
    };
    const auto usage_error = [&](const std::string& text) {
        reports.write(text);
        // The :: is needed to reach the function, since the plain name now means this lambda. The
        // reports get the bare text, without the usage lines.
        return ::usage_error(text);
    };
    if (operands.size() != 2) return usage_error("two files are needed, STIMULUS and RESULTS");
    const char* const stimulus_path = operands[0];
    const char* const results_path = operands[1];
    reports.stimulus = stimulus_path;
    reports.results = results_path;

    lists l;
    const lists_error e = open_lists(stimulus_path, results_path, true, l);
    switch (e.what) {
    case lists_error::none:
        break;
    case lists_error::unusable:
        return trouble(name_of(e.side == stimulus_side ? stimulus_path : results_path) + ": " +
                       std::strerror(e.error));
    case lists_error::one_descriptor:
        return usage_error("STIMULUS and RESULTS cannot both be read from one descriptor");
    case lists_error::one_pipe:
    case lists_error::one_open_file:
        return trouble(name_of(stimulus_path) + " and " + name_of(results_path) + ": " +
                       (e.what == lists_error::one_pipe ? "one pipe" : "one open file") +
                       ", which cannot be read as both STIMULUS and RESULTS");
    }
    // A report is never written over a file read: refused here, before the
    // comparison, and again as it is opened.
    kept_files kept = kept_files::of(l);
    for (const std::string* report : {&junit, &json}) {
        // A refused path goes through trouble, which tries both reports again: the refused one is
        // refused again in silence, while the other still receives the message.
        const int which = report->empty() ? -1 : kept.kept_by(report->c_str());
        if (which >= 0) return trouble(never_overwritten(*report, kept.kind[which]));
    }

    // The sources read through descriptors that l holds, so they must not be used after l.close().
    fd_source stimulus(l.file[0].fd), results(l.file[1].fd);
    fd_sink out(STDOUT_FILENO);
    const check_result r = check_lists(stimulus, results, out, options);
    // Tests cause rather than what, since a comparison that finds differences is no trouble and
    // goes on to the reports.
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
    // Done before the reports are written, so that a failed close is reported as trouble and not
    // after a report of success.
    const lists_error closed = l.close();
    if (closed.what != lists_error::none)
        return trouble(name_of(closed.side == stimulus_side ? stimulus_path : results_path) + ": " +
                       std::strerror(closed.error));
    std::string failure;
    if (junit_given)
        failure = report_failure(junit, junit_report(r, name_of(stimulus_path), name_of(results_path)), kept,
                                 kept_junit);
    // Skipped once the JUnit report has failed. If this one fails instead, trouble replaces the
    // JUnit report just written with the message, so neither presents the run as completed.
    if (failure.empty() && json_given)
        failure = report_failure(json, json_report(r, name_of(stimulus_path), name_of(results_path)), kept,
                                 kept_json);
    if (!failure.empty()) return trouble(failure);
    // Last of all, because a report may itself go to standard output. A failure here gives 2 even
    // when every entry matched.
    if (::close(STDOUT_FILENO) != 0)
        return trouble(std::string("standard output: ") + std::strerror(errno));
    return r.what == check_result::same ? 0 : 1;
}
