// Runs the built program as a user would: its own process, its own files.
// The files and folders alone serve tests of the library's calls too, which
// do not define YUVCONV_PROGRAM.
#ifndef YUVCONV_TESTS_PROGRAM_SUPPORT_H
#define YUVCONV_TESTS_PROGRAM_SUPPORT_H

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace yuvconv::testing_support {

struct run_result {
    int status = -1;         // exit status, or -1 when ended by a signal
    int signal = 0;          // the signal that ended it
    long peak_kib = 0;       // peak resident memory
    std::string out, err;    // what it wrote on standard output and error
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A fresh folder for one test, removed at the end.
class temp_dir {
public:
    temp_dir() {
        char pattern[] = "/tmp/yuvconv-test-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~temp_dir() { (void)std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

#ifdef YUVCONV_PROGRAM
struct run_options {
    int stdin_fd = -1;    // default: /dev/null
    int stdout_fd = -1;   // default: captured
    mode_t umask = 022;
};

// Runs the program with these operands, waits for it, and collects what it
// wrote and how it ended. SIGPIPE is set to its default for the program.
inline run_result run_program(const std::vector<std::string>& operands,
                              const run_options& options = {}) {
    temp_dir capture;
    const std::string out_path = capture / "stdout", err_path = capture / "stderr";
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::umask(options.umask);
        const int in = options.stdin_fd >= 0 ? options.stdin_fd : ::open("/dev/null", O_RDONLY);
        const int out = options.stdout_fd >= 0
                            ? options.stdout_fd
                            : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0)
            ::_exit(127);
        std::vector<std::string> args{YUVCONV_PROGRAM};
        args.insert(args.end(), operands.begin(), operands.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    struct rusage usage {};
    if (::wait4(pid, &wstatus, 0, &usage) != pid) throw std::runtime_error("wait4");
    run_result r;
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    r.peak_kib = usage.ru_maxrss;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

#endif  // YUVCONV_PROGRAM

}  // namespace yuvconv::testing_support

#endif
