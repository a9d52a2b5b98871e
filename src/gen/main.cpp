// yuvconv-gen: stimulus lists for conversion hardware (every triple, the
// arithmetic's corners, random triples, ramps), the coverage of any stimulus,
// and its rewriting in the canonical spelling.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gen/files.h"
#include "gen/gen.h"
#include "command_line.h"
#include "named_descriptor.h"
#include "whole_transfers.h"

namespace {

using namespace yuvconv::gen;

// Turns the command line into one of three runs: writing a stimulus level, reporting coverage, or
// rewriting a stimulus canonically. main gathers options and operands into a command, checks that
// they belong together, then hands the paths and a writer function to read_into or write_into. The
// run_result that comes back goes through status_of, which makes the exit status of it. A usage
// error returns before either call, so a rejected command line starts no run.
constexpr char usage_text[] =
    "Usage: yuvconv-gen [OPTION]... LEVEL\n"
    "       yuvconv-gen --cover [--require-all] [-o FILE] STIMULUS\n"
    "       yuvconv-gen --canonical IN OUT\n";

// The exit statuses promised at the end are the ones trouble and status_of return, and the ranges
// and option pairings are enforced in main; a change there needs a change here.
constexpr char help_text[] =
    "Usage: yuvconv-gen [OPTION]... LEVEL\n"
    "       yuvconv-gen --cover [--require-all] [-o FILE] STIMULUS\n"
    "       yuvconv-gen --canonical IN OUT\n"
    "Write a stimulus list for yuvconv and $readmemh, in the canonical spelling\n"
    "flag_RR_GG_BB with // comment lines naming each section; or report which\n"
    "coverage bins of the arithmetic a stimulus hits; or rewrite a stimulus in\n"
    "the canonical spelling.\n"
    "\n"
    "Levels:\n"
    "  exhaustive            every RGB triple, flag 1, in order (16777216 entries)\n"
    "  corners               every reachable coverage bin at least K times\n"
    "  random                N uniform random triples (-n N, --seed S)\n"
    "  ramps                 the grey axis, and each component from 00 to ff\n"
    "                        with the others at 00 and at ff\n"
    "\n"
    "  -o, --output FILE     write to FILE rather than standard output\n"
    "      --per-bin K       corners: hits of each reachable bin (default 4)\n"
    "  -n, --count N         random: the number of entries\n"
    "      --seed S          random: the seed (default 1); the same seed gives\n"
    "                        the same list on every machine\n"
    "      --pass-through P  P percent of the entries with the flag clear\n"
    "                        (half flag 0, half higher flag bits only)\n"
    "      --cover           report the bins that STIMULUS hits\n"
    "      --require-all     with --cover: exit 1 if a reachable bin is not hit\n"
    "      --canonical       rewrite IN as OUT in the canonical spelling\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "A file named - is standard input or output.\n"
    "Exit status: 0 on success, 1 if --require-all finds a reachable bin not hit,\n"
    "2 if there was trouble (usage, a file that cannot be read or written).\n";

// YUVCONV_VERSION has to be a string literal, since it is joined to its neighbours at compile
// time.
constexpr char version_text[] = "yuvconv-gen (yuvconv) " YUVCONV_VERSION "\n";

// One message on standard error, in one write; status 2.
int trouble(const std::string& text) {
    const std::string message = "yuvconv-gen: " + text + "\n";
    // Both outcomes give 2: when standard error itself cannot be written, the exit status is the
    // one report left.
    if (::write(STDERR_FILENO, message.data(), message.size()) < 0) return 2;
    return 2;
}

// The text goes in without a final newline, because trouble adds one after the closing hint.
int usage_error(const std::string& text) {
    return trouble(text + "\n" + usage_text + "Try 'yuvconv-gen --help' for more information.");
}

// Closes standard output after writing, so that an error the system reports only at close still
// becomes status 2. main returns straight after it, and nothing may write to standard output
// later.
int print(const char* text) {
    struct stdout_sink {
        ssize_t write(const void* p, std::size_t n) { return ::write(STDOUT_FILENO, p, n); }
    } sink;
    // A failed write skips the close, which leaves errno as the write set it for the message.
    if (!yuvconv::write_all(sink, text, std::strlen(text)) || ::close(STDOUT_FILENO) != 0)
        return trouble(std::string("standard output: ") + std::strerror(errno));
    return 0;
}

// Only the exact name "-" counts; a file called that can still be reached as "./-".
bool is_stdio(const char* path) { return std::strcmp(path, "-") == 0; }

// The direction has to be passed in, since "-" stands for either stream.
std::string name_of(const char* path, bool output) {
    if (is_stdio(path)) return output ? "standard output" : "standard input";
    return path;
}

// A run's outcome as the exit status, its failure told on standard error.
int status_of(const run_result& r, const char* in_path, const char* out_path, bool require_all) {
    // in_path may be null for a run that reads nothing: it is looked at only for input_failed, so
    // such a run must not report that outcome.
    switch (r.error.what) {
    case files_error::input_failed:
        return trouble(name_of(in_path, false) + ": " + std::strerror(r.error.error));
    case files_error::output_failed:
        return trouble(name_of(out_path, true) + ": " + std::strerror(r.error.error));
    case files_error::output_is_input:
        return trouble(name_of(out_path, true) + ": is the input file");
    case files_error::none:
        break;
    }
    // Failures have already returned 2 above, so 1 means that the run finished and a reachable bin
    // had no hit.
    return require_all && !r.all_hit ? 1 : 0;
}

struct command {
    enum { level, cover, canonical } mode = level;
    // These point into argv, which outlives the run, so nothing is copied.
    std::vector<const char*> operands;
    // Null means that -o was not given: main then writes to "-", and --canonical needs the
    // difference to refuse the option.
    const char* output = nullptr;
    bool require_all = false;
    // Whether each option was given, which its value cannot tell: an explicit --seed with the
    // default value must still be refused outside random.
    bool have_count = false, have_seed = false, have_per_bin = false, have_pass_through = false;
    level_options options;
};

}  // namespace

int main(int argc, char** argv) {
    // Has to come before any file is opened: a new file gets the lowest free descriptor, so with
    // standard error closed, an output file could become descriptor 2 and receive the messages.
    if (!yuvconv::hold_standard_descriptors())
        return trouble(std::string("standard streams: ") + std::strerror(errno));
    command c;
    bool cover = false, canonical = false;
    bool options_end = false;
    for (int at = 1; at < argc; ++at) {
        const std::string arg = argv[at];
        // An argument shorter than two characters is an operand, which lets "-" through as the
        // name of a standard stream.
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            c.operands.push_back(argv[at]);
            continue;
        }
        // Only the first "--" ends the options; a second is caught by the operand test above.
        if (arg == "--") {
            options_end = true;
            continue;
        }
        // Help and version act as soon as they are met: errors before them have already returned,
        // and arguments after them are not looked at.
        if (arg == "--help" || arg == "-h") return print(help_text);
        if (arg == "--version") return print(version_text);
        if (arg == "--cover") {
            cover = true;
            continue;
        }
        if (arg == "--canonical") {
            canonical = true;
            continue;
        }
        if (arg == "--require-all") {
            c.require_all = true;
            continue;
        }
        // Options with a value: "-o FILE", "-oFILE", "--output FILE", "--output=FILE".
        struct valued {
            const char* short_name;
            const char* long_name;
        };
        // A null short name means that the option has no one-letter form. The last entry is
        // handled by the final else below, so a new option needs a branch of its own before it.
        static const valued valued_options[] = {
            {"-o", "--output"}, {"-n", "--count"}, {nullptr, "--seed"}, {nullptr, "--per-bin"}, {nullptr, "--pass-through"}};
        const valued* which = nullptr;
        const char* value = nullptr;
        for (const valued& v : valued_options) {
            const std::string long_name = v.long_name;
            if (arg == long_name || (v.short_name && arg == v.short_name)) {
                // Moves the outer loop's index, so the value is not read again as an argument. It
                // is taken whatever it looks like: "-o --cover" names a file "--cover".
                if (++at == argc) return usage_error("option '" + arg + "' needs a value");
                which = &v;
                value = argv[at];
            } else if (arg.rfind(long_name + "=", 0) == 0) {
                which = &v;
                // For "--count=5" the name is 7 characters, and one more passes the '=', leaving
                // "5".
                value = argv[at] + long_name.size() + 1;
            } else if (v.short_name && arg.rfind(v.short_name, 0) == 0) {
                which = &v;
                // "-n20" gives "20", while "-n=20" keeps the '=' in the value.
                value = argv[at] + 2;
            }
            if (which) break;
        }
        if (!which) return usage_error("unknown option '" + arg + "'");
        const std::string name = which->long_name;
        std::uint64_t n = 0;
        const auto number = [&](std::uint64_t most) {
            return yuvconv::parse_count(value, n, most);
        };
        if (name == "--output") {
            // A repeated option overwrites the earlier value, so the last one counts.
            c.output = value;
        } else if (name == "--count") {
            if (!number(UINT64_MAX)) return usage_error("the count is not a number: '" + std::string(value) + "'");
            c.options.count = n;
            c.have_count = true;
        } else if (name == "--seed") {
            if (!number(UINT64_MAX)) return usage_error("the seed is not a number: '" + std::string(value) + "'");
            c.options.seed = n;
            c.have_seed = true;
        } else if (name == "--per-bin") {
            // The upper limit also keeps the narrowing to unsigned below from losing anything.
            if (!number(1000000) || n == 0)
                return usage_error("the hits of each bin are not a number from 1 to 1000000: '" + std::string(value) + "'");
            c.options.per_bin = static_cast<unsigned>(n);
            c.have_per_bin = true;
        } else {
            // 100 is accepted here because the level may come later on the command line; the check
            // against the level follows the loop.
            if (!number(100))
                return usage_error("the pass-through share is not a percentage from 0 to 100: '" + std::string(value) + "'");
            c.options.pass_through = static_cast<unsigned>(n);
            c.have_pass_through = true;
        }
    }
    // Combinations are checked only after all arguments are read, so the order of options does not
    // matter.
    if (cover && canonical) return usage_error("--cover and --canonical do not go together");
    const bool any_level_option = c.have_count || c.have_seed || c.have_per_bin || c.have_pass_through;
    if ((cover || canonical) && any_level_option)
        return usage_error(std::string(cover ? "--cover" : "--canonical") + " takes no level options");
    if (c.require_all && !cover) return usage_error("--require-all goes with --cover");

    if (canonical) {
        if (c.output) return usage_error("--canonical names its output as OUT, not with -o");
        if (c.operands.size() != 2) return usage_error("--canonical needs two files, IN and OUT");
        return status_of(read_into(c.operands[0], c.operands[1], true, write_canonical), c.operands[0],
                         c.operands[1], false);
    }
    if (cover) {
        if (c.operands.size() != 1) return usage_error("--cover needs one file, STIMULUS");
        const char* const out_path = c.output ? c.output : "-";
        return status_of(read_into(c.operands[0], out_path, true, write_cover), c.operands[0], out_path,
                         c.require_all);
    }

    if (c.operands.size() != 1) return usage_error("one LEVEL is needed: exhaustive, corners, random or ramps");
    const std::string level = c.operands[0];
    // The options as the list's heading repeats them, each with a leading space because heading
    // appends the string directly to the level's name. The output path is left out, so the same
    // list results wherever it is written.
    std::string shown;
    if (level == "random") {
        if (!c.have_count) return usage_error("random needs -n N");
        // The seed is shown even when it was not given, so the heading alone is enough to repeat
        // the list.
        shown += " -n " + std::to_string(c.options.count) + " --seed " + std::to_string(c.options.seed);
    } else if (c.have_count || c.have_seed) {
        return usage_error("-n and --seed go with random");
    }
    if (level == "corners") {
        shown += " --per-bin " + std::to_string(c.options.per_bin);
    } else if (c.have_per_bin) {
        return usage_error("--per-bin goes with corners");
    }
    // The other levels have particular triples to write as converted, and at 100 percent no entry
    // would be left for them; random has no such triples to place.
    if (c.options.pass_through == 100 && level != "random")
        return usage_error("--pass-through 100 leaves nothing converted: below 100 for " + level);
    if (c.have_pass_through) shown += " --pass-through " + std::to_string(c.options.pass_through);
    void (*write_level)(output_file&, const level_options&) = nullptr;
    if (level == "exhaustive") write_level = write_exhaustive;
    if (level == "corners") write_level = write_corners;
    if (level == "random") write_level = write_random;
    if (level == "ramps") write_level = write_ramps;
    // Reached only after the option checks, so "foo -n 5" is told about -n rather than about the
    // level.
    if (!write_level) return usage_error("unknown level '" + level + "': exhaustive, corners, random or ramps");
    // Borrows the buffer of shown, which must stay alive and unchanged until write_into returns.
    c.options.command_line = shown.c_str();

    const char* const out_path = c.output ? c.output : "-";
    return status_of(write_into(out_path, true, write_level, c.options), nullptr, out_path, false);
}
