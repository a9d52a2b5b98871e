// yuvconv-check on lines far larger than any buffer, through pipes: comment,
// data and blank lines of 1 GiB in both files, and a results line of 1 GiB of
// digits. Each must be read correctly in at most 8 MiB of memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "program_support.h"

namespace yuvconv {
namespace {

using namespace testing_support;

constexpr long long gib = 1LL << 30;
constexpr long peak_limit_kib = 8 * 1024;

// Bytes of a stream: a head, `count` copies of a pattern, a tail.
struct stream_shape {
    std::string head;
    long long count;
    std::string pattern;
    std::string tail;
    long long size() const {
        return static_cast<long long>(head.size()) + count * static_cast<long long>(pattern.size()) +
               static_cast<long long>(tail.size());
    }
};

// Writes the stream to fd, then closes it; a child's whole life. The body
// goes out in blocks of whole patterns.
[[noreturn]] void write_stream(int fd, const stream_shape& s) {
    ::signal(SIGPIPE, SIG_DFL);
    const auto put = [fd](const char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w <= 0) ::_exit(3);
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    };
    put(s.head.data(), s.head.size());
    if (s.count > 0) {
        const long long per_block = std::max<long long>(1, (1 << 16) / static_cast<long long>(s.pattern.size()));
        std::string block;
        for (long long i = 0; i < per_block; ++i) block += s.pattern;
        for (long long left = s.count; left > 0; left -= per_block) {
            const long long n = std::min(left, per_block);
            put(block.data(), static_cast<std::size_t>(n) * s.pattern.size());
        }
    }
    put(s.tail.data(), s.tail.size());
    ::close(fd);
    ::_exit(0);
}

struct piped_check {
    int status = -1;
    long peak_kib = 0;
    std::string out, err;
};

// The checker with the stimulus on standard input and the results on
// /dev/fd/3, each a pipe that a child of its own fills.
piped_check check_through_pipes(const stream_shape& stimulus, const stream_shape& results) {
    temp_dir dir;
    int s[2], r[2];
    if (::pipe(s) != 0 || ::pipe(r) != 0) throw std::runtime_error("pipe");
    const pid_t stimulus_writer = ::fork();
    if (stimulus_writer == 0) {
        ::close(s[0]), ::close(r[0]), ::close(r[1]);
        write_stream(s[1], stimulus);
    }
    const pid_t results_writer = ::fork();
    if (results_writer == 0) {
        ::close(s[0]), ::close(s[1]), ::close(r[0]);
        write_stream(r[1], results);
    }
    const std::string out_path = dir / "out", err_path = dir / "err";
    const pid_t checker = ::fork();
    if (checker == 0) {
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(s[0], 0) < 0 || ::dup2(r[0], 3) < 0 ||
            ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(127);
        ::close(s[1]), ::close(r[1]);
        ::execl(YUVCONV_PROGRAM, YUVCONV_PROGRAM, "-", "/dev/fd/3", nullptr);
        ::_exit(127);
    }
    ::close(s[0]), ::close(s[1]), ::close(r[0]), ::close(r[1]);
    piped_check c;
    int status = 0;
    struct rusage usage {};
    ::wait4(checker, &status, 0, &usage);
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    c.peak_kib = usage.ru_maxrss;
    ::waitpid(stimulus_writer, &status, 0);
    ::waitpid(results_writer, &status, 0);
    c.out = read_file(out_path);
    c.err = read_file(err_path);
    return c;
}

std::string readmemh_warning(int lines, int first, const std::string& what) {
    return "yuvconv-check: warning: standard input: " + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
           " (first: line " + std::to_string(first) + ") that $readmemh reads otherwise than yuvconv: " + what +
           "; for a testbench that loads the list with $readmemh, write it in the canonical spelling "
           "(1_ff_00_00)\n";
}

// A comment line of 1 GiB in each file, NUL bytes and all; then a mismatch,
// whose lines must be counted right.
TEST(HugeCheck, CommentLinesOfOneGibibyte) {
    const stream_shape stimulus{"1_ff_00_00\n/", gib / 16, std::string("/_012\0\xff" "3456789ab", 16),
                                "\n1ff_80_40_20\n\n0_12_34_56\n"};
    const stream_shape results{"51_5b_f0\n// ", gib / 4, std::string("x0_\0", 4),
                               "\n\n54_69_9e\n54699E\n123457\n"};
    const piped_check c = check_through_pipes(stimulus, results);
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.out,
              "6: stimulus line 5 (0_12_34_56): expected 12_34_56, got 12_34_57 (V +1)\n"
              "V: 1 of 4 differs (1 passed through): +1: 1; largest +1, mean +1.00\n"
              "V: no known fault explains the 1 mismatch (20 known faults tried on 4 entries)\n"
              "4 entries compared, 1 mismatch (0 converted, 1 passed through)\n");
    EXPECT_EQ(c.err, readmemh_warning(1, 4, "fewer than four numbers, where yuvconv keeps the values of the "
                                            "line before and $readmemh does not"));
    EXPECT_LE(c.peak_kib, peak_limit_kib);
}

// A data line of 1 GiB (a flag with a billion leading zeros) in the stimulus,
// a blank line of 1 GiB in the results.
TEST(HugeCheck, DataAndBlankLinesOfOneGibibyte) {
    const stream_shape stimulus{"1_ff_00_00\n0x", gib, "0", "1ff 80 40 20\n/c\n0_12_34_56"};
    const stream_shape results{"51_5b_f0\n", gib / 2, " \t", "\n54_69_9e\n\n/\n12_34_56"};
    const piped_check c = check_through_pipes(stimulus, results);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "3 entries compared, 0 mismatches\n");
    EXPECT_EQ(c.err, readmemh_warning(1, 2, "a 0x prefix, which $readmemh refuses") +
                         readmemh_warning(1, 3, "a '/' comment that does not begin with //, which $readmemh refuses"));
    EXPECT_LE(c.peak_kib, peak_limit_kib);
}

// A results line of 1 GiB of digits is malformed from its eighth digit on:
// the checker says so at once, without reading the rest.
TEST(HugeCheck, ResultsLineOfOneGibibyteOfDigits) {
    const stream_shape stimulus{"1_ff_00_00\n1_00_ff_00\n", 0, "", ""};
    const stream_shape results{"51_5b_f0\n", gib, "0123456789abcdef", "\n"};
    const piped_check c = check_through_pipes(stimulus, results);
    EXPECT_EQ(c.status, 2);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "yuvconv-check: /dev/fd/3:2: not a value: more than 24 bits (a digit other than 0 before the "
                     "last six)\n");
    EXPECT_LE(c.peak_kib, peak_limit_kib);
}

}  // namespace
}  // namespace yuvconv
