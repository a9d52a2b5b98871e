// Reads and writes with the contract of read(2) and write(2) (a count, or -1
// and errno), made whole: a read is retried when a signal interrupts it, and a
// write is repeated until all of it is written. Any object with such read or
// write members will do: the programs' files, or the tests' stand-ins.
#ifndef YUVCONV_WHOLE_TRANSFERS_H
#define YUVCONV_WHOLE_TRANSFERS_H

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace yuvconv {

// One read; 0 at the end of the input, -1 with errno on a failure.
template <class source>
ssize_t read_some(source& from, void* buffer, std::size_t length) {
    ssize_t got;
    do {
        got = from.read(buffer, length);
    } while (got < 0 && errno == EINTR);
    return got;
}

// All of [p, p + n); false with errno set when a write fails or makes no
// progress.
template <class sink>
bool write_all(sink& to, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t written = to.write(p, n);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {  // no progress and no reason given: do not spin
            errno = EIO;
            return false;
        }
        p += written;
        n -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace yuvconv

#endif  // YUVCONV_WHOLE_TRANSFERS_H
