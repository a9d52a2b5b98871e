// convert_files as a library call: what it gives for each outcome, the
// descriptors of its caller left as they were, nothing leaked on any path,
// and calls from several threads at once.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "convert_support.h"
#include "driver.h"
#include "line_generator.h"
#include "program_support.h"

namespace yuvconv {
namespace {

using testing_support::convert_whole;
using testing_support::exists;
using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

// Counts the entries of /proc/self/fd, leaving out "." and "..". The descriptor that opendir
// itself holds is counted too, the same on each call, so only the difference between two counts
// means anything. Gives -1 when the folder cannot be opened.
int open_descriptors() {
    int n = 0;
    DIR* const dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    while (const dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
    ::closedir(dir);
    return n;
}

std::string fd_path(int fd) { return "/dev/fd/" + std::to_string(fd); }

TEST(ConvertFiles, GivesEachOutcomeWithItsSideAndError) {
    temp_dir dir;
    write_file(dir / "in", "1_ff_00_00\n");
    ::mkdir((dir / "folder").c_str(), 0755);
    // Open for reading only, this descriptor serves two rows below: as the output for its own file
    // it gives same_file, and as the output for /dev/null, a different file, it gives EBADF.
    const int read_only = ::open((dir / "in").c_str(), O_RDONLY);
    ASSERT_GE(read_only, 0);
    // Both ok and same_file go with error 0; the failed outcomes carry an errno value.
    struct outcome_case {
        std::string in, out;
        file_result::outcome what;
        file_result::side where;
        int error;
    };
    // The rows run in order and several share dir/"out", so the checks after the loop depend on
    // which row touches that file last.
    const outcome_case cases[] = {
        {dir / "in", dir / "out", file_result::ok, file_result::input, 0},
        {dir / "missing", dir / "out", file_result::open_failed, file_result::input, ENOENT},
        {dir / "folder", dir / "out", file_result::open_failed, file_result::input, EISDIR},
        {"/dev/fd/999", dir / "out", file_result::open_failed, file_result::input, EBADF},
        {dir / "in", dir / "missing/out", file_result::open_failed, file_result::output, ENOENT},
        {dir / "in", fd_path(read_only), file_result::same_file, file_result::output, 0},
        {"/dev/null", fd_path(read_only), file_result::open_failed, file_result::output, EBADF},
        {dir / "in", dir / "in", file_result::same_file, file_result::output, 0},
        {"/proc/self/mem", dir / "out", file_result::read_failed, file_result::input, EIO},
        {dir / "in", "/dev/full", file_result::write_failed, file_result::output, ENOSPC},
    };
    // Taken after read_only is opened, so that descriptor is in both sides of each comparison.
    const int before = open_descriptors();
    for (const outcome_case& c : cases) {
        SCOPED_TRACE(c.in + " to " + c.out);
        const file_result r = convert_files(c.in.c_str(), c.out.c_str());
        EXPECT_EQ(r.what, c.what);
        EXPECT_EQ(r.where, c.where);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(open_descriptors(), before);  // every path closes what it opened
    }
    ::close(read_only);
    // The input was named as its own output twice, by path and by descriptor, and must keep its
    // line.
    EXPECT_EQ(read_file(dir / "in"), "1_ff_00_00\n");
    EXPECT_EQ(read_file(dir / "out"), "");  // the read failure's output
}

// The caller's descriptors are used where they stand and stay open.
TEST(ConvertFiles, LeavesTheCallersDescriptorsOpen) {
    temp_dir dir;
    write_file(dir / "in", "1_ff_00_00\n1_00_ff_00\n");
    write_file(dir / "log", "first\n");
    const int log = ::open((dir / "log").c_str(), O_WRONLY | O_APPEND);
    const int in = ::open((dir / "in").c_str(), O_RDONLY);
    ASSERT_GE(log, 0);
    ASSERT_GE(in, 0);
    // Each line is 10 characters and a newline, so offset 11 is the start of the second line.
    ASSERT_EQ(::lseek(in, 11, SEEK_SET), 11);  // past the first line
    EXPECT_EQ(convert_files((dir / "in").c_str(), fd_path(log).c_str()).what, file_result::ok);
    EXPECT_EQ(convert_files(fd_path(in).c_str(), fd_path(log).c_str()).what, file_result::ok);
    // F_GETFD gives -1 for a closed descriptor; 0 means open with close-on-exec still clear.
    EXPECT_EQ(::fcntl(log, F_GETFD), 0);
    EXPECT_EQ(::fcntl(in, F_GETFD), 0);
    ::close(log);
    ::close(in);
    // The call by path converts both lines, giving 51_5b_f0 and 90_36_22. The call through the
    // descriptor starts at offset 11 and adds only 90_36_22. O_APPEND keeps "first" ahead of them.
    EXPECT_EQ(read_file(dir / "log"), "first\n51_5b_f0\n90_36_22\n90_36_22\n");
}

TEST(ConvertFiles, RefusesBuffersTooSmallBeforeOpeningAnything) {
    temp_dir dir;
    write_file(dir / "in", "1_ff_00_00\n");
    char in[16], out[16];
    file_result r =
        convert_files((dir / "in").c_str(), (dir / "out").c_str(), in, 0, out, sizeof out);
    EXPECT_EQ(r.what, file_result::read_failed);
    EXPECT_EQ(r.error, EINVAL);
    r = convert_files((dir / "in").c_str(), (dir / "out").c_str(), in, sizeof in, out,
                      output_line_size - 1);
    EXPECT_EQ(r.what, file_result::write_failed);
    EXPECT_EQ(r.where, file_result::output);
    EXPECT_EQ(r.error, EINVAL);
    // Checked after both refusals: neither may have created the output.
    EXPECT_FALSE(exists(dir / "out"));
    // The smallest sizes accepted: input arrives one byte at a time, yet the line converts whole.
    // The array out has 16 bytes, so output_line_size must not exceed that.
    r = convert_files((dir / "in").c_str(), (dir / "out").c_str(), in, 1, out, output_line_size);
    EXPECT_EQ(r.what, file_result::ok);
    EXPECT_EQ(read_file(dir / "out"), "51_5b_f0\n");
}

// Threads converting lists of their own at once each get their own result.
TEST(ConvertFiles, CallsFromSeveralThreadsAtOnce) {
    temp_dir dir;
    constexpr int threads = 8;
    std::vector<std::string> expected(threads);
    for (int t = 0; t < threads; ++t) {
        testing_support::line_generator gen(static_cast<unsigned>(t));
        std::string list;
        while (list.size() < 600 * 1024) list += (t % 2 ? gen.text() : gen.common()) + "\n";
        write_file(dir / ("in" + std::to_string(t)), list);
        // Worked out before any thread starts, so the expected text owes nothing to concurrent
        // calls.
        expected[t] = convert_whole(list);
    }
    // One int per thread: each thread writes only its own element, so no lock is needed. A
    // std::vector<bool> would pack neighbours together and make these writes race.
    std::vector<int> failures(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            const std::string in = dir / ("in" + std::to_string(t));
            const std::string out = dir / ("out" + std::to_string(t));
            for (int round = 0; round < 4; ++round)
                failures[t] += convert_files(in.c_str(), out.c_str()).what != file_result::ok ||
                               read_file(out) != expected[t];
        });
    // Joining comes before failures is read, and before the locals captured by reference go away.
    for (std::thread& t : running) t.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], 0) << t;
}

}  // namespace
}  // namespace yuvconv
