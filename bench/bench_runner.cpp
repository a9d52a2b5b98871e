// Whole-program benchmark: yuvconv against the textbook baseline and cat.
//
// Makes deterministic input lists, checks that yuvconv and the baseline write
// byte-identical output for them, then runs the programs in turn several times
// and prints median times, their ratios, throughput and peak memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- Input lists ----------------------------------------------------------

struct rng {
    std::uint64_t state;
    std::uint64_t next() {  // splitmix64
        std::uint64_t z = (state += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

class list_writer {
public:
    explicit list_writer(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
        if (!file_) {
            std::perror(path.c_str());
            std::exit(2);
        }
    }
    ~list_writer() {
        flush();
        if (std::fclose(file_) != 0) {
            std::perror("close");
            std::exit(2);
        }
    }
    void put(char c) {
        buffer_.push_back(c);
        if (buffer_.size() >= (1 << 20)) flush();
    }
    void put(const char* s) {
        while (*s) put(*s++);
    }
    void hex(unsigned v, int width, bool upper = false) {
        const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char tmp[16];
        int n = 0;
        do {
            tmp[n++] = digits[v & 15];
            v >>= 4;
        } while (v);
        for (int i = n; i < width; ++i) put('0');
        while (n) put(tmp[--n]);
    }

private:
    void flush() {
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            std::perror("write");
            std::exit(2);
        }
        buffer_.clear();
    }
    std::FILE* file_;
    std::vector<char> buffer_;
};

// "%x_%02x_%02x_%02x": flag 1 on nine lines in ten, random components, a
// comment line every 1000 lines.
void make_canonical(const std::string& path, long lines, std::uint64_t seed) {
    list_writer w(path);
    rng r{seed};
    for (long i = 0; i < lines; ++i) {
        if (i % 1000 == 999) {
            w.put("//_R_G_B comment line\n");
            continue;
        }
        const std::uint64_t v = r.next();
        w.hex(v % 10 != 0 ? 1 : 0, 1);
        for (int c = 0; c < 3; ++c) {
            w.put('_');
            w.hex(static_cast<unsigned>(v >> (8 + 8 * c)) & 0xff, 2);
        }
        w.put('\n');
    }
}

// Every spelling the format accepts: blanks, tabs and underscores mixed,
// upper case, 0x prefixes, signs, leading zeros, short and empty lines,
// comment lines, carriage returns. Lines stay short, as the baseline needs.
void make_mixed(const std::string& path, long lines, std::uint64_t seed) {
    list_writer w(path);
    rng r{seed};
    const auto separator = [&] {
        const int n = r.below(4) == 0 ? 2 + static_cast<int>(r.below(2)) : 1;
        for (int i = 0; i < n; ++i) w.put(" \t_"[r.below(3)]);
    };
    const auto field = [&](unsigned value) {
        const bool upper = r.below(3) == 0;
        switch (r.below(12)) {
        case 0: w.put('+'); break;
        case 1: w.put('-'); break;
        default: break;
        }
        if (r.below(5) == 0) w.put(upper ? "0X" : "0x");
        w.hex(value, r.below(6) == 0 ? 4 : static_cast<int>(1 + r.below(2)), upper);
    };
    for (long i = 0; i < lines; ++i) {
        const unsigned kind = r.below(100);
        if (kind < 3) {
            w.put(r.below(2) ? "// a comment\n" : "/_R_G_B\n");
            continue;
        }
        if (kind < 6) {
            w.put(r.below(2) ? "\n" : "  \n");
            continue;
        }
        if (r.below(10) == 0) w.put(" \t_"[r.below(3)]);
        const int fields = kind < 12 ? 1 + static_cast<int>(r.below(3)) : 4;
        field(r.below(10) != 0 ? 1 : 0);
        for (int f = 1; f < fields; ++f) {
            separator();
            field(r.below(256));
        }
        switch (r.below(20)) {
        case 0: w.put('\r'); break;
        case 1: w.put("  "); break;
        default: break;
        }
        w.put('\n');
    }
}

// ---- Running programs -----------------------------------------------------

struct run_stats {
    double seconds;
    long peak_kib;
};

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs argv with standard output sent to stdout_path (if given) and returns
// the wall time and peak resident memory; exits on a failed run.
run_stats run(const std::vector<std::string>& args, const char* stdout_path = nullptr) {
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
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "run failed: %s\n", args[0].c_str());
        std::exit(2);
    }
    return {now() - start, usage.ru_maxrss};
}

bool same_bytes(const std::string& a, const std::string& b) {
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (same) {
        const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
        const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
        same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0;
        if (na == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

double file_mb(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / 1e6 : 0;
}

struct series {
    std::vector<double> times;
    long peak_kib = 0;
    void add(run_stats s) {
        times.push_back(s.seconds);
        peak_kib = std::max(peak_kib, s.peak_kib);
    }
    double median() const {
        std::vector<double> t = times;
        std::sort(t.begin(), t.end());
        const std::size_t n = t.size();
        return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    }
};

// Runs each command of a group in turn, `runs` rounds over, so that a noisy
// neighbour slows all of them alike. In each round a command runs `repeats[c]`
// times: a fast program is sampled all through the time that a slow one
// takes, not just in a few short moments of it.
std::vector<series> measure(const std::vector<std::vector<std::string>>& commands,
                            const std::vector<const char*>& outputs, int runs,
                            const std::vector<int>& repeats = {}) {
    std::vector<series> result(commands.size());
    for (int i = 0; i < runs; ++i)
        for (std::size_t c = 0; c < commands.size(); ++c)
            for (int k = 0; k < (c < repeats.size() ? repeats[c] : 1); ++k)
                result[c].add(run(commands[c], outputs[c]));
    return result;
}

void row(const char* list, const char* to, const char* program, const series& s, double mb,
         const char* ratio) {
    std::printf("| %-9s | %-9s | %-9s | %8.3f | %7.0f | %6.2f | %s |\n", list, to, program,
                s.median(), mb / s.median(), static_cast<double>(s.peak_kib) / 1024, ratio);
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

}  // namespace

int main(int argc, char** argv) {
    std::string program = "yuvconv", baseline = "yuvconv_baseline", work = "bench-data";
    int runs = 7;
    long lines = 10'000'000, mixed_lines = 2'000'000, big_lines = 100'000'000;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--program") program = value();
        else if (a == "--baseline") baseline = value();
        else if (a == "--work") work = value();
        else if (a == "--runs") runs = std::atoi(value().c_str());
        else if (a == "--big-lines") big_lines = std::atol(value().c_str());
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr,
                         "usage: bench_runner [--program P] [--baseline B] [--work DIR] "
                         "[--runs N] [--big-lines N (0 to skip)] [--keep]\n");
            return 2;
        }
    }
    mkdir(work.c_str(), 0755);
    const std::string canonical = work + "/canonical.txt", mixed = work + "/mixed.txt",
                      big = work + "/big.txt", out_a = work + "/out-a", out_b = work + "/out-b";

    std::printf("making lists in %s ...\n", work.c_str());
    std::fflush(stdout);
    make_canonical(canonical, lines, 1);
    make_mixed(mixed, mixed_lines, 2);
    // Let the new files reach the disk now, not while the programs are timed.
    sync();

    for (const std::string& list : {canonical, mixed}) {
        run({program, list, out_a});
        run({baseline, list, out_b});
        if (!same_bytes(out_a, out_b)) {
            std::printf("OUTPUT DIFFERS from the baseline on %s\n", list.c_str());
            return 1;
        }
    }
    std::printf("outputs byte-identical to the baseline on both lists\n\n");

    const double canonical_mb = file_mb(canonical), mixed_mb = file_mb(mixed);
    const auto canon = measure({{program, canonical, "/dev/null"}, {baseline, canonical, "/dev/null"}},
                               {nullptr, nullptr}, runs, {9, 1});
    const auto mix = measure({{program, mixed, "/dev/null"}, {baseline, mixed, "/dev/null"}},
                             {nullptr, nullptr}, runs, {9, 1});
    const auto file = measure({{program, canonical, out_a}, {"/bin/cat", canonical}},
                              {nullptr, out_b.c_str()}, runs);
    const double canon_ratio = canon[1].median() / canon[0].median();
    const double mix_ratio = mix[1].median() / mix[0].median();
    const double file_ratio = file[0].median() / file[1].median();

    std::printf("medians of %d runs (yuvconv against the baseline: 9 runs of it in each of %d rounds);\n"
                "%ld canonical lines (%.0f MB), %ld mixed lines (%.0f MB)\n\n",
                runs, runs, lines, canonical_mb, mixed_lines, mixed_mb);
    std::printf("| list      | output    | program   | median s | MB/s    | peak MiB | ratio |\n");
    std::printf("|-----------|-----------|-----------|----------|---------|----------|-------|\n");
    char text[64];
    std::snprintf(text, sizeof text, "%.1fx faster", canon_ratio);
    row("canonical", "/dev/null", "yuvconv", canon[0], canonical_mb, text);
    row("canonical", "/dev/null", "baseline", canon[1], canonical_mb, "1");
    std::snprintf(text, sizeof text, "%.1fx faster", mix_ratio);
    row("mixed", "/dev/null", "yuvconv", mix[0], mixed_mb, text);
    row("mixed", "/dev/null", "baseline", mix[1], mixed_mb, "1");
    std::snprintf(text, sizeof text, "%.2fx cat's time", file_ratio);
    row("canonical", "file", "yuvconv", file[0], canonical_mb, text);
    row("canonical", "file", "cat", file[1], canonical_mb, "1");

    long peak = std::max({canon[0].peak_kib, mix[0].peak_kib, file[0].peak_kib});
    double linear_ratio = 0;
    if (big_lines > 0) {
        make_canonical(big, big_lines, 3);
        sync();
        const auto big_runs = measure({{program, big, "/dev/null"}, {program, canonical, "/dev/null"}},
                                      {nullptr, nullptr}, runs);
        const double per_line_big = big_runs[0].median() / static_cast<double>(big_lines);
        const double per_line = big_runs[1].median() / static_cast<double>(lines);
        linear_ratio = per_line_big / per_line;
        row("100M", "/dev/null", "yuvconv", big_runs[0], file_mb(big), "");
        peak = std::max(peak, big_runs[0].peak_kib);
        std::printf("\nper line: %.2f ns at %ld lines, %.2f ns at %ld lines (ratio %.3f)\n",
                    per_line * 1e9, lines, per_line_big * 1e9, big_lines, linear_ratio);
    }

    std::printf("\ntargets:\n");
    std::printf("  canonical to /dev/null >= 50x baseline: %.1fx  %s\n", canon_ratio,
                verdict(canon_ratio >= 50));
    std::printf("  mixed to /dev/null >= 20x baseline:     %.1fx  %s\n", mix_ratio,
                verdict(mix_ratio >= 20));
    std::printf("  canonical to a file <= 2x cat:          %.2fx  %s\n", file_ratio,
                verdict(file_ratio <= 2));
    std::printf("  peak resident memory <= 4 MiB:          %.2f MiB  %s\n",
                static_cast<double>(peak) / 1024, verdict(peak <= 4096));
    if (big_lines > 0)
        std::printf("  time per line, 100M vs 10M within 10%%:  %+.1f%%  %s\n",
                    (linear_ratio - 1) * 100, verdict(linear_ratio <= 1.10 && linear_ratio >= 0.90));

    if (!keep) {
        for (const std::string& f : {canonical, mixed, big, out_a, out_b}) unlink(f.c_str());
        rmdir(work.c_str());
    }
    return 0;
}
