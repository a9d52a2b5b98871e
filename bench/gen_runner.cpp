// Benchmark of yuvconv-gen: writing the exhaustive list against cat copying
// the same 184 MB, and the coverage report of a list against yuvconv
// converting the same list.
//
// Writes the exhaustive list once and checks its size; makes a random list of
// as many lines and a list of every spelling mixed; then runs each pair of
// programs alternately, and prints the medians, their spread, the ratio and
// the peak resident memory.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lists.h"
#include "timed_run.h"

namespace {

using yuvconv::bench::run_stats;
using yuvconv::bench::series;

// Does not return, and callers rely on that: file_size would otherwise read a stat structure that
// was never filled.
void fail(const std::string& what) {
    std::fprintf(stderr, "gen_runner: %s\n", what.c_str());
    std::exit(2);
}

// A program that fails ends the whole benchmark, so its time never enters a series. Status is 127
// when the program could not be started and -1 when a signal ended it.
run_stats run(const std::vector<std::string>& args, const char* stdout_path = "/dev/null") {
    const run_stats r = yuvconv::bench::timed_run(args, stdout_path);
    if (r.status != 0) fail("run of " + args[0] + " " + (args.size() > 1 ? args[1] : ""));
    return r;
}

long long file_size(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) fail("no " + path);
    return st.st_size;
}

void row(const char* list, const char* program, const series& s, double ratio) {
    std::printf("| %-22s | %-28s | %8.4f | %.4f-%.4f | %8.2f | %5.2fx |\n", list, program, s.median(), s.low(),
                s.high(), static_cast<double>(s.peak_kib) / 1024, ratio);
}

}  // namespace

int main(int argc, char** argv) {
    // timed_run hands these names to execv, which does not search PATH, so a name without a slash
    // means a file in the current directory.
    std::string gen = "yuvconv-gen", program = "yuvconv", work = "bench-data";
    int runs = 11;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves the loop's own i on to the option's value, so that the value is not then read as
        // an option itself.
        const auto value = [&] {
            if (i + 1 >= argc) fail("missing value for " + a);
            return std::string(argv[++i]);
        };
        if (a == "--gen") gen = value();
        else if (a == "--program") program = value();
        else if (a == "--work") work = value();
        else if (a == "--runs") runs = std::atoi(value().c_str());
        else fail("unknown option " + a + " (--gen P --program P --work DIR --runs N)");
    }
    // atoi gives 0 for text that is no number, so "--runs abc" stops here too. The median, low and
    // high of a series need at least one run.
    if (runs < 1) fail("--runs must be at least 1");
    ::mkdir(work.c_str(), 0755);

    const std::string exhaustive = work + "/gen-exhaustive.txt", copy = work + "/gen-copy.txt",
                      written = work + "/gen-written.txt", random = work + "/gen-random.txt",
                      mixed = work + "/gen-mixed.txt", converted = work + "/gen-converted.txt";
    run({gen, "exhaustive", "-o", exhaustive});
    const long long size = file_size(exhaustive);
    // 11 bytes is a line such as "1_80_80_80" with its newline; the sum is 184549461 bytes. A
    // wrong size stops the benchmark before anything is compared.
    if (size != 85 + 11LL * (1 << 24)) fail("the exhaustive list is " + std::to_string(size) + " bytes");
    run({gen, "random", "-n", "16777216", "-o", random});
    {
        std::FILE* f = std::fopen(mixed.c_str(), "wb");
        if (!f) fail("cannot write " + mixed);
        struct file_sink {
            std::FILE* f;
            void put(char c) { std::fputc(c, f); }
        } sink{f};
        yuvconv::bench::make_mixed(sink, 10'000'000, 2);
        // Closing writes out what stdio still buffers, so it must come before the programs read
        // the list.
        if (std::fclose(f) != 0) fail("cannot write " + mixed);
    }

    std::printf("medians of %d alternating runs; wall time in seconds\n\n", runs);
    std::printf("| list                   | program                      | median s | spread s      | peak MiB | ratio  |\n");
    std::printf("|------------------------|------------------------------|----------|---------------|----------|--------|\n");

    // Writing the exhaustive list, against cat copying it.
    series cat, write;
    // Alternating the two programs spreads a slow change in the machine's speed over both series
    // instead of charging it to one.
    for (int i = 0; i < runs; ++i) {
        // cat's copy goes through standard output, which timed_run opens and truncates inside the
        // timed span; yuvconv-gen is given its file by name.
        cat.add(run({"/bin/cat", exhaustive}, copy.c_str()));
        write.add(run({gen, "exhaustive", "-o", written}));
    }
    // A ratio of two medians, not a median of ratios by pair: 0.30 s against 0.20 s gives 1.50.
    const double write_ratio = write.median() / cat.median();
    row("exhaustive, 184 MB", "cat (copy to a file)", cat, 1);
    row("exhaustive, 184 MB", "yuvconv-gen exhaustive -o", write, write_ratio);

    // The coverage report, against yuvconv converting the list to a file
    // and to /dev/null.
    struct list_case {
        const char* name;
        std::string path;
    };
    // Ratios are positive, so the first list replaces the zeros. The peak starts from the
    // exhaustive writing, so that the last target covers both uses of yuvconv-gen.
    double worst_file = 0, worst_null = 0;
    long worst_peak = write.peak_kib;
    for (const list_case& c : {list_case{"exhaustive, canonical", exhaustive}, list_case{"random, canonical", random},
                               list_case{"mixed spellings, 10 M", mixed}}) {
        series to_file, to_null, cover;
        for (int i = 0; i < runs; ++i) {
            to_file.add(run({program, c.path, converted}));
            to_null.add(run({program, c.path, "/dev/null"}));
            cover.add(run({gen, "--cover", c.path}));
        }
        row(c.name, "yuvconv LIST FILE", to_file, 1);
        // The list's three measured rows share one base, the conversion to a file; the row after
        // them gives only --cover's ratio to the /dev/null run.
        row(c.name, "yuvconv LIST /dev/null", to_null, to_null.median() / to_file.median());
        row(c.name, "yuvconv-gen --cover LIST", cover, cover.median() / to_file.median());
        std::printf("| %-22s | %-28s |          |               |          | %5.2fx |\n", c.name,
                    "--cover against /dev/null", cover.median() / to_null.median());
        // The targets are judged on the worst list, so one slow list is enough to miss them.
        worst_file = std::max(worst_file, cover.median() / to_file.median());
        worst_null = std::max(worst_null, cover.median() / to_null.median());
        worst_peak = std::max(worst_peak, cover.peak_kib);
    }
    // Each verdict uses the unrounded value: a ratio of 2.004 prints as 2.00x and still reads NOT
    // MET.
    std::printf("\ntargets:\n");
    std::printf("  exhaustive to a file <= 2x cat's copy:          %.2fx  %s\n", write_ratio,
                write_ratio <= 2 ? "met" : "NOT MET");
    std::printf("  --cover <= 2x yuvconv converting to a file:     %.2fx  %s\n", worst_file,
                worst_file <= 2 ? "met" : "NOT MET");
    std::printf("  --cover <= 2x yuvconv converting to /dev/null:  %.2fx  %s\n", worst_null,
                worst_null <= 2 ? "met" : "NOT MET");
    // worst_peak is in KiB, hence 4 * 1024 for the limit: 3584 prints as 3.50 MiB and is met. The
    // peaks of cat and yuvconv do not count.
    std::printf("  peak resident of yuvconv-gen <= 4 MiB:          %.2f MiB  %s\n",
                static_cast<double>(worst_peak) / 1024, worst_peak <= 4 * 1024 ? "met" : "NOT MET");
    // A missed target shows only in the text; the exit status is 2 when a step fails and 0
    // otherwise.
    return 0;
}
