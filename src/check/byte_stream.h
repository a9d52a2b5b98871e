// Where the checker's bytes come from and go to, with the contract of read(2)
// and write(2): a count, or -1 and errno. The program uses its files; tests
// put in their own to give short transfers and failures.
#ifndef YUVCONV_CHECK_BYTE_STREAM_H
#define YUVCONV_CHECK_BYTE_STREAM_H

#include <sys/types.h>

#include <cstddef>

namespace yuvconv::check {

class byte_source {
public:
    virtual ssize_t read(void* buffer, std::size_t length) = 0;

protected:
    ~byte_source() = default;
};

class byte_sink {
public:
    virtual ssize_t write(const void* buffer, std::size_t length) = 0;

protected:
    ~byte_sink() = default;
};

// Reads once, retrying on EINTR.
ssize_t read_some(byte_source& source, void* buffer, std::size_t length);

// Writes all of [p, p + n), however many calls it takes, retrying on EINTR;
// false with errno set when a write fails or makes no progress.
bool write_all(byte_sink& sink, const char* p, std::size_t n);

}  // namespace yuvconv::check

#endif  // YUVCONV_CHECK_BYTE_STREAM_H
