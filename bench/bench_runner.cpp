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
    // A list that can't be opened ends the whole program with status 2, so the rest of the class
    // can take file_ as non-null.
    explicit file_sink(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
        if (!file_) {
            std::perror(path.c_str());
            std::exit(2);
        }
    }
    ~file_sink() {
        // The flush has to come before fclose, since buffer_ is this class's own and stdio knows
        // nothing of it. The result of fclose is checked as well, because stdio may still hold
        // bytes whose writing fails only then.
        flush();
        if (std::fclose(file_) != 0) {
            std::perror("close");
            std::exit(2);
        }
    }
    void put(char c) {
        buffer_.push_back(c);
        // Bytes go to stdio in blocks of 1 MiB (1 << 20), so the list makers can put one character
        // at a time without a library call for each. What is left below that size is written by
        // the destructor.
        if (buffer_.size() >= (1 << 20)) flush();
    }

private:
    void flush() {
        // A short write counts as a failure and ends the program, so a full disk can't leave a
        // truncated list to be measured. The empty case is skipped, as when the destructor runs
        // straight after a full block went out.
        if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            std::perror("write");
            std::exit(2);
        }
        // clear() keeps the vector's capacity, so the next block is filled without growing the
        // buffer again.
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
    // Any status but 0 ends the benchmark here, so the callers can use the figures without
    // checking them, and no series holds the time of a failed run.
    if (r.status != 0) {
        std::fprintf(stderr, "run failed: %s\n", args[0].c_str());
        std::exit(2);
    }
    return r;
}

// Compares two files block by block. A file that can't be opened counts as a difference, so a
// missing output can't pass for an equal one.
bool same_bytes(const std::string& a, const std::string& b) {
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (same) {
        const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
        const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
        // The lengths are compared first, so memcmp sees blocks of the same size. If one file is
        // the other plus one byte, a round comes where the counts differ, for example 0 and 1, and
        // that makes the result false before the break.
        same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0;
        if (na == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

// Size in megabytes of 1e6 bytes, not MiB, to go with the MB/s column. A file that can't be
// examined gives 0.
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
    // There is one series per command at the command's own index, even for one repeated 0 times.
    // Callers rely on those fixed positions.
    std::vector<series> result(commands.size());
    // The round is the outermost loop, so the samples of one command are spread over the whole
    // measurement. With 7 runs and repeats of {9, 1}, the first command gets 63 samples and the
    // second 7. A command beyond the end of repeats runs once a round; outputs needs an entry for
    // each command.
    for (int i = 0; i < runs; ++i)
        for (std::size_t c = 0; c < commands.size(); ++c)
            for (int k = 0; k < (c < repeats.size() ? repeats[c] : 1); ++k)
                result[c].add(run(commands[c], outputs[c]));
    return result;
}

// Prints one line of the results table. Throughput is the list's size over the median time, so 150
// MB in 0.05 s shows as 3000 MB/s; memory is turned from KiB into MiB. The caller words the ratio,
// because its meaning differs from row to row.
void row(const char* list, const char* to, const char* program, const series& s, double mb,
         const char* ratio) {
    std::printf("| %-9s | %-9s | %-11s | %8.3f | %7.0f | %6.2f | %s |\n", list, to, program,
                s.median(), mb / s.median(), static_cast<double>(s.peak_kib) / 1024, ratio);
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }


// ---- In-memory figures from converter_bench ------------------------------

// Bytes a second of each benchmark of each program, one run of every
// benchmark a round (its order shuffled), the programs in turn in each round,
// so that a passing load falls on all of them alike.
using figures = std::vector<std::pair<std::string, std::vector<double>>>;

// Runs one benchmark program once and appends each benchmark's speed to its entry in into, so
// repeated calls build up one sample per round. If the pipe can't be opened, the round adds
// nothing.
void add_round(const std::string& bench, figures& into) {
    // popen passes on only standard output, which carries the CSV; what the program writes to
    // standard error is dropped so that it doesn't break up the printed tables.
    const std::string command = bench +
                                " --benchmark_min_time=0.1 --benchmark_enable_random_interleaving=true"
                                " --benchmark_format=csv 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        // name,iterations,real_time,cpu_time,time_unit,bytes_per_second,...
        std::string text = line;
        std::vector<std::string> cells;
        std::size_t start = 0;
        // A cell is stored only when a comma follows it, so the text after the last comma is left
        // out. The speed in cells[5] therefore needs at least six commas in the line.
        for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
            cells.push_back(text.substr(start, comma - start));
        // Skips the column header and lines too short to have a speed column.
        if (cells.size() < 6 || cells[0] == "name") continue;
        std::string name = cells[0];
        // The CSV puts names in quotes; without them a name can equal the list_path form that main
        // looks up.
        name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
        auto it = std::find_if(into.begin(), into.end(), [&](const auto& f) { return f.first == name; });
        // A name seen for the first time gets an empty entry at the end, and it then points at
        // that entry, so the next line works for old and new names alike.
        if (it == into.end()) it = into.insert(into.end(), {name, {}});
        it->second.push_back(std::atof(cells[5].c_str()) / 1e6);
    }
    pclose(pipe);
}

// A benchmark's runs in MB/s, sorted, or none.
std::vector<double> runs_of(const figures& f, const std::string& name) {
    for (const auto& [n, v] : f)
        if (n == name) {
            // Sorts a copy, which leaves the stored figures in round order. The callers take
            // front() and back() of the result as minimum and maximum and hand it to median_of.
            std::vector<double> sorted = v;
            std::sort(sorted.begin(), sorted.end());
            return sorted;
        }
    return {};
}

// Expects its input sorted already, as runs_of returns it. An even count takes the mean of the
// middle two: {1, 2, 4, 8} gives (2 + 4) / 2 = 3. No runs give 0, which main's ratio lambda uses
// to detect a missing benchmark.
double median_of(const std::vector<double>& sorted) {
    if (sorted.empty()) return 0;
    const std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

struct bench_list {
    // Also the first half of the in-memory benchmark names, as in canonical_best, so renaming a
    // list here loses its match with converter_bench's output.
    const char* name;
    std::string path;
    // Stays 0 until the list has been written and its size read.
    double mb;
    double target;  // times the baseline's speed, to /dev/null
};

void spread(const char* label, const series& s) {
    // Sorts a copy so that front() and back() are the extremes. The series must hold at least one
    // time, so main calls this for the reference only when there is one.
    std::vector<double> t = s.times;
    std::sort(t.begin(), t.end());
    std::printf("  %-28s %3zu runs: min %.4f  median %.4f  max %.4f s\n", label, t.size(), t.front(),
                s.median(), t.back());
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = "yuvconv", baseline = "yuvconv_baseline", work = "bench-data", bench;
    std::string reference, reference_bench, reference_name = "reference";
    int runs = 7;
    long lines = 10'000'000, other_lines = 5'000'000, mixed_lines = 2'000'000,
         big_lines = 100'000'000;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop doesn't read the value as an
        // option. An option at the very end gets an empty string, which atoi and atol turn into 0.
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--program") program = value();
        else if (a == "--baseline") baseline = value();
        else if (a == "--converter-bench") bench = value();
        else if (a == "--reference-program") reference = value();
        else if (a == "--reference-converter-bench") reference_bench = value();
        else if (a == "--reference-name") reference_name = value();
        else if (a == "--work") work = value();
        else if (a == "--runs") runs = std::atoi(value().c_str());
        else if (a == "--big-lines") big_lines = std::atol(value().c_str());
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr,
                         "usage: bench_runner [--program P] [--baseline B] [--converter-bench C] "
                         "[--reference-program P] [--reference-converter-bench C] [--reference-name NAME] "
                         "[--work DIR] [--runs N] [--big-lines N (0 to skip)] [--keep]\n");
            return 2;
        }
    }
    // Decides whether the reference gets runs and table rows. The in-memory comparison doesn't
    // depend on it, but on the two converter benchmark paths.
    const bool with_reference = !reference.empty();
    // The result is not looked at, since the directory may well exist already. If it could not be
    // made, opening the first list fails and ends the program.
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
        // The sinks live in a block of their own: their destructors write out the last part of
        // each list, which must happen before the sync and before the sizes are read. The indexes
        // follow the order of lists, where the canonical list has to stay first.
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

    // The baseline's output is the standard for each list and stays in out_b while the program,
    // and the reference if given, each write out_a in turn. This comes before any timing, so
    // speeds are reported only for programs that agree on these lists.
    for (const bench_list& l : lists) {
        run({baseline, l.path, out_b});
        for (const std::string& p : {program, reference}) {
            if (p.empty()) continue;
            run({p, l.path, out_a});
            if (!same_bytes(out_a, out_b)) {
                std::printf("OUTPUT DIFFERS from the baseline on %s: %s\n", l.path.c_str(), p.c_str());
                // Returns before the clean-up at the end, so the list and both outputs stay in the
                // work directory to be looked at.
                return 1;
            }
        }
    }
    std::printf("outputs byte-identical to the baseline on every list\n\n");

    // Each list: yuvconv (and the reference) nine times to the baseline's
    // once in each round; the canonical list also read by cat to /dev/null,
    // nine times a round. Series: 0 yuvconv, 1 baseline, 2 reference, 3 cat.
    std::vector<std::vector<series>> to_null;
    for (const bench_list& l : lists) {
        std::vector<std::vector<std::string>> commands = {{program, l.path, "/dev/null"},
                                                          {baseline, l.path, "/dev/null"}};
        std::vector<const char*> outputs = {nullptr, nullptr};
        std::vector<int> repeats = {9, 1};
        // Without a reference this slot is filled by yuvconv with 0 repeats. It never runs, but it
        // keeps cat at index 3.
        commands.push_back({with_reference ? reference : program, l.path, "/dev/null"});
        outputs.push_back(nullptr);
        repeats.push_back(with_reference ? 9 : 0);
        // Comparing addresses works because l is a reference into lists. Only to_null[0] therefore
        // has a fourth series, and index 3 must not be used for the other lists.
        if (&l == &lists[0]) {
            commands.push_back({"/bin/cat", l.path});
            outputs.push_back("/dev/null");
            repeats.push_back(9);
        }
        to_null.push_back(measure(commands, outputs, runs, repeats));
    }
    const std::string& canonical = lists[0].path;
    // The order differs from to_null: 0 is yuvconv, 1 is cat and 2 the reference. The converters
    // write out_a themselves, while cat's standard output is sent to out_b.
    const auto file = measure({{program, canonical, out_a}, {"/bin/cat", canonical},
                               {with_reference ? reference : program, canonical, out_a}},
                              {nullptr, out_b.c_str(), nullptr}, runs, {3, 3, with_reference ? 3 : 0});

    std::printf("medians of %d rounds (in each: yuvconv, the reference and cat 9 runs, the baseline 1; to a file "
                "3 runs each)\n",
                runs);
    for (const bench_list& l : lists) std::printf("  %-9s %8.0f MB\n", l.name, l.mb);
    const std::string ref_label = "ref " + reference_name;
    std::printf("\n| list      | output    | program     | median s | MB/s    | peak MiB | ratio |\n");
    std::printf("|-----------|-----------|-------------|----------|---------|----------|-------|\n");
    char text[96];
    std::vector<double> ratios, ref_ratios;
    long peak = 0;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const auto& s = to_null[i];
        // Baseline time over yuvconv time, so larger is better: 2 s against 0.02 s gives 100. The
        // ratios to cat further down are the other way round, yuvconv's time over cat's, and there
        // smaller is better.
        const double ratio = s[1].median() / s[0].median();
        ratios.push_back(ratio);
        std::snprintf(text, sizeof text, "%.1fx faster", ratio);
        row(lists[i].name, "/dev/null", "yuvconv", s[0], lists[i].mb, text);
        if (with_reference) {
            ref_ratios.push_back(s[1].median() / s[2].median());
            std::snprintf(text, sizeof text, "%.1fx faster", ref_ratios.back());
            row(lists[i].name, "/dev/null", ref_label.c_str(), s[2], lists[i].mb, text);
        }
        row(lists[i].name, "/dev/null", "baseline", s[1], lists[i].mb, "1");
        if (i == 0) {
            std::snprintf(text, sizeof text, "yuvconv %.2fx cat's time", s[0].median() / s[3].median());
            row(lists[i].name, "/dev/null", "cat", s[3], lists[i].mb, text);
        }
        // Only yuvconv's own series go into peak, here and below, since the memory target is for
        // yuvconv and not for the programs beside it.
        peak = std::max(peak, s[0].peak_kib);
    }
    const double cat_null_ratio = to_null[0][0].median() / to_null[0][3].median();
    const double file_ratio = file[0].median() / file[1].median();
    std::snprintf(text, sizeof text, "%.2fx cat's time", file_ratio);
    row("canonical", "file", "yuvconv", file[0], lists[0].mb, text);
    if (with_reference) {
        std::snprintf(text, sizeof text, "%.2fx cat's time", file[2].median() / file[1].median());
        row("canonical", "file", ref_label.c_str(), file[2], lists[0].mb, text);
    }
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
        // Dividing by the line counts makes the two sizes comparable: 0.5 s for 100 million lines
        // and 0.05 s for 10 million are both 5 ns a line, a ratio of 1.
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
        if (with_reference) {
            std::snprintf(text, sizeof text, "%s %s", lists[i].name, ref_label.c_str());
            spread(text, to_null[i][2]);
        }
        std::snprintf(text, sizeof text, "%s baseline", lists[i].name);
        spread(text, to_null[i][1]);
    }
    spread("canonical cat to /dev/null", to_null[0][3]);
    spread("canonical yuvconv to a file", file[0]);
    if (with_reference) spread(("canonical " + ref_label + " to a file").c_str(), file[2]);
    spread("canonical cat to a file", file[1]);

    // In memory: the two converter benchmarks in turn, round after round.
    figures ours, theirs;
    // An odd number, 15 for the default 7 runs, so the median of a full set of rounds is a
    // measured value and not the mean of two.
    const int memory_rounds = 2 * runs + 1;
    if (!bench.empty())
        for (int i = 0; i < memory_rounds; ++i) {
            add_round(bench, ours);
            if (!reference_bench.empty()) add_round(reference_bench, theirs);
        }

    std::printf("\ntargets:\n");
    // The verdict uses the unrounded ratio, so 99.96 is printed as 100.0x and still reported as
    // NOT MET.
    std::printf("  canonical to /dev/null >= 100x baseline:     %6.1fx  %s\n", ratios[0],
                verdict(ratios[0] >= 100));
    std::printf("  canonical to /dev/null <= 2.2x cat's time:   %6.2fx  %s\n", cat_null_ratio,
                verdict(cat_null_ratio <= 2.2));
    for (std::size_t i = 1; i < lists.size(); ++i)
        std::printf("  %-9s to /dev/null >= 30x baseline:      %6.1fx  %s\n", lists[i].name,
                    ratios[i], verdict(ratios[i] >= lists[i].target));
    std::printf("  canonical to a file <= 1.3x cat's time:      %6.2fx  %s\n", file_ratio,
                verdict(file_ratio <= 1.3));
    // The peak is kept in KiB, so the limit of 4 MiB is 4096 here.
    std::printf("  peak resident memory <= 4 MiB:               %6.2f MiB  %s\n",
                static_cast<double>(peak) / 1024, verdict(peak <= 4096));
    // Without the big list linear_ratio is still 0 and means nothing, so the line is left out. The
    // limit holds both ways: a ratio of 1.03 prints as +3.0% and is met, while 0.85 is not.
    if (big_lines > 0)
        std::printf("  time per line, 100M vs 10M within 10%%:       %+6.1f%%  %s\n",
                    (linear_ratio - 1) * 100, verdict(linear_ratio <= 1.10 && linear_ratio >= 0.90));
    if (with_reference) {
        std::printf("\nwhole program against %s, the same rounds (medians, s; x the baseline):\n",
                    reference_name.c_str());
        std::printf("    %-9s %9s %9s %9s %9s %9s\n", "list", "ref s", "new s", "ref x", "new x", "new/ref");
        // In the last column the baseline's time cancels out, leaving the reference's time over
        // yuvconv's. With a baseline of 3 s, 0.06 s is 50x and 0.05 s is 60x, which gives 1.20;
        // above 1 yuvconv is the faster.
        for (std::size_t i = 0; i < lists.size(); ++i)
            std::printf("    %-9s %9.4f %9.4f %8.1fx %8.1fx %8.2fx\n", lists[i].name, to_null[i][2].median(),
                        to_null[i][0].median(), ref_ratios[i], ratios[i], ratios[i] / ref_ratios[i]);
    }
    if (!ours.empty()) {
        std::printf("\nin memory (converter_bench, %d rounds, each benchmark once a round, the programs in turn), "
                    "MB/s: median [min, max]\n",
                    memory_rounds);
        const char* const paths[] = {"best", "avx2", "ssse3", "portable", "exact", "earlier_exact"};
        std::printf("    %-24s %24s %24s %8s\n", "list and path", ("ref " + reference_name).c_str(), "new",
                    "new/ref");
        for (const bench_list& l : lists)
            for (const char* path : paths) {
                const std::string name = std::string(l.name) + "_" + path;
                const std::vector<double> n = runs_of(ours, name), r = runs_of(theirs, name);
                // A pair of list and path that this build's benchmark did not report gets no row.
                // One missing only from the reference shows a dash and no ratio.
                if (n.empty()) continue;
                const auto cell = [&](const std::vector<double>& v) {
                    char c[40];
                    if (v.empty()) std::snprintf(c, sizeof c, "-");
                    else std::snprintf(c, sizeof c, "%6.0f [%5.0f, %5.0f]", median_of(v), v.front(), v.back());
                    return std::string(c);
                };
                std::printf("    %-24s %24s %24s", name.c_str(), cell(r).c_str(), cell(n).c_str());
                if (!r.empty()) std::printf(" %7.2fx", median_of(n) / median_of(r));
                std::printf("\n");
            }
        if (!theirs.empty()) {
            std::printf("\n");
            for (const bench_list& l : lists) {
                const std::string n = l.name;
                const auto ratio = [&](const char* path) {
                    // A missing or zero reference figure makes the ratio 0 instead of dividing by
                    // zero, and the verdict then reads NOT MET.
                    const double r = median_of(runs_of(theirs, n + "_" + path));
                    return r > 0 ? median_of(runs_of(ours, n + "_" + path)) / r : 0;
                };
                std::printf("  %-9s best path >= 0.9x the reference's:      %5.2fx  %s\n", l.name, ratio("best"),
                            verdict(ratio("best") >= 0.9));
                std::printf("  %-9s portable path >= 0.9x the reference's:  %5.2fx  %s\n", l.name, ratio("portable"),
                            verdict(ratio("portable") >= 0.9));
                // The exact path is compared on the canonical list alone, and it has to reach the
                // reference's full speed, not 0.9 of it.
                if (&l == &lists[0])
                    std::printf("  %-9s exact path >= the reference's:          %5.2fx  %s\n", l.name, ratio("exact"),
                                verdict(ratio("exact") >= 1.0));
            }
        }
    }

    if (!keep) {
        for (const bench_list& l : lists) unlink(l.path.c_str());
        for (const std::string& f : {big, out_a, out_b}) unlink(f.c_str());
        // rmdir removes only an empty directory, so a work directory that holds other files is
        // left in place.
        rmdir(work.c_str());
    }
    // Missed targets are only printed. Status 0 means that the runs succeeded and the outputs
    // agreed; a difference gives 1, and a failed run or a wrong option gives 2.
    return 0;
}
