#include "named_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>

namespace yuvconv {

namespace {

// As many symbolic links as the kernel follows before it gives ELOOP.
constexpr int max_links = 40;

// Whether the folder open as dir is this process's descriptor folder. It is
// compared by what it is, so /dev/fd, /proc/self/fd and /proc/<pid>/fd all
// count, however the path spells it.
bool is_descriptor_folder(int dir) {
    struct stat st;
    if (::fstat(dir, &st) != 0) return false;
    for (const char* folder : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        struct stat fd_folder;
        if (::stat(folder, &fd_folder) == 0 && fd_folder.st_dev == st.st_dev &&
            fd_folder.st_ino == st.st_ino)
            return true;
    }
    return false;
}

// A descriptor's name in that folder: decimal digits without a leading zero.
int descriptor_number(const char* name) {
    if (name[0] < '0' || name[0] > '9' || (name[0] == '0' && name[1] != '\0')) return -1;
    long n = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        n = n * 10 + (*p - '0');
        if (n > INT_MAX) return -1;
    }
    return static_cast<int>(n);
}

}  // namespace

int named_descriptor(const char* path) {
    // The path's last name is looked up by hand, one symbolic link at a time;
    // the folders above it the kernel resolves.
    char current[PATH_MAX];
    if (std::strlen(path) >= sizeof current) return -1;
    std::strcpy(current, path);
    for (int links = 0; links <= max_links; ++links) {
        char* const slash = std::strrchr(current, '/');
        const char* name = slash ? slash + 1 : current;
        if (*name == '\0') return -1;  // ends in a slash: a folder
        char folder[PATH_MAX];
        if (!slash) {
            std::strcpy(folder, ".");
        } else if (slash == current) {
            std::strcpy(folder, "/");
        } else {
            const auto n = static_cast<std::size_t>(slash - current);
            std::memcpy(folder, current, n);
            folder[n] = '\0';
        }
        const int dir = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return -1;
        if (is_descriptor_folder(dir)) {
            ::close(dir);
            return descriptor_number(name);
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(dir, name, target, sizeof target - 1);
        ::close(dir);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof target - 1) return -1;
        target[length] = '\0';
        if (target[0] == '/') {
            std::strcpy(current, target);
        } else {  // relative to the folder that holds the link
            if (std::strlen(folder) + 1 + static_cast<std::size_t>(length) >= sizeof current)
                return -1;
            std::strcpy(current, folder);
            std::strcat(current, "/");
            std::strcat(current, target);
        }
    }
    return -1;
}

int operand_descriptor(const char* path, bool standard_dash, int standard) {
    return standard_dash && std::strcmp(path, "-") == 0 ? standard : named_descriptor(path);
}

int descriptor_access(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_PATH)) return -1;
    return flags & O_ACCMODE;
}

int inherited_descriptor(const char* path, int access) {
    const int fd = named_descriptor(path);
    return fd < 0 ? -1 : usable_descriptor(fd, access);
}

int usable_descriptor(int fd, int access) {
    const int mode = descriptor_access(fd);
    if (mode == access || mode == O_RDWR) return fd;
    errno = EBADF;
    return -2;
}

bool same_object(const struct stat& a, const struct stat& b) {
    if (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode)) return a.st_rdev == b.st_rdev;
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return false;
    return S_ISREG(a.st_mode) || S_ISFIFO(a.st_mode);
}

bool hold_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) continue;
        if (errno != EBADF) return false;
        // The lowest free number, which is fd: those below it are open.
        if (::open("/dev/null", O_PATH | O_CLOEXEC) < 0) return false;
    }
    return true;
}

int open_input(const char* path, int named, held_file& f, struct stat& st) {
    held_file opened;
    if (named >= 0) {
        if (usable_descriptor(named, O_RDONLY) < 0) return EBADF;
        opened.fd = named;
    } else {
        opened.fd = ::open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (opened.fd < 0) return errno;
        opened.owned = true;
    }
    int error = ::fstat(opened.fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error != 0) {
        release(opened, false);
        return error;
    }
    f = opened;
    return 0;
}

output_opening open_output(const char* path, int named, const struct stat* kept,
                           std::size_t kept_count, held_file& f, struct stat& st, bool emptied) {
    held_file opened;
    if (named >= 0) {
        if (usable_descriptor(named, O_WRONLY) < 0) return {EBADF, -1};
        opened.fd = named;
    } else {
        // Opened without O_TRUNC, and emptied only once it is known not to
        // be a kept file.
        opened.fd = ::open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
        if (opened.fd < 0) return {errno, -1};
        opened.owned = true;
    }
    output_opening r;
    if (::fstat(opened.fd, &st) != 0) r.error = errno;
    for (std::size_t i = 0; r.ok() && i < kept_count; ++i)
        if (same_object(kept[i], st)) r.kept = static_cast<int>(i);
    if (r.ok() && emptied && opened.owned && S_ISREG(st.st_mode) && ::ftruncate(opened.fd, 0) != 0)
        r.error = errno;
    if (!r.ok()) {
        release(opened, false);
        return r;
    }
    f = opened;
    return r;
}

int end_output(const held_file& f, const struct stat& st, std::uint64_t length) {
    if (!f.owned || !S_ISREG(st.st_mode)) return 0;
    return ::ftruncate(f.fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int release(held_file& f, bool check) {
    const held_file held = f;
    f = held_file{};
    int fd = held.fd;
    if (fd < 0 || (!held.owned && !check)) return 0;
    if (!held.owned && (fd = ::fcntl(held.fd, F_DUPFD_CLOEXEC, 0)) < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace yuvconv
