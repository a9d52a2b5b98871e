/*
 * Loops around a single virtual read or write, which leave errno as the failing call set it.
 */
#include "check/byte_stream.h"

#include <cerrno>

namespace yuvconv::check {

// A short count, or 0 at the end, goes back as it is, so callers must loop.
ssize_t read_some(byte_source& source, void* buffer, std::size_t length) {
    ssize_t got;
    do {
        got = source.read(buffer, length);
    } while (got < 0 && errno == EINTR);
    return got;
}

bool write_all(byte_sink& sink, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t written = sink.write(p, n);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {  // no progress and no reason given: do not spin
            errno = EIO;
            return false;
        }
        // After 4 of 10 bytes, the next call gets the last 6.
        p += written;
        n -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace yuvconv::check
