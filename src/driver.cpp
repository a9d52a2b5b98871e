#include "driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "colour_list.h"
#include "named_descriptor.h"
#include "whole_transfers.h"

namespace yuvconv {

stream_result convert_stream(byte_io& io, char* in_buffer, std::size_t in_size,
                             char* out_buffer, std::size_t out_size, fast_path path) {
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

    converter.finish(out, out_end);
    if (!flush()) return {stream_result::write_failed, error};
    return {stream_result::ok, 0};
}

namespace {

constexpr char usage_line[] = "Usage : a.out infile outfile\n";
constexpr char open_error[] = "FILE OPEN ERROR!\n";
constexpr char read_error[] = "FILE READ ERROR!\n";
constexpr char write_error[] = "FILE WRITE ERROR!\n";
constexpr char same_file_text[] = "input and output are the same file";

// Large enough that a read or write costs little next to the conversion of
// what it carries; small enough to keep the program's footprint at a few MiB.
constexpr std::size_t buffer_size = 256 * 1024;
char in_buffer[buffer_size];
char out_buffer[buffer_size];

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

// The same regular file under two names (a second spelling, a hard or a
// symbolic link). Devices and pipes are not compared: /dev/stdin and
// /dev/stdout may well be one terminal.
bool same_file(const struct stat& a, const struct stat& b) {
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

int run_program(int argc, char** argv) {
    if (argc != 3) {
        if (::write(STDOUT_FILENO, usage_line, sizeof usage_line - 1) < 0) return 1;
        return 1;
    }
    const char* const in_path = argv[1];
    const char* const out_path = argv[2];

    // A path that names a descriptor the program was started with (/dev/stdin,
    // /dev/stdout, /dev/fd/N) is used as that descriptor stands: read or
    // written from its offset, appended to if it appends, never emptied.
    // Both are looked up before anything is opened.
    const int in_named = inherited_descriptor(in_path, O_RDONLY);
    const int out_named = inherited_descriptor(out_path, O_WRONLY);

    // The input is opened and checked before the output is touched, so that a
    // mistyped input path never costs the user the output file.
    const int in = in_named >= 0 ? in_named : ::open(in_path, O_RDONLY);
    if (in < 0) return fail_errno(open_error, errno);
    struct stat in_stat;
    if (::fstat(in, &in_stat) != 0) return fail_errno(open_error, errno);
    if (S_ISDIR(in_stat.st_mode)) return fail_errno(open_error, EISDIR);

    struct stat out_stat;
    int out = out_named;
    if (out < 0) {
        if (::stat(out_path, &out_stat) == 0 && same_file(in_stat, out_stat))
            return fail(open_error, same_file_text);
        // Opened without O_TRUNC and emptied only once it is known not to be
        // the input, which closes the gap between the stat above and the open.
        out = ::open(out_path, O_WRONLY | O_CREAT, 0666);
        if (out < 0) return fail_errno(open_error, errno);
    }
    if (::fstat(out, &out_stat) != 0) return fail_errno(open_error, errno);
    if (same_file(in_stat, out_stat)) return fail(open_error, same_file_text);
    if (out_named < 0 && S_ISREG(out_stat.st_mode) && ::ftruncate(out, 0) != 0)
        return fail_errno(open_error, errno);

    file_io io(in, out);
    const stream_result result =
        convert_stream(io, in_buffer, sizeof in_buffer, out_buffer, sizeof out_buffer);
    switch (result.what) {
    case stream_result::read_failed:
        return fail_errno(read_error, result.error);
    case stream_result::write_failed:
        return fail_errno(write_error, result.error);
    case stream_result::ok:
        break;
    }
    if (::close(in) != 0) return fail_errno(read_error, errno);
    if (::close(out) != 0) return fail_errno(write_error, errno);
    return 0;
}

}  // namespace yuvconv
