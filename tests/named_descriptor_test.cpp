// Which paths name one of the process's own descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "named_descriptor.h"
#include <cstdlib>
#include <fstream>
#include <string>

namespace yuvconv {
namespace {

// Gives one test its own folder. The destructor deletes it with its contents; rm -rf removes the
// symbolic links themselves and does not follow them.
class scratch_dir {
public:
    scratch_dir() {
        // mkdtemp writes the chosen name over the six X's, so this must be a writable array.
        char pattern[] = "/tmp/yuvconv-test-XXXXXX";
        if (::mkdtemp(pattern)) path_ = pattern;
    }
    ~scratch_dir() { (void)std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string operator/(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

TEST(NamedDescriptor, FollowsEveryNameThatLeadsToTheDescriptorFolder) {
    scratch_dir dir;
    ASSERT_EQ(::symlink("/dev/stdout", (dir / "out").c_str()), 0);
    // A relative target is resolved from the link's own folder, so this takes two steps: relative,
    // out, /dev/stdout, hence descriptor 1.
    ASSERT_EQ(::symlink("out", (dir / "relative").c_str()), 0);
    ASSERT_EQ(::symlink("/proc/self/fd", (dir / "fds").c_str()), 0);
    // Points to itself, so resolving it can never finish; the expected answer is -1.
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    std::ofstream(dir / "plain").put('\n');
    const std::string self = "/proc/" + std::to_string(::getpid()) + "/fd/2";
    struct path_case {
        std::string path;
        int descriptor;
    };
    // -1 means that the path names no descriptor. The number must be plain decimal to the end:
    // "01" and "1x" are refused. The last path is longer than Linux's PATH_MAX of 4096.
    const path_case cases[] = {
        {"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}, {"/dev/fd/0", 0},
        {"/dev/fd/1", 1}, {"/proc/self/fd/1", 1}, {"/proc/thread-self/fd/2", 2}, {self, 2},
        {"/dev//fd/./1", 1}, {dir / "out", 1}, {dir / "relative", 1}, {dir / "fds/2", 2},
        {"/dev/fd/17", 17},  // named, open or not: the caller checks
        {"/dev/fd/01", -1}, {"/dev/fd/1x", -1}, {"/dev/fd/", -1}, {"/dev/fd", -1},
        {"/dev/null", -1}, {dir / "plain", -1}, {dir / "missing", -1}, {dir / "loop", -1},
        {"relative/path", -1}, {"", -1}, {std::string(5000, 'a'), -1},
    };
    for (const path_case& c : cases)
        EXPECT_EQ(named_descriptor(c.path.c_str()), c.descriptor) << c.path;
}

TEST(NamedDescriptor, TellsHowADescriptorIsOpen) {
    struct access_case {
        int flags;
        int access;
    };
    // Only the access mode counts, so O_APPEND drops out. O_PATH permits neither reading nor
    // writing, yet its access bits equal O_RDONLY, so it needs telling apart.
    const access_case cases[] = {{O_RDONLY, O_RDONLY}, {O_WRONLY, O_WRONLY}, {O_RDWR, O_RDWR},
                                 {O_WRONLY | O_APPEND, O_WRONLY}, {O_PATH, -1}};
    for (const access_case& c : cases) {
        const int fd = ::open("/dev/null", c.flags);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(descriptor_access(fd), c.access) << c.flags;
        ::close(fd);
        EXPECT_EQ(descriptor_access(fd), -1);  // closed
    }
}

}  // namespace
}  // namespace yuvconv
