// The command-line driver: checks the command line, opens the two files,
// streams the input through the colour list converter, and tells the outcome
// by a message and the exit status.
#ifndef YUVCONV_DRIVER_H
#define YUVCONV_DRIVER_H

#include <sys/types.h>

#include <cstddef>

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

// Converts everything that io reads into what it writes, through two fixed
// buffers. Reads are retried on EINTR and writes until complete. On a read
// failure the lines converted before it are still written out; the first
// failure ends the run.
stream_result convert_stream(byte_io& io, char* in_buffer, std::size_t in_size,
                             char* out_buffer, std::size_t out_size,
                             fast_path path = best_fast_path());

// The whole program: returns the exit status.
int run_program(int argc, char** argv);

}  // namespace yuvconv

#endif  // YUVCONV_DRIVER_H
