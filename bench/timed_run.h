// Runs a program as the benchmarks time it: its own process, its wall time
// and its peak resident memory.
#ifndef YUVCONV_BENCH_TIMED_RUN_H
#define YUVCONV_BENCH_TIMED_RUN_H

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace yuvconv::bench {

inline double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct run_stats {
    double seconds;
    long peak_kib;
    int status;  // the exit status, or -1 when the program did not exit
};

// Runs args with standard output sent to stdout_path, if given.
inline run_stats timed_run(const std::vector<std::string>& args,
                           const char* stdout_path = nullptr) {
    const double start = now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        if (stdout_path) {
            const int fd = open(stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("wait4");
        std::exit(2);
    }
    return {now() - start, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The runs of one program on one input: their times and the peak memory.
struct series {
    std::vector<double> times;
    long peak_kib = 0;
    void add(const run_stats& s) {
        times.push_back(s.seconds);
        peak_kib = std::max(peak_kib, s.peak_kib);
    }
    double median() const {
        std::vector<double> t = times;
        std::sort(t.begin(), t.end());
        const std::size_t n = t.size();
        return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    }
    double low() const { return *std::min_element(times.begin(), times.end()); }
    double high() const { return *std::max_element(times.begin(), times.end()); }
};

}  // namespace yuvconv::bench

#endif  // YUVCONV_BENCH_TIMED_RUN_H
