#include "driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "named_descriptor.h"
#include "whole_transfers.h"

namespace yuvconv {

stream_result convert_stream(byte_io& io, char* in_buffer, std::size_t in_size,
                             char* out_buffer, std::size_t out_size, fast_path path) {
    if (in_size < min_in_buffer_size) return {stream_result::read_failed, EINVAL};
    if (out_size < min_out_buffer_size) return {stream_result::write_failed, EINVAL};

    list_converter converter(path);
    char* const out_end = out_buffer + out_size;
    char* out = out_buffer;
    int error = 0;
    const auto flush = [&] {
        const bool ok = write_all(io, out_buffer, static_cast<std::size_t>(out - out_buffer));
        if (!ok) error = errno;
        out = out_buffer;
        return ok;
    };

    for (;;) {
        const ssize_t got = read_some(io, in_buffer, in_size);
        if (got < 0) {
            const int read_error = errno;
            flush();  // the lines converted so far still reach the output
            return {stream_result::read_failed, read_error};
        }
        if (got == 0) break;

        const char* in = in_buffer;
        const char* const in_end = in_buffer + got;
        while (in != in_end) {
            converter.convert(in, in_end, out, out_end);
            if (in != in_end && !flush()) return {stream_result::write_failed, error};
        }
        // Pass on what this read gave, as cat does, so that a slow source
        // (a pipe, a terminal) sees its lines come through without waiting
        // for the buffer to fill.
        if (out != out_buffer && !flush()) return {stream_result::write_failed, error};
    }

    // Every read's lines have been written out, so the whole buffer is free
    // for the last line, which always fits.
    [[maybe_unused]] const bool finished = converter.finish(out, out_end);
    assert(finished);
    if (!flush()) return {stream_result::write_failed, error};
    return {stream_result::ok, 0};
}

namespace {

// Large enough that a read or write costs little next to the conversion of
// what it carries; small enough to keep the program's footprint at a few MiB.
constexpr std::size_t buffer_size = 256 * 1024;

class file_io final : public byte_io {
public:
    file_io(int in, int out) : in_(in), out_(out) {}
    ssize_t read(void* buffer, std::size_t length) override { return ::read(in_, buffer, length); }
    ssize_t write(const void* buffer, std::size_t length) override {
        return ::write(out_, buffer, length);
    }

private:
    int in_, out_;
};

using result = file_result;

// A named output, if it is open for writing. One that is open for neither
// use is refused before the input is compared with it, one open for reading
// only after.
result use_named_output(int fd, const struct stat& input, held_file& f, struct stat& st) {
    const int mode = descriptor_access(fd);
    if (mode < 0) return {result::open_failed, result::output, EBADF};
    if (::fstat(fd, &st) != 0) return {result::open_failed, result::output, errno};
    if (same_object(input, st)) return {result::same_file, result::output, 0};
    if (mode != O_WRONLY && mode != O_RDWR) return {result::open_failed, result::output, EBADF};
    f.fd = fd;
    return {result::ok, result::output, 0};
}

result open_and_convert(const char* in_path, const char* out_path, char* in_buffer,
                        std::size_t in_size, char* out_buffer, std::size_t out_size, held_file& in,
                        held_file& out) {
    // The input is opened and checked before the output is touched, so that
    // a mistyped input path never costs the user the output file.
    struct stat in_stat;
    const int in_error = open_input(in_path, named_descriptor(in_path), in, in_stat);
    if (in_error != 0) return {result::open_failed, result::input, in_error};

    struct stat out_stat;
    const int out_named = named_descriptor(out_path);
    if (out_named >= 0) {
        const result r = use_named_output(out_named, in_stat, out, out_stat);
        if (r.what != result::ok) return r;
    } else {
        // Seen before the open too: an input that cannot be written is
        // named as the input, not as a file that cannot be opened.
        if (::stat(out_path, &out_stat) == 0 && same_object(in_stat, out_stat))
            return {result::same_file, result::output, 0};
        const output_opening o = open_output(out_path, -1, &in_stat, 1, out, out_stat);
        if (o.error != 0) return {result::open_failed, result::output, o.error};
        if (o.kept >= 0) return {result::same_file, result::output, 0};
    }

    file_io io(in.fd, out.fd);
    const stream_result s = convert_stream(io, in_buffer, in_size, out_buffer, out_size);
    switch (s.what) {
    case stream_result::read_failed:
        return {result::read_failed, result::input, s.error};
    case stream_result::write_failed:
        return {result::write_failed, result::output, s.error};
    case stream_result::ok:
        break;
    }
    return {result::ok, result::input, 0};
}

}  // namespace

file_result convert_files(const char* in_path, const char* out_path, char* in_buffer,
                          std::size_t in_size, char* out_buffer, std::size_t out_size) {
    if (in_size < min_in_buffer_size) return {result::read_failed, result::input, EINVAL};
    if (out_size < min_out_buffer_size) return {result::write_failed, result::output, EINVAL};
    held_file in, out;
    result r = open_and_convert(in_path, out_path, in_buffer, in_size, out_buffer, out_size, in,
                                out);
    // Each descriptor is closed once, the input first, on every path; a
    // failure to close counts only after a complete run.
    const bool whole = r.what == result::ok;
    const int in_error = release(in, whole);
    const int out_error = release(out, whole);
    if (whole && in_error) r = {result::read_failed, result::input, in_error};
    if (whole && !in_error && out_error) r = {result::write_failed, result::output, out_error};
    return r;
}

file_result convert_files(const char* in_path, const char* out_path) {
    // Of the C library's allocation rather than new, which would bring in the
    // C++ runtime library that the program otherwise does without.
    char* const buffers = static_cast<char*>(std::malloc(2 * buffer_size));
    if (!buffers) return {result::open_failed, result::input, ENOMEM};
    const file_result r =
        convert_files(in_path, out_path, buffers, buffer_size, buffers + buffer_size, buffer_size);
    std::free(buffers);
    return r;
}

namespace {

constexpr char usage_line[] = "Usage : a.out infile outfile\n";
constexpr char open_error[] = "FILE OPEN ERROR!\n";
constexpr char read_error[] = "FILE READ ERROR!\n";
constexpr char write_error[] = "FILE WRITE ERROR!\n";
constexpr char same_file_text[] = "input and output are the same file";

void append(char*& p, const char* end, const char* text) {
    while (*text && p != end) *p++ = *text++;
}

// "PREFIX\n: text\n" on standard error, in one write. If even that fails
// there is nobody left to tell; the exit status still says it.
int fail(const char* prefix, const char* text) {
    char message[512];
    char* p = message;
    const char* const end = message + sizeof message;
    append(p, end, prefix);
    append(p, end, ": ");
    append(p, end, text);
    append(p, end, "\n");
    if (::write(STDERR_FILENO, message, static_cast<std::size_t>(p - message)) < 0) return 1;
    return 1;
}

int fail_errno(const char* prefix, int error) { return fail(prefix, std::strerror(error)); }

}  // namespace

int run_program(int argc, char** argv) {
    if (argc != 3) {
        if (::write(STDOUT_FILENO, usage_line, sizeof usage_line - 1) < 0) return 1;
        return 1;
    }
    if (!hold_standard_descriptors()) return fail_errno(open_error, errno);

    const file_result r = convert_files(argv[1], argv[2]);
    switch (r.what) {
    case file_result::ok:
        return 0;
    case file_result::open_failed:
        return fail_errno(open_error, r.error);
    case file_result::same_file:
        return fail(open_error, same_file_text);
    case file_result::read_failed:
        return fail_errno(read_error, r.error);
    case file_result::write_failed:
        return fail_errno(write_error, r.error);
    }
    return 1;
}

}  // namespace yuvconv
