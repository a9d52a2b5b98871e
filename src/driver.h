// The command-line driver: checks the command line, opens the two files,
// streams the input through the colour list converter, and tells the outcome
// by a message and the exit status. convert_files is the same work without
// the messages, for other programs (the Python module) to call.
#ifndef YUVCONV_DRIVER_H
#define YUVCONV_DRIVER_H

#include <sys/types.h>

#include <cstddef>

#include "colour_list.h"
#include "list_converter.h"

namespace yuvconv {

// Where the bytes come from and go to, with the contract of read(2) and
// write(2): a count, or -1 and errno. The program uses the two files; tests
// put in their own to give short transfers and failures.
class byte_io {
public:
    virtual ssize_t read(void* buffer, std::size_t length) = 0;
    virtual ssize_t write(const void* buffer, std::size_t length) = 0;

protected:
    ~byte_io() = default;
};

struct stream_result {
    enum outcome { ok, read_failed, write_failed };
    outcome what;
    int error;  // errno of the failure
};

// The smallest buffers convert_stream takes: one byte to read into, and room
// for one output line to write from.
inline constexpr std::size_t min_in_buffer_size = 1;
inline constexpr std::size_t min_out_buffer_size = output_line_size;

// Converts everything that io reads into what it writes, through two fixed
// buffers. Reads are retried on EINTR and writes until complete. On a read
// failure the lines converted before it are still written out; the first
// failure ends the run.
// Buffers smaller than the sizes above could make no progress: such a call
// reads and writes nothing and fails at once with EINVAL, as read_failed for
// the input buffer and write_failed for the output buffer.
stream_result convert_stream(byte_io& io, char* in_buffer, std::size_t in_size,
                             char* out_buffer, std::size_t out_size,
                             fast_path path = best_fast_path());

struct file_result {
    enum outcome { ok, open_failed, same_file, read_failed, write_failed };
    enum side { input, output };
    outcome what;
    side where;  // the file that failed (output for same_file; input for ok)
    int error;   // errno of the failure (0 for ok and for same_file)
};

// Opens, checks and converts in_path into out_path with every protection the
// program gives its files:
// - The input is opened and checked first (a folder is EISDIR): when it
//   cannot be read, the output is neither created nor emptied.
// - A path that names one of the process's descriptors (/dev/stdin,
//   /dev/stdout, /dev/fd/N, /proc/self/fd/N, a link to one) is used as that
//   descriptor stands: read or written from its offset, appended to if it
//   appends, never emptied and never closed (a duplicate of the output is
//   closed, so that a failure reported only at close is still seen). It must
//   be open for that use: otherwise open_failed with EBADF, before anything
//   is read.
// - Input and output that are one object which cannot be read and written at
//   once (a regular file, a pipe or FIFO, a block device), under any names,
//   give same_file and leave it as it was. A terminal, a socket or another
//   character device may be both.
// - An output path of its own is created (mode 0666 less the umask) or
//   emptied only once all of that is known.
// Each descriptor it opens it closes once, on every path. Reentrant: the
// state of a call is its own, so threads may call it at once.
file_result convert_files(const char* in_path, const char* out_path);

// The same through the caller's buffers (sized as for convert_stream; a
// buffer too small gives read_failed or write_failed with EINVAL before any
// file is opened). The one above allocates its own (ENOMEM, as an
// open_failed of the input, if it cannot).
file_result convert_files(const char* in_path, const char* out_path, char* in_buffer,
                          std::size_t in_size, char* out_buffer, std::size_t out_size);

// The whole program: returns the exit status.
int run_program(int argc, char** argv);

}  // namespace yuvconv

#endif  // YUVCONV_DRIVER_H
