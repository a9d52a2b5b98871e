// Inputs far larger than any buffer: a data line and a comment line of 1 GiB
// each, through pipes, and a file of more than 4 GiB. Each must convert
// correctly in a few MiB of memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "program_support.h"

namespace yuvconv {
namespace {

using namespace testing_support;

constexpr long long gib = 1LL << 30;
constexpr long peak_limit_kib = 4 * 1024;

// Writes `size` bytes made by `fill` (which fills a block given its offset)
// to fd, then closes it.
void write_stream(int fd, long long size, const std::function<void(char*, std::size_t, long long)>& fill) {
    static char block[1 << 16];
    for (long long at = 0; at < size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<long long>(sizeof block, size - at));
        fill(block, n, at);
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, block + done, n - done);
            if (w <= 0) ::_exit(3);
            done += static_cast<std::size_t>(w);
        }
        at += static_cast<long long>(n);
    }
    ::close(fd);
}

struct piped_run {
    int status = -1;
    long peak_kib = 0;
    long long output_size = 0;
    std::string output_head, output_tail;  // the first and last bytes written
};

// Runs the program on /dev/stdin and /dev/stdout, both pipes: a child writes
// the input, and this process reads the output as it comes.
piped_run run_through_pipes(long long input_size,
                            const std::function<void(char*, std::size_t, long long)>& fill) {
    int in_pipe[2], out_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) throw std::runtime_error("pipe");
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(in_pipe[0]);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        write_stream(in_pipe[1], input_size, fill);
        ::_exit(0);
    }
    const pid_t program = ::fork();
    if (program == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        if (::dup2(in_pipe[0], 0) < 0 || ::dup2(out_pipe[1], 1) < 0) ::_exit(127);
        ::close(in_pipe[0]);
        ::close(in_pipe[1]);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        ::execl(YUVCONV_PROGRAM, YUVCONV_PROGRAM, "/dev/stdin", "/dev/stdout", nullptr);
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    ::close(out_pipe[1]);
    piped_run r;
    static char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        if (r.output_head.size() < 64)
            r.output_head.append(buffer, std::min<std::size_t>(64 - r.output_head.size(), static_cast<std::size_t>(n)));
        r.output_tail.append(buffer, static_cast<std::size_t>(n));
        if (r.output_tail.size() > 64) r.output_tail.erase(0, r.output_tail.size() - 64);
        r.output_size += n;
    }
    ::close(out_pipe[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(program, &status, 0, &usage);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peak_kib = usage.ru_maxrss;
    ::waitpid(writer, &status, 0);
    return r;
}

// One data line of 1 GiB: a flag with a billion leading zeros, blanks, and
// the components; then a short line. Only the digits that count are kept.
TEST(HugeInput, DataLineOfOneGibibyte) {
    const std::string head = "0x";
    const std::string tail = "1ff  80\t40_20\n0_12_34_56\n";
    const long long zeros = gib;
    const piped_run r = run_through_pipes(
        static_cast<long long>(head.size()) + zeros + static_cast<long long>(tail.size()),
        [&](char* block, std::size_t n, long long at) {
            for (std::size_t i = 0; i < n; ++i) {
                const long long pos = at + static_cast<long long>(i);
                block[i] = pos < 2 ? head[static_cast<std::size_t>(pos)]
                           : pos < 2 + zeros ? '0'
                                             : tail[static_cast<std::size_t>(pos - 2 - zeros)];
            }
        });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output_head, "54_69_9e\n12_34_56\n");  // 1ff counts as ff: converted
    EXPECT_EQ(r.output_size, 18);
    EXPECT_LE(r.peak_kib, peak_limit_kib);
}

// One comment line of 1 GiB, copied whole, then a short data line.
TEST(HugeInput, CommentLineOfOneGibibyte) {
    const long long body = gib;
    const std::string tail = "\n1_ff_00_00\n";
    const long long size = 1 + body + static_cast<long long>(tail.size());
    const piped_run r = run_through_pipes(size, [&](char* block, std::size_t n, long long at) {
        for (std::size_t i = 0; i < n; ++i) {
            const long long pos = at + static_cast<long long>(i);
            block[i] = pos == 0 ? '/' : pos <= body ? "/_0123456789abcdef"[pos % 18]
                                                    : tail[static_cast<std::size_t>(pos - 1 - body)];
        }
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output_size, 1 + body + 1 + 9);
    EXPECT_EQ(r.output_head.substr(0, 3), "/_0");
    EXPECT_EQ(r.output_tail.substr(r.output_tail.size() - 10), "\n51_5b_f0\n");
    EXPECT_LE(r.peak_kib, peak_limit_kib);
}

// More than 4 GiB of input: a sparse file whose hole (NUL bytes, a data line
// that reads no field) lies between two data lines. Nothing may wrap at 4 GiB.
TEST(HugeInput, FileOfMoreThanFourGibibytes) {
    temp_dir dir;
    const std::string path = dir / "sparse";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string first = "1_ff_00_00\n", last = "\n1_00_ff_00\n";
    const off_t hole_end = static_cast<off_t>(4 * gib + gib / 2);
    ASSERT_EQ(::write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    ASSERT_EQ(::pwrite(fd, last.data(), last.size(), hole_end), static_cast<ssize_t>(last.size()));
    ASSERT_EQ(::close(fd), 0);

    const run_result r = run_program({path, dir / "out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "out"), "51_5b_f0\n51_5b_f0\n90_36_22\n");
    EXPECT_LE(r.peak_kib, peak_limit_kib);
}

}  // namespace
}  // namespace yuvconv
