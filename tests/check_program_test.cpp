// yuvconv-check end to end: against yuvconv's own output, corrupted results,
// the options, the messages and exit statuses, unopenable files, a full
// standard output.
#include <gtest/gtest.h>

#include <cstring>

#include "line_generator.h"
#include "program_support.h"

namespace yuvconv {
namespace {

using namespace testing_support;

// Runs yuvconv itself: the results that match by construction.
void convert(const std::string& in, const std::string& out) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(YUVCONV_CONVERTER, YUVCONV_CONVERTER, in.c_str(), out.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The mismatch lines and the summary line of a report, without the lines
// of statistics, causes and notes between them.
std::string listing(const std::string& out) {
    std::string kept;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t nl = out.find('\n', at);
        nl = nl == std::string::npos ? out.size() : nl + 1;
        const std::string line = out.substr(at, nl - at);
        if (nl == out.size() || line.find(": stimulus line ") != std::string::npos) kept += line;
        at = nl;
    }
    return kept;
}

// Standard error without the warnings about $readmemh.
std::string without_warnings(const std::string& err) {
    std::string kept;
    for (std::size_t at = 0; at < err.size();) {
        std::size_t nl = err.find('\n', at);
        nl = nl == std::string::npos ? err.size() : nl + 1;
        const std::string line = err.substr(at, nl - at);
        if (line.rfind("yuvconv-check: warning: ", 0) != 0) kept += line;
        at = nl;
    }
    return kept;
}

const std::string stimulus =
    "//_R_G_B\n1_ff_00_00\n1_00_ff_00\n\n/ a comment\n0_12_34_56\n1 0 0 FF\n0_10\n";

TEST(CheckProgram, ResultsFromYuvconvMatch) {
    temp_dir dir;
    const std::string lists[] = {
        read_file(YUVCONV_SOURCE_DIR "/examples/colours.txt"),
        stimulus,
        line_generator(1).list(5000),
        "",
    };
    for (const std::string& list : lists) {
        write_file(dir / "stimulus", list);
        convert(dir / "stimulus", dir / "results");
        const run_result r = run_program({dir / "stimulus", dir / "results"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(without_warnings(r.err), "");
        EXPECT_NE(r.out.find(" entries compared, 0 mismatches\n"), std::string::npos) << r.out;
    }
    write_file(dir / "stimulus", stimulus);
    convert(dir / "stimulus", dir / "results");
    EXPECT_EQ(run_program({dir / "stimulus", dir / "results"}).out,
              "6 entries compared, 0 mismatches\n");
}

// yuvconv's output for the stimulus, a line at a time, to corrupt.
std::vector<std::string> converted_lines(const temp_dir& dir) {
    write_file(dir / "stimulus", stimulus);
    convert(dir / "stimulus", dir / "results");
    std::vector<std::string> lines;
    std::string text = read_file(dir / "results");
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl + 1 - at));
        at = nl + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l;
    return s;
}

TEST(CheckProgram, ExplainsCorruptedResults) {
    temp_dir dir;
    const std::vector<std::string> good = converted_lines(dir);
    ASSERT_EQ(good.size(), 8u);
    ASSERT_EQ(good[1], "51_5b_f0\n");

    struct corruption {
        const char* name;
        std::vector<std::string> lines;
        int status;
        std::string out, err;
    };
    std::vector<corruption> cases;
    auto off_by_one = good;
    off_by_one[5] = "12_35_56\n";
    cases.push_back({"a component off by one", off_by_one, 1,
                     "6: stimulus line 6 (0_12_34_56): expected 12_34_56, got 12_35_56 (U +1)\n"
                     "6 entries compared, 1 mismatch (0 converted, 1 passed through)\n", ""});
    auto swapped = good;
    std::swap(swapped[1], swapped[2]);
    cases.push_back({"two lines swapped", swapped, 1,
                     "2: stimulus line 2 (1_ff_00_00): expected 51_5b_f0, got 90_36_22 (Y +63, U -37, V -206)\n"
                     "3: stimulus line 3 (1_00_ff_00): expected 90_36_22, got 51_5b_f0 (Y -63, U +37, V +206)\n"
                     "6 entries compared, 2 mismatches\n", ""});
    auto missing = good;
    missing.erase(missing.begin() + 6);
    cases.push_back({"a line missing", missing, 1,
                     "7: stimulus line 7 (1_00_00_ff): expected 29_f0_6e, got 10_00_ff (Y -25, U -240, V +145)\n"
                     "5 entries compared, 1 mismatch; 1 stimulus entry left over, from "
                     "stimulus line 8\n", ""});
    auto missing_last = good;
    missing_last.pop_back();
    cases.push_back({"the last line missing", missing_last, 1,
                     "5 entries compared, 0 mismatches; 1 stimulus entry left over, from "
                     "stimulus line 8\n", ""});
    auto extra = good;
    extra.push_back("00_00_00\n");
    cases.push_back({"an extra line", extra, 1,
                     "6 entries compared, 0 mismatches; 1 result left over, from results line 9\n",
                     ""});
    auto malformed = good;
    malformed[6] = "29_f0_6\n";
    malformed[1] = "51_5b_f1\n";
    cases.push_back({"a malformed line", malformed, 2,
                     "2: stimulus line 2 (1_ff_00_00): expected 51_5b_f0, got 51_5b_f1 (V +1)\n",
                     "yuvconv-check: " + (dir / "results") +
                         ":7: not a value: 5 digits, a value has six\n"});
    auto address = good;
    address.insert(address.begin() + 3, "@4\n");
    cases.push_back({"the address line of another entry", address, 2, "",
                     "yuvconv-check: " + (dir / "results") +
                         ":4: address @4: the next value is @2, and only consecutive results are "
                         "compared\n"});
    // $writememh's address lines, as some simulators write them: @0 first,
    // and the next entry's address after a block.
    auto addresses = good;
    addresses.insert(addresses.begin() + 3, "@2\n");
    addresses.insert(addresses.begin(), "@0\n");
    cases.push_back({"the address lines of the next entries", addresses, 0,
                     "6 entries compared, 0 mismatches\n", ""});
    // A memory of 32-bit words: {8'h00, y, u, v}.
    std::vector<std::string> words;
    for (const std::string& line : good)
        words.push_back(line[0] == '/' ? line : "00" + line.substr(0, 2) + line.substr(3, 2) + line.substr(6));
    cases.push_back({"32-bit words", words, 0, "6 entries compared, 0 mismatches\n", ""});
    auto prefixed = good;
    prefixed[1] = "0x515bf0\n";
    cases.push_back({"a 0x prefix", prefixed, 2, "",
                     "yuvconv-check: " + (dir / "results") +
                         ":2: not a value: a 0x prefix, which a results value does not take\n"});
    auto wide = good;
    wide[1] = "01515bf0\n";
    cases.push_back({"a digit beyond 24 bits", wide, 2, "",
                     "yuvconv-check: " + (dir / "results") +
                         ":2: not a value: more than 24 bits (a digit other than 0 before the last six)\n"});
    auto unknown = good;
    unknown[7] = "1x_00_ff\n";
    cases.push_back({"an unknown digit", unknown, 1,
                     "8: stimulus line 8 (0_10_00_ff): expected 10_00_ff, got 1x_00_ff (Y unknown)\n"
                     "6 entries compared, 1 mismatch (0 converted, 1 passed through)\n", ""});

    for (const corruption& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "results", joined(c.lines));
        const run_result r = run_program({dir / "stimulus", dir / "results"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(listing(r.out), c.out);
        EXPECT_EQ(without_warnings(r.err), c.err);
    }
}

TEST(CheckProgram, ListsAsManyMismatchesAsAsked) {
    temp_dir dir;
    write_file(dir / "stimulus", stimulus);
    write_file(dir / "results", "000000\n000000\n000000\n000000\n000000\n000000\n");
    const std::string all = listing(run_program({dir / "stimulus", dir / "results"}).out);
    ASSERT_EQ(std::count(all.begin(), all.end(), '\n'), 7);
    const std::string summary = "6 entries compared, 6 mismatches (4 converted, 2 passed through)";
    ASSERT_EQ(all.substr(all.rfind('\n', all.size() - 2) + 1), summary + "\n");
    const std::string summary_of_two = summary + ", 2 listed\n";
    const std::string none = summary + ", 0 listed\n";
    const std::size_t second_end = all.find('\n', all.find('\n') + 1) + 1;
    const std::string two = all.substr(0, second_end) + summary_of_two;
    struct call {
        std::vector<std::string> options;
        std::string out;
    };
    const call calls[] = {
        {{"--max-mismatches", "2"}, two},
        {{"--max-mismatches=2"}, two},
        {{"-m", "2"}, two},
        {{"-m2"}, two},
        {{"--max-mismatches", "6"}, all},
        {{"--max-mismatches", "0"}, none},
        // Of several counts the last, 0 or not.
        {{"-m", "0", "-m", "2"}, two},
        {{"-m", "2", "--max-mismatches=0"}, none},
        {{"--quiet"}, none},
        {{"-q"}, none},
        // --quiet wins wherever it stands.
        {{"--quiet", "--max-mismatches", "3"}, none},
        {{"--max-mismatches", "3", "--quiet"}, none},
        {{"--max-mismatches", "18446744073709551615"}, all},
    };
    for (const call& c : calls) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        // The options before the files, after them and between them.
        for (int where = 0; where < 3; ++where) {
            std::vector<std::string> args;
            if (where == 0) args = c.options;
            args.push_back(dir / "stimulus");
            if (where == 1) args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(dir / "results");
            if (where == 2) args.insert(args.end(), c.options.begin(), c.options.end());
            const run_result r = run_program(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(listing(r.out), c.out);
            EXPECT_EQ(without_warnings(r.err), "");
        }
    }
    // -- ends the options: a file whose name begins with '-'.
    write_file(dir / "-q", stimulus);
    convert(dir / "-q", dir / "good");
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const run_result r = run_program({"--", "-q", "good"});
    const run_result after = run_program({"-q", "--", "-q", "good"});
    const run_result options_after = run_program({"good", "--", "-q"});  // -q is a file here
    ASSERT_EQ(::chdir(here), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "6 entries compared, 0 mismatches\n");
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out, "6 entries compared, 0 mismatches\n");
    // -q, a stimulus list, as the results: named, not taken for --quiet.
    EXPECT_EQ(options_after.status, 2);
    EXPECT_EQ(options_after.err.rfind("yuvconv-check: -q:", 0), 0u) << options_after.err;
}

TEST(CheckProgram, HelpAndVersion) {
    for (const char* option : {"--help", "-h"}) {
        const run_result r = run_program({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("Usage: yuvconv-check [OPTION]... STIMULUS RESULTS\n", 0), 0u);
        EXPECT_NE(r.out.find("--max-mismatches N"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    const run_result v = run_program({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "yuvconv-check (yuvconv) " YUVCONV_VERSION "\n");
    // Help wins over a missing operand, as users expect.
    EXPECT_EQ(run_program({"--help", "only-one"}).status, 0);
}

TEST(CheckProgram, WrongCommandLinesAreTrouble) {
    temp_dir dir;
    write_file(dir / "f", stimulus);
    const std::string try_help =
        "Usage: yuvconv-check [OPTION]... STIMULUS RESULTS\n"
        "Try 'yuvconv-check --help' for more information.\n";
    struct call {
        std::vector<std::string> args;
        std::string first_line;
    };
    const call calls[] = {
        {{}, "two files are needed, STIMULUS and RESULTS"},
        {{dir / "f"}, "two files are needed, STIMULUS and RESULTS"},
        {{dir / "f", dir / "f", dir / "f"}, "two files are needed, STIMULUS and RESULTS"},
        {{"--frobnicate", dir / "f", dir / "f"}, "unknown option '--frobnicate'"},
        {{"-x", dir / "f", dir / "f"}, "unknown option '-x'"},
        {{"--max-mismatches"}, "option '--max-mismatches' needs a value"},
        {{dir / "f", dir / "f", "-m"}, "option '-m' needs a value"},
        {{"--tolerance", "4096", dir / "f", dir / "f"},
         "the tolerance is not a number of 0 to 255 or a list such as Y=0,U=1,V=1: '4096'"},
        {{"--tolerance=Y=1,W=2", dir / "f", dir / "f"},
         "the tolerance is not a number of 0 to 255 or a list such as Y=0,U=1,V=1: 'Y=1,W=2'"},
        {{"-t", "Y=", dir / "f", dir / "f"},
         "the tolerance is not a number of 0 to 255 or a list such as Y=0,U=1,V=1: 'Y='"},
        {{"--junit=", dir / "f", dir / "f"}, "option '--junit' needs a file name"},
        {{"--max-mismatches", "ten", dir / "f", dir / "f"},
         "the count of mismatches to list is not a number: 'ten'"},
        {{"--max-mismatches=-1", dir / "f", dir / "f"},
         "the count of mismatches to list is not a number: '-1'"},
        {{"--max-mismatches=", dir / "f", dir / "f"},
         "the count of mismatches to list is not a number: ''"},
        {{"-m", "18446744073709551616", dir / "f", dir / "f"},
         "the count of mismatches to list is not a number: '18446744073709551616'"},
        {{"-", "-"}, "STIMULUS and RESULTS cannot both be read from one descriptor"},
        {{"-", "/dev/stdin"}, "STIMULUS and RESULTS cannot both be read from one descriptor"},
        {{dir / "f", "--quiet", dir / "f", dir / "f"}, "two files are needed, STIMULUS and RESULTS"},
    };
    for (const call& c : calls) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const run_result r = run_program(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "yuvconv-check: " + c.first_line + "\n" + try_help);
    }
}

TEST(CheckProgram, FilesThatCannotBeReadAreTrouble) {
    temp_dir dir;
    write_file(dir / "stimulus", stimulus);
    convert(dir / "stimulus", dir / "results");
    ::mkdir((dir / "folder").c_str(), 0755);
    struct call {
        std::string stimulus, results, err;
    };
    const call calls[] = {
        {dir / "missing", dir / "results", dir / "missing" + ": No such file or directory"},
        {dir / "stimulus", dir / "missing", dir / "missing" + ": No such file or directory"},
        {dir / "folder", dir / "results", dir / "folder" + ": Is a directory"},
        {dir / "stimulus", dir / "folder", dir / "folder" + ": Is a directory"},
        {"/proc/self/mem", dir / "results", "/proc/self/mem: Input/output error"},
        {dir / "stimulus", "/proc/self/mem", "/proc/self/mem: Input/output error"},
    };
    for (const call& c : calls) {
        SCOPED_TRACE(c.err);
        const run_result r = run_program({c.stimulus, c.results});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "yuvconv-check: " + c.err + "\n");
    }
}

TEST(CheckProgram, ReadsStandardInput) {
    temp_dir dir;
    write_file(dir / "stimulus", stimulus);
    convert(dir / "stimulus", dir / "results");
    for (const bool results_on_stdin : {true, false}) {
        run_options options;
        options.stdin_fd = ::open((dir / (results_on_stdin ? "results" : "stimulus")).c_str(), O_RDONLY);
        const run_result r = run_program(results_on_stdin
                                             ? std::vector<std::string>{dir / "stimulus", "-"}
                                             : std::vector<std::string>{"-", dir / "results"},
                                         options);
        ::close(options.stdin_fd);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "6 entries compared, 0 mismatches\n");
    }
    // /dev/stdin is read where the shell left it, as yuvconv reads it: here
    // past a first line that is not a value.
    {
        write_file(dir / "after", "not a value\n" + read_file(dir / "results"));
        run_options options;
        options.stdin_fd = ::open((dir / "after").c_str(), O_RDONLY);
        ASSERT_EQ(::lseek(options.stdin_fd, 12, SEEK_SET), 12);
        const run_result r = run_program({dir / "stimulus", "/dev/stdin"}, options);
        ::close(options.stdin_fd);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "6 entries compared, 0 mismatches\n");
    }
    // A malformed line on standard input is named as such.
    run_options options;
    write_file(dir / "bad", "51_5b_f0\n@5\n");
    options.stdin_fd = ::open((dir / "bad").c_str(), O_RDONLY);
    const run_result r = run_program({dir / "stimulus", "-"}, options);
    ::close(options.stdin_fd);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "yuvconv-check: standard input:2: address @5: the next value is @1, and only "
                     "consecutive results are compared\n");
}

// A full standard output is trouble in every case that writes, never success.
TEST(CheckProgram, AFullStandardOutputIsTrouble) {
    temp_dir dir;
    write_file(dir / "stimulus", stimulus);
    convert(dir / "stimulus", dir / "results");
    write_file(dir / "wrong", "000000\n000000\n000000\n000000\n000000\n000000\n");
    const std::vector<std::vector<std::string>> calls = {
        {dir / "stimulus", dir / "results"},
        {dir / "stimulus", dir / "wrong"},
        {"--quiet", dir / "stimulus", dir / "wrong"},
        {"--help"},
        {"--version"},
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(::testing::PrintToString(args));
        run_options options;
        options.stdout_fd = ::open("/dev/full", O_WRONLY);
        ASSERT_GE(options.stdout_fd, 0);
        const run_result r = run_program(args, options);
        ::close(options.stdout_fd);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "yuvconv-check: standard output: No space left on device\n");
    }
}

}  // namespace
}  // namespace yuvconv
