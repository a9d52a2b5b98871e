// Benchmark of yuvconv-check against yuvconv: how much longer checking a
// list's results takes than converting the list.
//
// Makes deterministic lists of two million lines (the canonical spelling,
// and every spelling mixed), and their results as yuvconv writes them and as
// $writememh does; makes sure that every pair matches; then runs yuvconv
// (list to /dev/null) and yuvconv-check (list against results, report to
// /dev/null) alternately on one processor, and prints the medians, their
// spread, the ratio and the peak resident memory. Then results with one entry in a hundred wrong,
// checked with everything on (every mismatch listed with its entry, the
// statistics, the cause search, the shift search, the $readmemh reading and
// its warnings, a tolerance of 1 on V that takes some of the wrong entries,
// the JUnit and JSON reports). A last case, results that are
// all indented, shows the reading of one entry at a time.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lists.h"
#include "timed_run.h"

namespace {

void fail(const std::string& what) {
    std::fprintf(stderr, "check_runner: %s\n", what.c_str());
    std::exit(2);
}

void write_text(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fflush(f) != 0 ||
        fsync(fileno(f)) != 0 || std::fclose(f) != 0)
        fail("cannot write " + path);
}

std::string read_text(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) fail("cannot read " + path);
    std::string text;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return text;
}

// The lists of the whole-program benchmark, of the same mixtures.
std::string canonical_list(long lines) {
    yuvconv::bench::string_sink out;
    yuvconv::bench::make_canonical(out, lines, 1);
    return out.text;
}

std::string mixed_list(long lines) {
    yuvconv::bench::string_sink out;
    yuvconv::bench::make_mixed(out, lines, 2);
    return out.text;
}

// yuvconv's output as Icarus's $writememh writes a memory: the digits alone,
// and an address comment before every sixteen.
std::string writememh_form(const std::string& converted) {
    std::string out;
    long entry = 0;
    for (std::size_t at = 0; at < converted.size();) {
        std::size_t nl = converted.find('\n', at);
        if (nl == std::string::npos) nl = converted.size();
        if (converted[at] != '/') {
            if (entry % 16 == 0) {
                char header[32];
                std::snprintf(header, sizeof header, "// 0x%08lx\n", entry);
                out += header;
            }
            out.append(converted, at, 2).append(converted, at + 3, 2).append(converted, at + 6, 2);
            out += '\n';
            ++entry;
        }
        at = nl + 1;
    }
    return out;
}

using yuvconv::bench::run_stats;

run_stats run(const std::vector<std::string>& args) {
    const run_stats r = yuvconv::bench::timed_run(args, "/dev/null");
    if (r.status < 0) fail("run of " + args[0]);
    return r;
}

using yuvconv::bench::series;

}  // namespace

int main(int argc, char** argv) {
    std::string program = "yuvconv", checker = "yuvconv-check", work = "bench-data";
    int runs = 21;
    long lines = 2'000'000;
    int cpu = -1;  // the processor the runs are held to; -1: the one the runner starts on
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&] {
            if (i + 1 >= argc) fail("missing value for " + a);
            return std::string(argv[++i]);
        };
        if (a == "--program") program = value();
        else if (a == "--checker") checker = value();
        else if (a == "--work") work = value();
        else if (a == "--runs") runs = std::atoi(value().c_str());
        else if (a == "--lines") lines = std::atol(value().c_str());
        else if (a == "--cpu") cpu = std::atoi(value().c_str());
        else fail("unknown option " + a +
                  " (--program P --checker P --work DIR --runs N --lines N --cpu N)");
    }
    // Every run on one processor: the two programs then share its caches and
    // whatever else runs beside it on a shared machine. That narrows the
    // spread of their times, not the ratio: yuvconv's runs took 0.0086-0.0093
    // s held to one, 0.0055-0.0093 s free to move, on the same lists.
    if (cpu < 0) cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (cpu < 0 || sched_setaffinity(0, sizeof one, &one) != 0) fail("cannot hold the runs to processor " + std::to_string(cpu));
    if (runs < 1 || lines < 1) fail("--runs and --lines must be at least 1");
    mkdir(work.c_str(), 0755);

    struct pairing {
        const char* name;
        std::string list, results;
        std::vector<std::string> options = {};
        int status = 0;
    };
    const std::string canonical = work + "/check-canonical.txt", mixed = work + "/check-mixed.txt";
    write_text(canonical, canonical_list(lines));
    write_text(mixed, mixed_list(lines));
    std::vector<pairing> cases;
    for (const std::string& list : {canonical, mixed}) {
        const std::string converted = list + ".yuv";
        if (run({program, list, converted}).status != 0) fail("yuvconv failed on " + list);
        cases.push_back({list == canonical ? "canonical, yuvconv's spelling" : "mixed, yuvconv's spelling",
                         list, converted});
        // One entry in a hundred wrong: the last digit of its V changed.
        {
            std::string wrong = read_text(converted);
            long entry = 0;
            for (std::size_t at = 0; at < wrong.size();) {
                const std::size_t nl = wrong.find('\n', at);
                if (wrong[at] != '/' && entry++ % 100 == 50) wrong[at + 7] = wrong[at + 7] == '0' ? '1' : '0';
                at = nl + 1;
            }
            write_text(list + ".wrong", wrong);
            cases.push_back({list == canonical ? "canonical, 1 % wrong, all on" : "mixed, 1 % wrong, all on",
                             list, list + ".wrong",
                             {"--tolerance", "Y=0,U=0,V=1", "--junit", work + "/report.xml", "--json",
                              work + "/report.json"},
                             1});
        }
        if (list == canonical) {
            write_text(list + ".hex", writememh_form(read_text(converted)));
            cases.push_back({"canonical, $writememh's", list, list + ".hex"});
            // Every results line indented: no line is of a common shape, so
            // each is read by itself, not in bulk. Shown, not held to the target.
            std::string indented;
            for (const char c : read_text(converted)) {
                if (indented.empty() || indented.back() == '\n') indented += ' ';
                indented += c;
            }
            write_text(list + ".indented", indented);
            cases.push_back({"canonical, indented (per entry)", list, list + ".indented"});
        }
    }
    const auto check_args = [&](const pairing& c) {
        std::vector<std::string> args = {checker};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(c.list);
        args.push_back(c.results);
        return args;
    };
    for (const pairing& c : cases)
        if (run(check_args(c)).status != c.status)
            fail(std::string("the results do not check as they should: ") + c.name);

    // The lists were made in this process: give their memory back, or each
    // child's peak resident memory counts it until its exec.
    malloc_trim(0);
    std::printf("medians of %d alternating runs on processor %d; %ld lines a list\n\n", runs, cpu, lines);
    std::printf("| list and results              | program       | median s | spread s      | peak MiB | ratio |\n");
    std::printf("|-------------------------------|---------------|----------|---------------|----------|-------|\n");
    double worst_ratio = 0;
    long worst_peak = 0;
    for (const pairing& c : cases) {
        series convert, check;
        for (int i = 0; i < runs; ++i) {
            convert.add(run({program, c.list, "/dev/null"}));
            check.add(run(check_args(c)));
        }
        const double ratio = check.median() / convert.median();
        if (std::string(c.name).find("(per entry)") == std::string::npos)
            worst_ratio = std::max(worst_ratio, ratio);
        worst_peak = std::max(worst_peak, check.peak_kib);
        std::printf("| %-29s | yuvconv       | %8.4f | %.4f-%.4f | %8.2f | 1     |\n", c.name,
                    convert.median(), convert.low(), convert.high(),
                    static_cast<double>(convert.peak_kib) / 1024);
        std::printf("| %-29s | yuvconv-check | %8.4f | %.4f-%.4f | %8.2f | %.2fx |\n", c.name,
                    check.median(), check.low(), check.high(),
                    static_cast<double>(check.peak_kib) / 1024, ratio);
    }
    std::printf("\ntargets:\n");
    std::printf("  time <= 2x yuvconv's (common spellings): %.2fx  %s\n", worst_ratio,
                worst_ratio <= 2 ? "met" : "NOT MET");
    std::printf("  peak resident <= 8 MiB:                  %.2f MiB  %s\n",
                static_cast<double>(worst_peak) / 1024, worst_peak <= 8 * 1024 ? "met" : "NOT MET");
    return 0;
}
