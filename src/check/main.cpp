// yuvconv-check: compares a results file with the values that yuvconv
// computes for a stimulus list, and explains each mismatch.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "check/checker.h"
#include "named_descriptor.h"

namespace {

using namespace yuvconv::check;

constexpr char program[] = "yuvconv-check";

constexpr char usage_text[] = "Usage: yuvconv-check [OPTION]... STIMULUS RESULTS\n";

constexpr char help_text[] =
    "Usage: yuvconv-check [OPTION]... STIMULUS RESULTS\n"
    "Compare RESULTS, one value a line, with the values that yuvconv computes\n"
    "for the colour list STIMULUS, and explain each mismatch.\n"
    "\n"
    "  -m, --max-mismatches N  list at most N mismatches (the summary counts all)\n"
    "  -q, --quiet             list no mismatch, only the summary line\n"
    "  -h, --help              show this help and exit\n"
    "      --version           show the version and exit\n"
    "      --                  end of the options\n"
    "\n"
    "A value is written as yuvconv writes it (51_5b_f0) or as $writememh writes a\n"
    "24-bit memory (515bf0): six hex digits, '_' anywhere after the first, x and z\n"
    "for unknown bits. Blank lines and lines that begin with '/' are skipped.\n"
    "A file named - is standard input.\n"
    "\n"
    "Exit status: 0 if every entry matches, 1 if any differs or the counts differ,\n"
    "2 if there was trouble (usage, a file that cannot be read, a malformed line).\n";

constexpr char version_text[] = "yuvconv-check (yuvconv) " YUVCONV_VERSION "\n";

class fd_source final : public byte_source {
public:
    explicit fd_source(int fd) : fd_(fd) {}
    ssize_t read(void* buffer, std::size_t length) override { return ::read(fd_, buffer, length); }

private:
    int fd_;
};

class fd_sink final : public byte_sink {
public:
    explicit fd_sink(int fd) : fd_(fd) {}
    ssize_t write(const void* buffer, std::size_t length) override {
        return ::write(fd_, buffer, length);
    }

private:
    int fd_;
};

// One message on standard error, in one write. If even that fails there is
// nobody left to tell; the exit status still says it.
int trouble(const std::string& text) {
    const std::string message = std::string(program) + ": " + text + "\n";
    if (::write(STDERR_FILENO, message.data(), message.size()) < 0) return 2;
    return 2;
}

int usage_error(const std::string& text) {
    return trouble(text + "\n" + usage_text + "Try 'yuvconv-check --help' for more information.");
}

bool write_text(int fd, const char* text) {
    fd_sink sink(fd);
    return write_all(sink, text, std::strlen(text));
}

// The output, for --help and --version: only a completed write is success.
int print(const char* text) {
    if (!write_text(STDOUT_FILENO, text) || ::close(STDOUT_FILENO) != 0)
        return trouble(std::string("standard output: ") + std::strerror(errno));
    return 0;
}

// A count of decimal digits alone.
bool parse_count(const char* text, std::uint64_t& n) {
    if (!*text) return false;
    n = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
        const unsigned d = static_cast<unsigned>(*text - '0');
        if (n > (UINT64_MAX - d) / 10) return false;
        n = n * 10 + d;
    }
    return true;
}

std::string name_of(const char* path) {
    return std::strcmp(path, "-") == 0 ? "standard input" : path;
}

// The descriptor that an operand names without opening anything: standard
// input for "-", and, as yuvconv has it, a descriptor that the program was
// started with open for reading (/dev/stdin, /dev/fd/N), used where it
// stands; otherwise -1.
int inherited_input(const char* path) {
    if (std::strcmp(path, "-") == 0) return STDIN_FILENO;
    return yuvconv::inherited_descriptor(path, O_RDONLY);
}

}  // namespace

int main(int argc, char** argv) {
    check_options options;
    int at = 1;
    for (; at < argc; ++at) {
        const std::string arg = argv[at];
        if (arg == "--") {
            ++at;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') break;  // an operand, "-" included
        if (arg == "--help" || arg == "-h") return print(help_text);
        if (arg == "--version") return print(version_text);
        if (arg == "--quiet" || arg == "-q") {
            options.max_listed = 0;
            continue;
        }
        const char* count = nullptr;
        if (arg == "--max-mismatches" || arg == "-m") {
            if (++at == argc) return usage_error("option '" + arg + "' needs a count");
            count = argv[at];
        } else if (arg.rfind("--max-mismatches=", 0) == 0) {
            count = argv[at] + std::strlen("--max-mismatches=");
        } else if (arg.rfind("-m", 0) == 0) {
            count = argv[at] + 2;
        } else {
            return usage_error("unknown option '" + arg + "'");
        }
        std::uint64_t n;
        if (!parse_count(count, n))
            return usage_error("the count of mismatches to list is not a number: '" +
                               std::string(count) + "'");
        // --quiet wins wherever it stands.
        if (options.max_listed != 0 || n == 0) options.max_listed = n;
    }
    if (argc - at != 2) return usage_error("two files are needed, STIMULUS and RESULTS");
    const char* const stimulus_path = argv[at];
    const char* const results_path = argv[at + 1];
    const int stimulus_named = inherited_input(stimulus_path);
    const int results_named = inherited_input(results_path);
    if (stimulus_named >= 0 && stimulus_named == results_named)
        return usage_error("STIMULUS and RESULTS cannot both be read from one descriptor");

    const int stimulus_fd =
        stimulus_named >= 0 ? stimulus_named : ::open(stimulus_path, O_RDONLY);
    if (stimulus_fd < 0) return trouble(name_of(stimulus_path) + ": " + std::strerror(errno));
    const int results_fd = results_named >= 0 ? results_named : ::open(results_path, O_RDONLY);
    if (results_fd < 0) return trouble(name_of(results_path) + ": " + std::strerror(errno));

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
    if (::close(stimulus_fd) != 0)
        return trouble(name_of(stimulus_path) + ": " + std::strerror(errno));
    if (::close(results_fd) != 0)
        return trouble(name_of(results_path) + ": " + std::strerror(errno));
    if (::close(STDOUT_FILENO) != 0)
        return trouble(std::string("standard output: ") + std::strerror(errno));
    return r.what == check_result::same ? 0 : 1;
}
