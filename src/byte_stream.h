// Where the tools' bytes come from and go to, with the contract of read(2)
// and write(2): a count, or -1 and errno. The programs use their files; tests
// put in their own to give short transfers and failures.
#ifndef YUVCONV_BYTE_STREAM_H
#define YUVCONV_BYTE_STREAM_H

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

#include "whole_transfers.h"

namespace yuvconv {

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

// A file descriptor as either: read(2) and write(2) themselves.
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

}  // namespace yuvconv

#endif  // YUVCONV_BYTE_STREAM_H
