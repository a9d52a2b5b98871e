// The stream loop through an injected seam: short transfers, EINTR, and
// failures in the middle, with what reaches the output checked each time.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "convert_support.h"
#include "driver.h"
#include "line_generator.h"

namespace yuvconv {
namespace {

using testing_support::convert_whole;

// A source and a sink that move at most so many bytes a call, can be
// interrupted, and fail for good once so many bytes have gone through.
class scripted_io final : public byte_io {
public:
    explicit scripted_io(std::string input) : input_(std::move(input)) {}

    std::size_t read_limit = SIZE_MAX, write_limit = SIZE_MAX;  // bytes a call
    unsigned interrupt_every = 0;  // every n-th call fails with EINTR
    std::size_t read_fails_at = SIZE_MAX, write_fails_at = SIZE_MAX;
    int read_error = EIO, write_error = ENOSPC;
    std::string output;
    int writes_after_failure = 0;
    unsigned reads = 0, writes = 0;  // calls made

    ssize_t read(void* buffer, std::size_t length) override {
        ++reads;
        if (interrupted()) return fail(EINTR);
        if (at_ == read_fails_at) return fail(read_error);
        const std::size_t n = std::min({length, read_limit, input_.size() - at_, read_fails_at - at_});
        std::memcpy(buffer, input_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const void* buffer, std::size_t length) override {
        ++writes;
        if (output.size() == write_fails_at) {
            writes_after_failure += failed_;
            failed_ = true;
            return fail(write_error);
        }
        if (interrupted()) return fail(EINTR);
        const std::size_t n = std::min({length, write_limit, write_fails_at - output.size()});
        output.append(static_cast<const char*>(buffer), n);
        return static_cast<ssize_t>(n);
    }

private:
    static ssize_t fail(int error) {
        errno = error;
        return -1;
    }
    bool interrupted() { return interrupt_every && ++calls_ % interrupt_every == 0; }

    std::string input_;
    std::size_t at_ = 0;
    unsigned calls_ = 0;
    bool failed_ = false;
};

stream_result run(scripted_io& io, std::size_t in_size = 4096, std::size_t out_size = 4096) {
    std::vector<char> in(in_size), out(out_size);
    return convert_stream(io, in.data(), in.size(), out.data(), out.size());
}

const std::string sample = [] {
    testing_support::line_generator gen(21);
    std::string s;
    for (int i = 0; i < 1500; ++i) s += (i % 3 ? gen.common() : gen.text()) + "\n";
    return s + "/a comment\n1_ff_00_00\n";
}();

TEST(Stream, ShortTransfersAndInterruptionsChangeNothing) {
    const std::string expected = convert_whole(sample);
    struct variant {
        const char* name;
        std::size_t read_limit, write_limit, in_size, out_size;
        bool interrupt;
    };
    const variant variants[] = {
        {"whole", SIZE_MAX, SIZE_MAX, 4096, 4096, false},
        {"one-byte reads", 1, SIZE_MAX, 4096, 4096, false},
        {"one-byte writes", SIZE_MAX, 1, 4096, 4096, false},
        {"odd sizes", 7, 5, 13, 11, true},
        {"tiny buffers", SIZE_MAX, SIZE_MAX, 1, output_line_size, false},
        {"EINTR everywhere", 100, 100, 4096, 4096, true},
    };
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        scripted_io io(sample);
        io.read_limit = v.read_limit;
        io.write_limit = v.write_limit;
        if (v.interrupt) io.interrupt_every = 2;
        const stream_result result = run(io, v.in_size, v.out_size);
        EXPECT_EQ(result.what, stream_result::ok);
        EXPECT_EQ(io.output, expected);
    }
}

// A read fails after `good` bytes; every line complete before it is in the
// output, converted; a data line cut by the failure gives nothing; a comment
// line cut by it keeps what was read of it.
TEST(Stream, ReadFailureKeepsEveryLineBeforeIt) {
    const std::string input = "1_ff_00_00\n/comment line\n1_00_ff_00\n0_12_34_56\n";
    for (std::size_t good = 0; good <= input.size(); ++good) {
        SCOPED_TRACE(good);
        scripted_io io(input);
        io.read_fails_at = good;
        const stream_result result = run(io);
        EXPECT_EQ(result.what, stream_result::read_failed);
        EXPECT_EQ(result.error, EIO);

        const std::string before = input.substr(0, good);
        const std::size_t last_nl = before.rfind('\n');
        const std::string complete = last_nl == std::string::npos ? "" : before.substr(0, last_nl + 1);
        const std::string partial = before.substr(complete.size());
        std::string expected = convert_whole(complete);
        if (!partial.empty() && partial[0] == '/') expected += partial;
        EXPECT_EQ(io.output, expected);
    }
}

TEST(Stream, WriteFailureStopsAtTheFirstError) {
    const std::string expected = convert_whole(sample);
    for (const int error : {ENOSPC, EIO, EPIPE}) {
        for (std::size_t accepted : {std::size_t{0}, std::size_t{1}, std::size_t{100},
                                     std::size_t{4096}, expected.size() - 1}) {
            SCOPED_TRACE(accepted);
            scripted_io io(sample);
            io.write_fails_at = accepted;
            io.write_error = error;
            const stream_result result = run(io, 4096, 4096);
            EXPECT_EQ(result.what, stream_result::write_failed);
            EXPECT_EQ(result.error, error);
            EXPECT_TRUE(io.output == expected.substr(0, accepted));
            EXPECT_EQ(io.writes_after_failure, 0);
        }
    }
}

TEST(Stream, WriteThatMakesNoProgressIsAnError) {
    scripted_io io("1_ff_00_00\n");
    io.write_limit = 0;
    const stream_result result = run(io);
    EXPECT_EQ(result.what, stream_result::write_failed);
    EXPECT_EQ(result.error, EIO);
}

TEST(Stream, FailureOfTheLastWriteIsReported) {
    scripted_io io("1_ff_00_00");  // its line is written only at the end
    io.write_fails_at = 0;
    const stream_result result = run(io);
    EXPECT_EQ(result.what, stream_result::write_failed);
    EXPECT_EQ(result.error, ENOSPC);
}

// Runs f in a child process that has ten seconds, so that a call that
// never returns fails the test instead of stalling the suite. Gives f's
// exit status, or -1 when it had to be stopped.
template <class function>
int in_ten_seconds(function f) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        ::_exit(f());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Buffers that could not hold one byte of input or one output line are
// refused before any transfer: a loop over them could make no progress.
TEST(Stream, BuffersTooSmallAreRefusedAtOnce) {
    struct size_case {
        std::size_t in_size, out_size;
        stream_result::outcome what;
    };
    std::vector<size_case> cases{{0, 4096, stream_result::read_failed},
                                 {0, 0, stream_result::read_failed}};
    for (std::size_t out = 0; out < output_line_size; ++out)
        cases.push_back({4096, out, stream_result::write_failed});
    for (const size_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.in_size << " and " << c.out_size);
        const int status = in_ten_seconds([&] {
            scripted_io io("1_ff_00_00\n1_00_ff_00");
            const stream_result r = run(io, c.in_size, c.out_size);
            const bool refused = r.what == c.what && r.error == EINVAL && io.reads == 0 &&
                                 io.writes == 0;
            return refused ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << (status == -1 ? "the call did not return" : "not refused");
    }
    // The smallest sizes that are taken convert the whole list.
    scripted_io io(sample);
    EXPECT_EQ(run(io, min_in_buffer_size, min_out_buffer_size).what, stream_result::ok);
    EXPECT_EQ(io.output, convert_whole(sample));
}

// The last line of a list without a newline needs room of its own at the
// end: without it, finish says so and keeps the line for a call with room.
TEST(Stream, FinishWithoutRoomKeepsTheLastLine) {
    for (const fast_path path : testing_support::available_paths()) {
        SCOPED_TRACE(testing_support::path_name(path));
        list_converter converter(path);
        const std::string input = "1_ff_00_00\n1_00_ff_00";
        const char* in = input.data();
        char buffer[64];
        char* out = buffer;
        converter.convert(in, input.data() + input.size(), out, buffer + sizeof buffer);
        ASSERT_EQ(std::string(buffer, out), "51_5b_f0\n");
        for (std::size_t room = 0; room < output_line_size; ++room) {
            char* const before = out;
            EXPECT_FALSE(converter.finish(out, before + room)) << room;
            EXPECT_EQ(out, before);
        }
        EXPECT_TRUE(converter.finish(out, out + output_line_size));
        EXPECT_EQ(std::string(buffer, out), "51_5b_f0\n90_36_22\n");
        EXPECT_TRUE(converter.finish(out, out));  // nothing is left
    }
}

}  // namespace
}  // namespace yuvconv
