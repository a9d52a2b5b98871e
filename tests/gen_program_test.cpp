// yuvconv-gen end to end: its lists read back and their bins counted by the
// tests' own model (gen_bin_model.h), its coverage report against a count by
// brute force on lists in every spelling, its canonical rewriting converted
// by yuvconv, and every failure of its command line and its files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gen_bin_model.h"
#include "line_generator.h"
#include "oracle.h"
#include "program_support.h"

namespace {

using namespace yuvconv::testing_support;

struct entry {
    std::uint32_t flag;
    int r, g, b;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The data lines of a list that must be canonical: each is checked to be
// spelled exactly "%x_%02x_%02x_%02x", and read back.
std::vector<entry> canonical_entries(const std::string& text) {
    std::vector<entry> out;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind("//", 0) == 0) continue;
        unsigned f, r, g, b;
        char again[64];
        EXPECT_EQ(std::sscanf(line.c_str(), "%x_%x_%x_%x", &f, &r, &g, &b), 4) << line;
        std::snprintf(again, sizeof again, "%x_%02x_%02x_%02x", f, r & 0xff, g & 0xff, b & 0xff);
        EXPECT_EQ(line, again) << "not canonical";
        out.push_back({f, static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)});
    }
    return out;
}

bin_model::counts model_counts(const std::vector<entry>& entries) {
    bin_model::counts hits{};
    for (const entry& e : entries) bin_model::get().count(e.flag, e.r & 0xff, e.g & 0xff, e.b & 0xff, hits);
    return hits;
}

// The report's table, bin by bin: hits, or -1 for unreachable.
std::map<std::string, long long> cover_table(const std::string& report) {
    std::map<std::string, long long> table;
    for (const std::string& line : lines_of(report)) {
        std::istringstream in(line);
        std::string name, hits;
        in >> name >> hits;
        if (name == "bin" || hits.empty()) continue;
        if (hits != "unreachable" && hits.find_first_not_of("0123456789") != std::string::npos) continue;
        table[name] = hits == "unreachable" ? -1 : std::stoll(hits);
    }
    return table;
}

void expect_report_is_model(const std::string& report, const bin_model::counts& hits, const std::string& what) {
    const bin_model& model = bin_model::get();
    const auto table = cover_table(report);
    ASSERT_EQ(table.size(), model.names().size()) << what << "\n" << report;
    std::string never;
    for (std::size_t i = 0; i < model.names().size(); ++i) {
        const std::string& name = model.names()[i];
        ASSERT_TRUE(table.count(name)) << what << ": " << name;
        if (!model.reachable()[i]) {
            EXPECT_EQ(table.at(name), -1) << what << ": " << name;
            EXPECT_EQ(hits[i], 0u);
        } else {
            EXPECT_EQ(table.at(name), static_cast<long long>(hits[i])) << what << ": " << name;
            if (hits[i] == 0) never += " " + name;
        }
    }
    EXPECT_NE(report.find("\nnever hit:" + (never.empty() ? std::string(" none") : never) + "\n"), std::string::npos)
        << what << "\n" << report;
}

// yuvconv itself, on two files.
std::string convert(const temp_dir& dir, const std::string& text) {
    write_file(dir / "convert.in", text);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(YUVCONV_CONVERTER, YUVCONV_CONVERTER, (dir / "convert.in").c_str(), (dir / "convert.out").c_str(),
                nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return read_file(dir / "convert.out");
}

TEST(GenCorners, HitsEveryReachableBinKTimesInAFewLines) {
    const bin_model& model = bin_model::get();
    for (const unsigned k : {1u, 4u, 10u, 50u}) {
        const run_result r = run_program({"corners", "--per-bin", std::to_string(k)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("// yuvconv-gen corners --per-bin " + std::to_string(k) + ": ", 0), 0u) << r.out;
        const auto entries = canonical_entries(r.out);
        const auto hits = model_counts(entries);
        for (std::size_t i = 0; i < model.names().size(); ++i)
            if (model.reachable()[i]) {
                EXPECT_GE(hits[i], k) << model.names()[i] << ", K " << k;
            }
        EXPECT_LT(lines_of(r.out).size(), 30 * k + 400) << "K " << k;
    }
    // The default, and its report.
    temp_dir dir;
    const run_result r = run_program({"corners", "-o", dir / "corners.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string list = read_file(dir / "corners.txt");
    const auto hits = model_counts(canonical_entries(list));
    for (std::size_t i = 0; i < model.names().size(); ++i)
        if (model.reachable()[i]) {
            EXPECT_GE(hits[i], 4u) << model.names()[i];
        }
    const run_result cover = run_program({"--cover", "--require-all", dir / "corners.txt"});
    EXPECT_EQ(cover.status, 0) << cover.out;
    expect_report_is_model(cover.out, hits, "corners");
}

TEST(GenRandom, TheSeedGivesTheSameListEverywhere) {
    // splitmix64 from seed 1 gives 0x910a2dec89025cc1 first, then
    // 0xdb4c5d6b8e3d1e67 (published values): R, G, B are its low bytes.
    const run_result one = run_program({"random", "-n", "3"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "// yuvconv-gen random -n 3 --seed 1: uniform triples from splitmix64\n"
                       "1_c1_5c_02\n1_67_ec_8e\n1_5e_55_32\n");
    EXPECT_EQ(run_program({"random", "--seed=1", "--count=3"}).out, one.out);
    const run_result a = run_program({"random", "-n", "20000", "--seed", "18446744073709551615"});
    const run_result b = run_program({"random", "-n20000", "--seed", "18446744073709551615"});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    const auto entries = canonical_entries(a.out);
    ASSERT_EQ(entries.size(), 20000u);
    EXPECT_NE(run_program({"random", "-n", "20000", "--seed", "2"}).out, a.out);
    // Roughly uniform: every high nibble of each component turns up about as often.
    int nibbles[3][16] = {};
    for (const entry& e : entries) ++nibbles[0][e.r >> 4], ++nibbles[1][e.g >> 4], ++nibbles[2][e.b >> 4];
    for (auto& c : nibbles)
        for (int n : c) EXPECT_NEAR(n, 1250, 200);
    EXPECT_EQ(run_program({"random", "-n", "0"}).out.find("\n1"), std::string::npos);
}

TEST(GenRandom, PassThroughShareAndItsTwoKinds) {
    const run_result r = run_program({"random", "-n", "20000", "--pass-through", "30", "--seed", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto hits = model_counts(canonical_entries(r.out));
    const double clear = static_cast<double>(hits[0] + hits[1]);
    EXPECT_NEAR(clear / 20000, 0.30, 0.02);
    EXPECT_NEAR(static_cast<double>(hits[0]) / clear, 0.5, 0.05);
    EXPECT_EQ(hits[2] + hits[0] + hits[1], 20000u);  // the others have flag 1
    const auto all = model_counts(canonical_entries(run_program({"random", "-n", "500", "--pass-through", "100"}).out));
    EXPECT_EQ(all[0] + all[1], 500u);
}

TEST(GenRamps, TheGreyAxisAndEachComponentAtBothEnds) {
    const run_result r = run_program({"ramps"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<entry> want;
    for (int v = 0; v < 256; ++v) want.push_back({1, v, v, v});
    for (int c = 0; c < 3; ++c)
        for (int rest : {0, 255})
            for (int v = 0; v < 256; ++v) {
                int t[3] = {rest, rest, rest};
                t[c] = v;
                want.push_back({1, t[0], t[1], t[2]});
            }
    const auto got = canonical_entries(r.out);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(got[i].flag == want[i].flag && got[i].r == want[i].r && got[i].g == want[i].g && got[i].b == want[i].b) << i;
    EXPECT_EQ(lines_of(r.out).size(), want.size() + 8);  // a heading and seven sections
}

// Pass-through entries among a level's converted ones: the converted entries
// as without them, in order, and the share as asked.
TEST(GenRamps, PassThroughEntriesKeepEveryConvertedOne) {
    const auto plain = canonical_entries(run_program({"ramps"}).out);
    for (const unsigned p : {1u, 25u, 50u, 99u}) {
        const run_result r = run_program({"ramps", "--pass-through", std::to_string(p)});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto got = canonical_entries(r.out);
        std::vector<entry> converted;
        std::size_t clear = 0, high = 0;
        for (const entry& e : got) {
            if ((e.flag & 0xff) != 0) {
                converted.push_back(e);
            } else {
                ++clear;
                high += e.flag != 0;
            }
        }
        ASSERT_EQ(converted.size(), plain.size()) << p;
        for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_TRUE(converted[i].r == plain[i].r && converted[i].b == plain[i].b);
        EXPECT_NEAR(100.0 * static_cast<double>(clear) / static_cast<double>(got.size()), p, 0.2) << p;
        EXPECT_NEAR(static_cast<double>(high), static_cast<double>(clear) / 2, 1.0) << p;
    }
}

TEST(GenExhaustive, EveryTripleOnceInOrder) {
    temp_dir dir;
    const run_result r = run_program({"exhaustive", "-o", dir / "all.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = read_file(dir / "all.txt");
    const std::string heading = "// yuvconv-gen exhaustive: every RGB triple, flag 1, R, then G, then B from 00 to ff\n";
    ASSERT_EQ(text.size(), heading.size() + 11u * (1u << 24));
    ASSERT_EQ(text.substr(0, heading.size()), heading);
    char line[16];
    for (std::uint32_t i = 0; i < (1u << 24); ++i) {
        std::snprintf(line, sizeof line, "1_%02x_%02x_%02x\n", i >> 16, i >> 8 & 0xff, i & 0xff);
        if (text.compare(heading.size() + 11 * i, 11, line) != 0) FAIL() << "line " << i;
    }
    // Its report: every triple once.
    const run_result cover = run_program({"--cover", dir / "all.txt"});
    ASSERT_EQ(cover.status, 0) << cover.err;
    expect_report_is_model(cover.out, bin_model::get().exhaustive(), "exhaustive");
}

// The report on lists in every spelling, whole and through a pipe, against
// the C library's reading of each line and the model's bins.
TEST(GenCover, AgreesWithABruteForceCountInEverySpelling) {
    temp_dir dir;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        line_generator gen(seed);
        std::string text = gen.list(3000);
        // Entries of every flag class and the bins' own triples among them.
        text += "0_1_2_3\n100 4 5 6\n0x2_0xff_0xff_0xff\n1 0 20 20\n 1_ff_FF_00\n-1 1 8 0\n";
        if (seed % 2) text += "1_12";
        write_file(dir / "list.txt", text);
        std::vector<entry> entries;
        yuvconv::entry_record record;
        for (const std::string& l : lines_of(text + "\n")) {
            if (!l.empty() && l[0] == '/') continue;
            sscanf_fields(l, record);
            entries.push_back({record.slots[0], static_cast<int>(record.slots[1]), static_cast<int>(record.slots[2]),
                               static_cast<int>(record.slots[3])});
        }
        // getline drops the newline of the last line: a list ending in one
        // has one line fewer than text + "\n" gives.
        if (text.back() == '\n') entries.pop_back();
        const auto hits = model_counts(entries);
        const run_result r = run_program({"--cover", dir / "list.txt"});
        ASSERT_EQ(r.status, 0) << r.err;
        expect_report_is_model(r.out, hits, "seed " + std::to_string(seed));
        const int fd = ::open((dir / "list.txt").c_str(), O_RDONLY);
        run_options piped;
        piped.stdin_fd = fd;
        EXPECT_EQ(run_program({"--cover", "-"}, piped).out, r.out);
        ::close(fd);
    }
}

TEST(GenCover, RequireAllFailsOnABinNotHit) {
    temp_dir dir;
    write_file(dir / "one.txt", "// one entry\n1_ff_00_00\n");
    const run_result loose = run_program({"--cover", dir / "one.txt"});
    EXPECT_EQ(loose.status, 0);
    const run_result strict = run_program({"--cover", "--require-all", dir / "one.txt", "-o", dir / "report"});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(read_file(dir / "report"), loose.out);
    EXPECT_NE(loose.out.find("\nnever hit: pass_through pass_through_high_bits converted_other_flag corner_black"),
              std::string::npos)
        << loose.out;
    EXPECT_NE(loose.out.find("\nentries: 1, 1 converted, 0 passed through\n"), std::string::npos) << loose.out;
    write_file(dir / "empty.txt", "");
    EXPECT_EQ(run_program({"--cover", "--require-all", dir / "empty.txt"}).status, 1);
}

// The canonical rewriting: the same entries, which yuvconv converts to the
// same values, comment lines in place.
TEST(GenCanonical, SameEntriesSameConversionCommentsInPlace) {
    temp_dir dir;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        line_generator gen(seed + 100);
        std::string text = gen.list(2000);
        if (seed % 3 == 0) text += "/";  // a comment without newline at the end
        write_file(dir / "in.txt", text);
        const run_result r = run_program({"--canonical", dir / "in.txt", dir / "out.txt"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        const std::string out = read_file(dir / "out.txt");
        canonical_entries(out);
        // Line for line: a data line gives one canonical line, a comment line
        // itself ("//" added before a single '/').
        const auto in_lines = lines_of(text), out_lines = lines_of(out);
        ASSERT_EQ(in_lines.size(), out_lines.size()) << seed;
        const auto in_yuv = lines_of(convert(dir, text)), out_yuv = lines_of(convert(dir, out));
        ASSERT_EQ(in_yuv.size(), out_yuv.size());
        for (std::size_t i = 0; i < in_lines.size(); ++i) {
            if (!in_lines[i].empty() && in_lines[i][0] == '/') {
                const std::string want = in_lines[i].rfind("//", 0) == 0 ? in_lines[i] : "/" + in_lines[i];
                ASSERT_EQ(out_lines[i], want) << "line " << i + 1;
                ASSERT_EQ(out_yuv[i], want);
            } else {
                ASSERT_EQ(out_yuv[i], in_yuv[i]) << "line " << i + 1 << ": " << in_lines[i] << " -> " << out_lines[i];
            }
        }
        // Canonical lists stay as they are.
        const run_result again = run_program({"--canonical", dir / "out.txt", "-"});
        EXPECT_EQ(again.out, out);
    }
    write_file(dir / "short.txt", "1_ff_ff_ff\n0_10\n\n0x2 -1\n/ note\n/* block\n  \n7");
    ASSERT_EQ(run_program({"--canonical", dir / "short.txt", dir / "short.out"}).status, 0);
    EXPECT_EQ(read_file(dir / "short.out"),
              "1_ff_ff_ff\n0_10_ff_ff\n0_10_ff_ff\n2_ff_ff_ff\n// note\n//* block\n2_ff_ff_ff\n7_ff_ff_ff\n");
}

TEST(GenCommandLine, UsageErrorsSayWhatAndExit2) {
    struct usage_case {
        std::vector<std::string> args;
        const char* says;
    };
    const usage_case cases[] = {
        {{}, "one LEVEL is needed"},
        {{"bogus"}, "unknown level 'bogus'"},
        {{"ramps", "corners"}, "one LEVEL is needed"},
        {{"--frob", "ramps"}, "unknown option '--frob'"},
        {{"random"}, "random needs -n N"},
        {{"random", "-n", "ten"}, "the count is not a number: 'ten'"},
        {{"random", "-n", "99999999999999999999"}, "the count is not a number"},
        {{"random", "-n", "1", "--seed", "-1"}, "the seed is not a number: '-1'"},
        {{"corners", "--per-bin", "0"}, "from 1 to 1000000"},
        {{"ramps", "--seed", "3"}, "-n and --seed go with random"},
        {{"ramps", "--per-bin", "3"}, "--per-bin goes with corners"},
        {{"random", "-n", "1", "--pass-through", "101"}, "percentage from 0 to 100"},
        {{"ramps", "--pass-through", "100"}, "below 100 for ramps"},
        {{"ramps", "-o"}, "option '-o' needs a value"},
        {{"--cover"}, "--cover needs one file"},
        {{"--cover", "a", "b"}, "--cover needs one file"},
        {{"--cover", "--per-bin", "2", "a"}, "takes no level options"},
        {{"--canonical", "a"}, "--canonical needs two files"},
        {{"--canonical", "a", "b", "-o", "c"}, "not with -o"},
        {{"--cover", "--canonical", "a", "b"}, "do not go together"},
        {{"--require-all", "ramps"}, "--require-all goes with --cover"},
    };
    for (const usage_case& c : cases) {
        const run_result r = run_program(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += " " + a;
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind("yuvconv-gen: ", 0), 0u) << shown << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << ": " << r.err;
        EXPECT_NE(r.err.find("Usage: yuvconv-gen [OPTION]... LEVEL\n"), std::string::npos) << shown;
    }
    const run_result help = run_program({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: yuvconv-gen [OPTION]... LEVEL\n", 0), 0u);
    const run_result version = run_program({"--version"});
    EXPECT_EQ(version.out, "yuvconv-gen (yuvconv) " YUVCONV_VERSION "\n");
    // "--" ends the options: a level named like an option is no option.
    EXPECT_NE(run_program({"--", "--cover"}).err.find("unknown level '--cover'"), std::string::npos);
}

TEST(GenCommandLine, FilesThatCannotBeReadOrWritten) {
    temp_dir dir;
    write_file(dir / "list.txt", "1_01_02_03\n");
    struct file_case {
        std::vector<std::string> args;
        const char* says;
    };
    const file_case cases[] = {
        {{"--cover", dir / "missing"}, "missing: No such file or directory"},
        {{"--cover", dir.path()}, ": Is a directory"},
        {{"--canonical", dir / "missing", dir / "never"}, "missing: No such file or directory"},
        {{"--canonical", dir / "list.txt", dir / "no/such/folder"}, "folder: No such file or directory"},
        {{"ramps", "-o", "/dev/full"}, "/dev/full: No space left on device"},
        {{"exhaustive", "-o", "/dev/full"}, "/dev/full: No space left on device"},
        {{"random", "-n", "1", "-o", "/dev/full"}, "/dev/full: No space left on device"},
        {{"--cover", dir / "list.txt", "-o", "/dev/full"}, "/dev/full: No space left on device"},
        {{"--canonical", dir / "list.txt", "/dev/full"}, "/dev/full: No space left on device"},
        {{"--canonical", dir / "list.txt", dir / "list.txt"}, "list.txt: is the input file"},
        {{"--cover", dir / "list.txt", "-o", dir / "./list.txt"}, "list.txt: is the input file"},
        {{"ramps", "-o", dir.path()}, ": Is a directory"},
        // Reading /proc/self/mem at offset 0 fails with EIO: a read error is
        // not the end of the input.
        {{"--cover", "/proc/self/mem"}, "/proc/self/mem: Input/output error"},
        {{"--canonical", "/proc/self/mem", dir / "from-mem"}, "/proc/self/mem: Input/output error"},
    };
    for (const file_case& c : cases) {
        const run_result r = run_program(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += " " + a;
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << ": " << r.err;
        EXPECT_EQ(r.err.find("Usage"), std::string::npos) << shown;
    }
    EXPECT_FALSE(exists(dir / "never"));
    EXPECT_EQ(read_file(dir / "list.txt"), "1_01_02_03\n");
    // A hard link is the same file too.
    ASSERT_EQ(::link((dir / "list.txt").c_str(), (dir / "link.txt").c_str()), 0);
    EXPECT_EQ(run_program({"--canonical", dir / "list.txt", dir / "link.txt"}).status, 2);
    EXPECT_EQ(read_file(dir / "list.txt"), "1_01_02_03\n");
    // /dev/stdout is written where it stands: a file opened to append keeps what it held.
    write_file(dir / "log", "before\n");
    run_options append;
    append.stdout_fd = ::open((dir / "log").c_str(), O_WRONLY | O_APPEND);
    EXPECT_EQ(run_program({"random", "-n", "1", "-o", "/dev/stdout"}, append).status, 0);
    ::close(append.stdout_fd);
    EXPECT_EQ(read_file(dir / "log"), "before\n// yuvconv-gen random -n 1 --seed 1: uniform triples from splitmix64\n1_c1_5c_02\n");
}

// A shell command line run in dir, with $GEN the program: the real shell's
// redirections, as users write them. Gives its exit status (timeout's 124
// for a program that never ends), its standard error in dir/err.
int run_shell(const temp_dir& dir, const std::string& script) {
    const std::string command = "cd '" + dir.path() + "' && GEN='timeout 10 " YUVCONV_PROGRAM "' bash -c '" + script +
                                "' </dev/null 2>'" + dir.path() + "/err'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The output is never the input, whichever names lead to them: "-" and
// named descriptors included. A descriptor that is not open for its use is
// refused, never opened anew (which would empty the file behind it or read
// back the program's own output without end).
TEST(GenFiles, NeverWritesOverItsInputOrReadsItsOutputBack) {
    const std::string list = "1_ff_00_00\n0 12 34 56\n/x\n";
    struct shell_case {
        std::string script;
        const char* says;
    };
    const shell_case cases[] = {
        {"$GEN --canonical - - < list.txt >> list.txt", "standard output: is the input file"},
        {"$GEN --canonical /dev/stdin - < list.txt 1<> list.txt", "standard output: is the input file"},
        {"$GEN --cover - < list.txt >> list.txt", "standard output: is the input file"},
        {"$GEN --canonical /dev/fd/3 /dev/fd/3 3<>fifo", "/dev/fd/3: is the input file"},
        {"$GEN --canonical - /dev/fd/3 3<>fifo <&3", "/dev/fd/3: is the input file"},
        {"cat list.txt | $GEN --canonical - /dev/stdin", "/dev/stdin: Bad file descriptor"},
        {"cat list.txt | $GEN --cover - -o /dev/stdin", "/dev/stdin: Bad file descriptor"},
        {"$GEN corners -o /dev/stdin < list.txt", "/dev/stdin: Bad file descriptor"},
        {"$GEN --canonical list.txt /dev/stdout >&-", "/dev/stdout: Bad file descriptor"},
        {"$GEN --canonical list.txt - >&-", "standard output: Bad file descriptor"},
        {"$GEN --canonical /dev/stdin out.txt 0>>other.txt", "/dev/stdin: Bad file descriptor"},
        // A folder is refused as it is opened, named or not, before the output is touched.
        {"$GEN --canonical - out.txt < .", "standard input: Is a directory"},
        {"$GEN --canonical /dev/fd/3 out.txt 3< .", "/dev/fd/3: Is a directory"},
    };
    for (const shell_case& c : cases) {
        SCOPED_TRACE(c.script);
        temp_dir dir;
        write_file(dir / "list.txt", list);
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
        EXPECT_EQ(run_shell(dir, c.script), 2);
        EXPECT_NE(read_file(dir / "err").find(c.says), std::string::npos) << read_file(dir / "err");
        EXPECT_EQ(read_file(dir / "list.txt"), list);
        EXPECT_FALSE(exists(dir / "out.txt"));
    }
    // With standard error closed, no file that the program opens takes its
    // number: the message meant for it never lands in the output.
    temp_dir dir;
    EXPECT_EQ(run_shell(dir, "exec 3</proc/self/mem; $GEN --canonical - out.txt <&3 2>&-"), 2);
    EXPECT_EQ(read_file(dir / "out.txt"), "");
}

}  // namespace
