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

#include "lists.h"
#include "timed_run.h"

namespace {

using namespace yuvconv::bench;

// ---- Input lists ----------------------------------------------------------

class file_sink {
public:
    explicit file_sink(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
        if (!file_) {
            std::perror(path.c_str());
            std::exit(2);
        }
    }
    ~file_sink() {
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

// ---- Running programs -----------------------------------------------------

using yuvconv::bench::run_stats;

// Runs argv with standard output sent to stdout_path (if given) and returns
// the wall time and peak resident memory; exits on a failed run.
run_stats run(const std::vector<std::string>& args, const char* stdout_path = nullptr) {
    const run_stats r = yuvconv::bench::timed_run(args, stdout_path);
    if (r.status != 0) {
        std::fprintf(stderr, "run failed: %s\n", args[0].c_str());
        std::exit(2);
    }
    return r;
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

using yuvconv::bench::series;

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


// ---- In-memory figures from converter_bench ------------------------------

// Repetitions of each in-memory benchmark for `runs` rounds: short ones,
// many, interleaved at random with those of the other benchmarks, so that a
// passing load falls on all the paths alike rather than on the one that
// happens to run then, as with each benchmark's repetitions in a row.
int converter_repetitions(int runs) { return 2 * runs + 1; }

// The median bytes a second of each benchmark, from its CSV report.
std::vector<std::pair<std::string, double>> converter_figures(const std::string& bench, int runs) {
    std::vector<std::pair<std::string, double>> figures;
    const std::string command = bench + " --benchmark_repetitions=" + std::to_string(converter_repetitions(runs)) +
                                " --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true"
                                " --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return figures;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        // name,iterations,real_time,cpu_time,time_unit,bytes_per_second,...
        std::string text = line;
        if (text.find("_median\"") == std::string::npos) continue;
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
            cells.push_back(text.substr(start, comma - start));
        if (cells.size() < 6) continue;
        std::string name = cells[0];
        name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
        name.erase(name.size() - std::string("_median").size());
        figures.emplace_back(name, std::atof(cells[5].c_str()));
    }
    pclose(pipe);
    return figures;
}

double figure(const std::vector<std::pair<std::string, double>>& figures, const std::string& name) {
    for (const auto& [n, v] : figures)
        if (n == name) return v;
    return 0;
}

struct bench_list {
    const char* name;
    std::string path;
    double mb;
    double target;  // times the baseline's speed, to /dev/null
};

void spread(const char* label, const series& s) {
    std::vector<double> t = s.times;
    std::sort(t.begin(), t.end());
    std::printf("  %-28s %3zu runs: min %.4f  median %.4f  max %.4f s\n", label, t.size(), t.front(),
                s.median(), t.back());
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = "yuvconv", baseline = "yuvconv_baseline", work = "bench-data", bench;
    int runs = 7;
    long lines = 10'000'000, other_lines = 5'000'000, mixed_lines = 2'000'000,
         big_lines = 100'000'000;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--program") program = value();
        else if (a == "--baseline") baseline = value();
        else if (a == "--converter-bench") bench = value();
        else if (a == "--work") work = value();
        else if (a == "--runs") runs = std::atoi(value().c_str());
        else if (a == "--big-lines") big_lines = std::atol(value().c_str());
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr,
                         "usage: bench_runner [--program P] [--baseline B] [--converter-bench C] "
                         "[--work DIR] [--runs N] [--big-lines N (0 to skip)] [--keep]\n");
            return 2;
        }
    }
    mkdir(work.c_str(), 0755);
    const std::string big = work + "/big.txt", out_a = work + "/out-a", out_b = work + "/out-b";
    std::vector<bench_list> lists = {
        {"canonical", work + "/canonical.txt", 0, 100},
        {"crlf", work + "/crlf.txt", 0, 30},
        {"prefixed", work + "/prefixed.txt", 0, 30},
        {"mixed", work + "/mixed.txt", 0, 30},
        {"irregular", work + "/irregular.txt", 0, 30},
    };

    std::printf("making lists in %s ...\n", work.c_str());
    std::fflush(stdout);
    {
        file_sink canonical(lists[0].path), crlf(lists[1].path), prefixed(lists[2].path),
            mixed(lists[3].path), irregular(lists[4].path);
        make_canonical(canonical, lines, 1);
        make_canonical(crlf, other_lines, 4, "\r\n");
        make_prefixed(prefixed, other_lines, 5);
        make_mixed(mixed, mixed_lines, 2);
        make_irregular(irregular, other_lines, 6);
    }
    // Let the new files reach the disk now, not while the programs are timed.
    sync();
    for (bench_list& l : lists) l.mb = file_mb(l.path);

    for (const bench_list& l : lists) {
        run({program, l.path, out_a});
        run({baseline, l.path, out_b});
        if (!same_bytes(out_a, out_b)) {
            std::printf("OUTPUT DIFFERS from the baseline on %s\n", l.path.c_str());
            return 1;
        }
    }
    std::printf("outputs byte-identical to the baseline on every list\n\n");

    // Each list: yuvconv nine times to the baseline's once in each round; the
    // canonical list also read by cat to /dev/null, nine times a round.
    std::vector<std::vector<series>> to_null;
    for (const bench_list& l : lists) {
        if (&l == &lists[0])
            to_null.push_back(measure({{program, l.path, "/dev/null"}, {baseline, l.path, "/dev/null"},
                                       {"/bin/cat", l.path}},
                                      {nullptr, nullptr, "/dev/null"}, runs, {9, 1, 9}));
        else
            to_null.push_back(measure({{program, l.path, "/dev/null"}, {baseline, l.path, "/dev/null"}},
                                      {nullptr, nullptr}, runs, {9, 1}));
    }
    const std::string& canonical = lists[0].path;
    const auto file = measure({{program, canonical, out_a}, {"/bin/cat", canonical}},
                              {nullptr, out_b.c_str()}, runs, {3, 3});

    std::printf("medians of %d rounds (in each: yuvconv and cat 9 runs, the baseline 1; to a file "
                "3 runs each)\n",
                runs);
    for (const bench_list& l : lists) std::printf("  %-9s %8.0f MB\n", l.name, l.mb);
    std::printf("\n| list      | output    | program   | median s | MB/s    | peak MiB | ratio |\n");
    std::printf("|-----------|-----------|-----------|----------|---------|----------|-------|\n");
    char text[64];
    std::vector<double> ratios;
    long peak = 0;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const auto& s = to_null[i];
        const double ratio = s[1].median() / s[0].median();
        ratios.push_back(ratio);
        std::snprintf(text, sizeof text, "%.1fx faster", ratio);
        row(lists[i].name, "/dev/null", "yuvconv", s[0], lists[i].mb, text);
        row(lists[i].name, "/dev/null", "baseline", s[1], lists[i].mb, "1");
        if (i == 0) {
            std::snprintf(text, sizeof text, "yuvconv %.2fx cat's time", s[0].median() / s[2].median());
            row(lists[i].name, "/dev/null", "cat", s[2], lists[i].mb, text);
        }
        peak = std::max(peak, s[0].peak_kib);
    }
    const double cat_null_ratio = to_null[0][0].median() / to_null[0][2].median();
    const double file_ratio = file[0].median() / file[1].median();
    std::snprintf(text, sizeof text, "%.2fx cat's time", file_ratio);
    row("canonical", "file", "yuvconv", file[0], lists[0].mb, text);
    row("canonical", "file", "cat", file[1], lists[0].mb, "1");
    peak = std::max(peak, file[0].peak_kib);

    double linear_ratio = 0;
    if (big_lines > 0) {
        {
            file_sink big_list(big);
            make_canonical(big_list, big_lines, 3);
        }
        sync();
        // The 10M list nine times a round, as cat above: sampled all through
        // the time that the 100M one takes, not in one short moment of it.
        const auto big_runs = measure({{program, big, "/dev/null"}, {program, canonical, "/dev/null"}},
                                      {nullptr, nullptr}, runs, {1, 9});
        const double per_line_big = big_runs[0].median() / static_cast<double>(big_lines);
        const double per_line = big_runs[1].median() / static_cast<double>(lines);
        linear_ratio = per_line_big / per_line;
        row("100M", "/dev/null", "yuvconv", big_runs[0], file_mb(big), "");
        peak = std::max(peak, big_runs[0].peak_kib);
        std::printf("\nper line: %.2f ns at %ld lines, %.2f ns at %ld lines (ratio %.3f)\n",
                    per_line * 1e9, lines, per_line_big * 1e9, big_lines, linear_ratio);
        spread("100M yuvconv", big_runs[0]);
        spread("10M yuvconv, the same rounds", big_runs[1]);
    }

    std::printf("\nspread of the runs:\n");
    for (std::size_t i = 0; i < lists.size(); ++i) {
        std::snprintf(text, sizeof text, "%s yuvconv", lists[i].name);
        spread(text, to_null[i][0]);
        std::snprintf(text, sizeof text, "%s baseline", lists[i].name);
        spread(text, to_null[i][1]);
    }
    spread("canonical cat to /dev/null", to_null[0][2]);
    spread("canonical yuvconv to a file", file[0]);
    spread("canonical cat to a file", file[1]);

    std::vector<std::pair<std::string, double>> figures;
    if (!bench.empty()) figures = converter_figures(bench, runs);

    std::printf("\ntargets:\n");
    std::printf("  canonical to /dev/null >= 100x baseline:     %6.1fx  %s\n", ratios[0],
                verdict(ratios[0] >= 100));
    std::printf("  canonical to /dev/null <= 2.2x cat's time:   %6.2fx  %s\n", cat_null_ratio,
                verdict(cat_null_ratio <= 2.2));
    for (std::size_t i = 1; i < lists.size(); ++i)
        std::printf("  %-9s to /dev/null >= 30x baseline:      %6.1fx  %s\n", lists[i].name,
                    ratios[i], verdict(ratios[i] >= lists[i].target));
    std::printf("  canonical to a file <= 1.3x cat's time:      %6.2fx  %s\n", file_ratio,
                verdict(file_ratio <= 1.3));
    std::printf("  peak resident memory <= 4 MiB:               %6.2f MiB  %s\n",
                static_cast<double>(peak) / 1024, verdict(peak <= 4096));
    if (big_lines > 0)
        std::printf("  time per line, 100M vs 10M within 10%%:       %+6.1f%%  %s\n",
                    (linear_ratio - 1) * 100, verdict(linear_ratio <= 1.10 && linear_ratio >= 0.90));
    if (!figures.empty()) {
        std::printf("  in memory (converter_bench, medians of %d repetitions interleaved at random), MB/s:\n",
                    converter_repetitions(runs));
        std::printf("    %-9s %9s %9s %9s %9s %9s\n", "list", "earlier", "exact", "portable", "best",
                    "exact/earlier");
        for (const bench_list& l : lists) {
            const std::string n = l.name;
            const double earlier = figure(figures, n + "_earlier_exact"), exact = figure(figures, n + "_exact"),
                         portable = figure(figures, n + "_portable"), best = figure(figures, n + "_best");
            std::printf("    %-9s %9.0f %9.0f %9.0f %9.0f %8.2fx\n", l.name, earlier / 1e6, exact / 1e6,
                        portable / 1e6, best / 1e6, earlier > 0 ? exact / earlier : 0);
        }
        for (const bench_list& l : lists) {
            const std::string n = l.name;
            const double earlier = figure(figures, n + "_earlier_exact"), exact = figure(figures, n + "_exact"),
                         portable = figure(figures, n + "_portable");
            std::printf("  %-9s exact scanner >= 3x the earlier one:  %5.2fx  %s\n", l.name,
                        earlier > 0 ? exact / earlier : 0, verdict(earlier > 0 && exact >= 3 * earlier));
            std::printf("  %-9s portable path not slower than exact:  %5.2fx  %s\n", l.name,
                        exact > 0 ? portable / exact : 0, verdict(portable >= exact));
        }
    }

    if (!keep) {
        for (const bench_list& l : lists) unlink(l.path.c_str());
        for (const std::string& f : {big, out_a, out_b}) unlink(f.c_str());
        rmdir(work.c_str());
    }
    return 0;
}
