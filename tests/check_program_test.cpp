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
    // The ASSERT_ macros return from the function they stand in, so they need a void function, and
    // a failure here ends convert alone: the calling test goes on, with the failure recorded.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(YUVCONV_CONVERTER, YUVCONV_CONVERTER, in.c_str(), out.c_str(), nullptr);
        ::_exit(127);
    }
    // The wait must finish before the caller reads the output. A child that could not start the
    // converter leaves with 127 and so fails the exit status check below, as does one ended by a
    // signal.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The lines of a text that keep(line, is_last) keeps.
template <class keep_fn>
std::string lines_where(const std::string& text, keep_fn keep) {
    // Newlines stay with their lines, so the kept lines can be joined as they are. For "a\nb" the
    // callback sees "a\n" with is_last false, then "b" with is_last true; for an empty text it is
    // not called.
    std::string kept;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        // From here on nl is the index just past the line, its newline included, or the end of the
        // text when the last line has no newline. That makes it the start of the next line too,
        // and the loop advances in either case.
        nl = nl == std::string::npos ? text.size() : nl + 1;
        const std::string line = text.substr(at, nl - at);
        if (keep(line, nl == text.size())) kept += line;
        at = nl;
    }
    return kept;
}

// The mismatch lines and the summary line of a report, without the lines
// of statistics, causes and notes between them.
std::string listing(const std::string& out) {
    // The last line is kept whatever it says. In a run that breaks off before its summary, the
    // last line must therefore be a mismatch line too, or it turns up in the comparison as an
    // unexpected one.
    return lines_where(out, [](const std::string& line, bool last) {
        return last || line.find(": stimulus line ") != std::string::npos;
    });
}

// Standard error without the warnings about $readmemh.
std::string without_warnings(const std::string& err) {
    // A search backwards from position 0 can match only at position 0, so this tests for a prefix.
    // A line that merely quotes the words further on is kept.
    return lines_where(err, [](const std::string& line, bool) {
        return line.rfind("yuvconv-check: warning: ", 0) != 0;
    });
}

const std::string stimulus =
    "//_R_G_B\n1_ff_00_00\n1_00_ff_00\n\n/ a comment\n0_12_34_56\n1 0 0 FF\n0_10\n";

// Each list goes through the converter and then the checker, which must agree on what counts as an
// entry. The empty list is the boundary case: no entries on either side is still a match with
// status 0.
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
        // The text searched for begins with the blank after the count, so one expectation serves
        // lists of any length. The exact count is checked for the small stimulus further down.
        EXPECT_NE(r.out.find(" entries compared, 0 mismatches\n"), std::string::npos) << r.out;
    }
    // With a match the summary is the whole of standard output, so here it is compared without
    // listing().
    write_file(dir / "stimulus", stimulus);
    convert(dir / "stimulus", dir / "results");
    EXPECT_EQ(run_program({dir / "stimulus", dir / "results"}).out,
              "6 entries compared, 0 mismatches\n");
}

// yuvconv's output for the stimulus, a line at a time, to corrupt.
std::vector<std::string> converted_lines(const temp_dir& dir) {
    // The file named stimulus stays in dir after the return, and the callers run the checker
    // against it; only the returned lines are meant to be changed.
    write_file(dir / "stimulus", stimulus);
    convert(dir / "stimulus", dir / "results");
    std::vector<std::string> lines;
    std::string text = read_file(dir / "results");
    // Each line keeps its newline and the last one must have it as well, since the next start is
    // reckoned from the newline found.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl + 1 - at));
        at = nl + 1;
    }
    return lines;
}

// No separator is put in, because the lines carry their own newlines; a line added by a test has
// to bring one too.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l;
    return s;
}

TEST(CheckProgram, ExplainsCorruptedResults) {
    temp_dir dir;
    const std::vector<std::string> good = converted_lines(dir);
    // The cases below index and erase by fixed positions, so the test stops here if the
    // converter's output has another shape.
    ASSERT_EQ(good.size(), 8u);
    ASSERT_EQ(good[1], "51_5b_f0\n");

    // The expected out is compared after listing() and the expected err after without_warnings(),
    // so neither holds statistics lines or $readmemh warnings.
    struct corruption {
        const char* name;
        std::vector<std::string> lines;
        int status;
        std::string out, err;
    };
    std::vector<corruption> cases;
    // The first number of a mismatch line is the results line, the second the stimulus line. They
    // agree here because the converter's output has as many lines as the stimulus, comments
    // included.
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
    // Every pair that exists matches, yet the status is 1: a difference in the number of entries
    // is enough to fail.
    auto missing_last = good;
    missing_last.pop_back();
    cases.push_back({"the last line missing", missing_last, 1,
                     "5 entries compared, 0 mismatches; 1 stimulus entry left over, from "
                     "stimulus line 8\n", ""});
    // The surplus is counted on the results side this time and named by its results line, 9, one
    // past the eight good lines.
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
    // The insertion further down comes first, since putting @0 at the front moves the later lines
    // by one. Index 3 follows the values @0 and @1, which makes @2 the right address there.
    addresses.insert(addresses.begin() + 3, "@2\n");
    addresses.insert(addresses.begin(), "@0\n");
    cases.push_back({"the address lines of the next entries", addresses, 0,
                     "6 entries compared, 0 mismatches\n", ""});
    // A memory of 32-bit words: {8'h00, y, u, v}.
    std::vector<std::string> words;
    // The pieces are cut by position: "51_5b_f0\n" gives 51, 5b and "f0\n", joined to "00515bf0\n"
    // with the newline taken along. Comment lines are copied unchanged.
    for (const std::string& line : good)
        words.push_back(line[0] == '/' ? line : "00" + line.substr(0, 2) + line.substr(3, 2) + line.substr(6));
    cases.push_back({"32-bit words", words, 0, "6 entries compared, 0 mismatches\n", ""});
    // The stimulus may carry a 0x prefix and draws only a warning for it; in the results it is an
    // error. The value itself is the right one, so the prefix alone is what is refused.
    auto prefixed = good;
    prefixed[1] = "0x515bf0\n";
    cases.push_back({"a 0x prefix", prefixed, 2, "",
                     "yuvconv-check: " + (dir / "results") +
                         ":2: not a value: a 0x prefix, which a results value does not take\n"});
    // Eight digits are no error in themselves, as the 32-bit words above show. What counts is the
    // digit 1 above the last six: 00515bf0 is read as a value and 01515bf0 is not.
    auto wide = good;
    wide[1] = "01515bf0\n";
    cases.push_back({"a digit beyond 24 bits", wide, 2, "",
                     "yuvconv-check: " + (dir / "results") +
                         ":2: not a value: more than 24 bits (a digit other than 0 before the last six)\n"});
    // Words that the testbench never wrote, or wrote only the low 24 bits
    // of: unknown bits above the value may hide anything, never a match.
    auto unwritten = words;
    // With x or z in the top byte the whole value is taken as unknown. The low 24 bits of zz29f06e
    // equal the expected 29_f0_6e, and still the entry is shown as zz_zz_zz and counted as a
    // mismatch. In 00xx00ff the top byte is known, so only Y is unknown.
    unwritten[1] = "xxxxxxxx\n";
    unwritten[6] = "zz29f06e\n";
    unwritten[7] = "00xx00ff\n";
    cases.push_back({"32-bit words with unknown bits", unwritten, 1,
                     "2: stimulus line 2 (1_ff_00_00): expected 51_5b_f0, got xx_xx_xx (Y unknown, U unknown, V unknown)\n"
                     "7: stimulus line 7 (1_00_00_ff): expected 29_f0_6e, got zz_zz_zz (Y unknown, U unknown, V unknown)\n"
                     "8: stimulus line 8 (0_10_00_ff): expected 10_00_ff, got xx_00_ff (Y unknown)\n"
                     "6 entries compared, 3 mismatches (2 converted, 1 passed through)\n", ""});
    // One unknown digit makes its whole component unknown, even though the other digit, 1, agrees
    // with the expected 10. No difference in numbers is given for such a component.
    auto unknown = good;
    unknown[7] = "1x_00_ff\n";
    cases.push_back({"an unknown digit", unknown, 1,
                     "8: stimulus line 8 (0_10_00_ff): expected 10_00_ff, got 1x_00_ff (Y unknown)\n"
                     "6 entries compared, 1 mismatch (0 converted, 1 passed through)\n", ""});

    // Only the results file is rewritten for each case; the stimulus is the one that
    // converted_lines left in dir.
    for (const corruption& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "results", joined(c.lines));
        const run_result r = run_program({dir / "stimulus", dir / "results"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(listing(r.out), c.out);
        EXPECT_EQ(without_warnings(r.err), c.err);
    }
}

// Six wrong values against the six entries, so that the listing can be cut to known lengths. The
// full listing is taken from a run without options and the shortened ones are built from it.
TEST(CheckProgram, ListsAsManyMismatchesAsAsked) {
    temp_dir dir;
    write_file(dir / "stimulus", stimulus);
    write_file(dir / "results", "000000\n000000\n000000\n000000\n000000\n000000\n");
    const std::string all = listing(run_program({dir / "stimulus", dir / "results"}).out);
    // Six mismatch lines and the summary. The searches below depend on this layout.
    ASSERT_EQ(std::count(all.begin(), all.end(), '\n'), 7);
    const std::string summary = "6 entries compared, 6 mismatches (4 converted, 2 passed through)";
    // The search starts before the final newline, at size - 2, and so finds the newline that ends
    // the line before the summary; one past it the summary begins.
    ASSERT_EQ(all.substr(all.rfind('\n', all.size() - 2) + 1), summary + "\n");
    const std::string summary_of_two = summary + ", 2 listed\n";
    const std::string none = summary + ", 0 listed\n";
    // This is the index just past the second newline, so the first second_end characters are
    // exactly the first two mismatch lines.
    const std::size_t second_end = all.find('\n', all.find('\n') + 1) + 1;
    const std::string two = all.substr(0, second_end) + summary_of_two;
    struct call {
        std::vector<std::string> options;
        std::string out;
    };
    // A limit that cuts nothing leaves the summary without the "listed" part: with six mismatches,
    // 6 gives the same text as no option at all. The largest count tried is 2^64 - 1, which must
    // be taken as it is and not wrap to a small number.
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
            // Position 0 puts the options before both files, 1 between them and 2 after them. The
            // outcome must be the same in the three places, status 1 included, since a shorter
            // listing does not make the mismatches go away.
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
    // Here the name carries the directory in front, so it does not look like an option to the
    // converter.
    convert(dir / "-q", dir / "good");
    // The bare name -q reaches the file only from inside its directory, so the working directory
    // is changed for the three runs below, which inherit it. The old one is kept to return to.
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const run_result r = run_program({"--", "-q", "good"});
    const run_result after = run_program({"-q", "--", "-q", "good"});
    const run_result options_after = run_program({"good", "--", "-q"});  // -q is a file here
    // The way back comes before the expectations, so that the rest of the test program runs in its
    // usual directory even if they fail.
    ASSERT_EQ(::chdir(here), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "6 entries compared, 0 mismatches\n");
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out, "6 entries compared, 0 mismatches\n");
    // -q, a stimulus list, as the results: named, not taken for --quiet.
    EXPECT_EQ(options_after.status, 2);
    // The order of the operands is good, then -q, so the error must name -q as the results file.
    // Only the start of the message is compared, up to the colon after the name.
    EXPECT_EQ(options_after.err.rfind("yuvconv-check: -q:", 0), 0u) << options_after.err;
}

TEST(CheckProgram, HelpAndVersion) {
    // Both spellings must succeed without any file, print the usage line first and leave standard
    // error empty.
    for (const char* option : {"--help", "-h"}) {
        const run_result r = run_program({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("Usage: yuvconv-check [OPTION]... STIMULUS RESULTS\n", 0), 0u);
        EXPECT_NE(r.out.find("--max-mismatches N"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    const run_result v = run_program({"--version"});
    EXPECT_EQ(v.status, 0);
    // The version comes from the build's macro and is joined to the text by the compiler, so the
    // line is compared whole.
    EXPECT_EQ(v.out, "yuvconv-check (yuvconv) " YUVCONV_VERSION "\n");
    // Help wins over a missing operand, as users expect.
    EXPECT_EQ(run_program({"--help", "only-one"}).status, 0);
}

// The same file serves as both operands, which is enough because each call must be refused before
// a comparison: standard output stays empty, and standard error holds the specific line followed
// by the usage hint.
TEST(CheckProgram, WrongCommandLinesAreTrouble) {
    temp_dir dir;
    write_file(dir / "f", stimulus);
    const std::string try_help =
        "Usage: yuvconv-check [OPTION]... STIMULUS RESULTS\n"
        "Try 'yuvconv-check --help' for more information.\n";
    // The first line is given without the program's name, which the loop puts in front.
    struct call {
        std::vector<std::string> args;
        std::string first_line;
    };
    // The values lie just outside what is accepted: 18446744073709551616 is 2^64, one more than
    // the largest count that the listing test uses, and "Y=" names a component without a number.
    // An empty value after = is refused with a message of its own kind, while an option that ends
    // the command line is told that it needs a value.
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

// Each failure must name the file as the user wrote it, give the system's reason and end with
// status 2, with no partial report on standard output.
TEST(CheckProgram, FilesThatCannotBeReadAreTrouble) {
    temp_dir dir;
    write_file(dir / "stimulus", stimulus);
    convert(dir / "stimulus", dir / "results");
    ::mkdir((dir / "folder").c_str(), 0755);
    struct call {
        std::string stimulus, results, err;
    };
    // The operator / binds tighter than +, so each message is the path followed by the reason.
    // /proc/self/mem can be opened, but a read at its start, address 0, fails with an input/output
    // error; it therefore tests a failing read where the others test the open.
    const call calls[] = {
        {dir / "missing", dir / "results", dir / "missing" + ": No such file or directory"},
        {dir / "stimulus", dir / "missing", dir / "missing" + ": No such file or directory"},
        {dir / "folder", dir / "results", dir / "folder" + ": Is a directory"},
        {dir / "stimulus", dir / "folder", dir / "folder" + ": Is a directory"},
        // Each file is refused as it is opened, the stimulus first.
        {dir / "folder", dir / "missing", dir / "folder" + ": Is a directory"},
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
    // Either operand may be -, so the run is made once with each list on standard input and the
    // other one as a named file.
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
        // The text "not a value" and its newline are 12 bytes, which is the offset set below.
        // Reading that began at the start of the file would meet this line and end with status 2.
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
    // After one value the next address is @1, so @5 is out of order. The message says "standard
    // input" in place of a file name and still counts lines, here 2.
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
        // Writes to /dev/full fail with "No space left on device" although it opens normally, so
        // the error shows only when the output is actually written out.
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

#include <cstdlib>

#include "conversion_variants.h"

namespace yuvconv {
namespace {

using namespace testing_support;

// The status is the shell's exit status, or -1 if the shell did not exit by itself.
struct shell_result {
    int status = -1;
    std::string out, err;
};

// A command line for /bin/sh in dir, with $CHECK the checker: the real
// shell's redirections, as users write them.
shell_result shell(const temp_dir& dir, const std::string& command) {
    // The parts are chained with &&, so the command does not run in the wrong directory if cd
    // fails. The path and the program name stand in single quotes, and the commands use "$CHECK"
    // in double quotes, so blanks in either are harmless.
    const std::string script = "cd '" + dir.path() + "' && CHECK='" YUVCONV_PROGRAM "' && " + command;
    const pid_t pid = ::fork();
    // This function returns a value, so ASSERT_ macros cannot be used in it; a failed fork is
    // thrown instead.
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // The two captures are files in dir with names of their own. They are set up before the
        // shell starts, so redirections within the command, such as >&- or >> log.txt, take effect
        // on top of them.
        const int out = ::open((dir / ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open((dir / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    shell_result r;
    // For a command line of several parts this is the status of the last one. Tests that need the
    // checker's own status from the middle of a line print it with echo $?.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(dir / ".out");
    r.err = read_file(dir / ".err");
    return r;
}

const std::string canonical_stimulus = "//_R_G_B\n1_ff_00_00\n1_00_ff_00\n0_12_34_56\n1_00_00_ff\n";

TEST(CheckProgram, ClosedStandardStreams) {
    temp_dir dir;
    write_file(dir / "st.txt", canonical_stimulus);
    convert(dir / "st.txt", dir / "res.txt");
    struct call {
        const char* command;
        std::string err;
    };
    // The redirection <&- closes standard input and >&- standard output, while 0>>res.txt leaves
    // standard input open for writing alone. In each call the message must name the stream or path
    // as it was given, with the system's reason for a bad descriptor.
    const call calls[] = {
        // Nothing is read, and no summary is made up.
        {"\"$CHECK\" - res.txt <&-", "yuvconv-check: standard input: Bad file descriptor\n"},
        {"\"$CHECK\" st.txt - <&-", "yuvconv-check: standard input: Bad file descriptor\n"},
        {"\"$CHECK\" st.txt /dev/stdin <&-", "yuvconv-check: /dev/stdin: Bad file descriptor\n"},
        // Standard input open for writing alone cannot be read either.
        {"\"$CHECK\" st.txt - 0>>res.txt", "yuvconv-check: standard input: Bad file descriptor\n"},
        // No file takes standard output's number: the report has nowhere to go.
        {"\"$CHECK\" st.txt res.txt >&-", "yuvconv-check: standard output: Bad file descriptor\n"},
        // Both names are looked at before anything is opened.
        {"\"$CHECK\" no.txt /dev/fd/9", "yuvconv-check: /dev/fd/9: Bad file descriptor\n"},
    };
    for (const call& c : calls) {
        SCOPED_TRACE(c.command);
        const shell_result r = shell(dir, c.command);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // With standard error closed, nothing that the program opens takes its
    // number: the report file holds the report alone.
    const shell_result r = shell(dir, "\"$CHECK\" --json r.json st.txt res.txt 2>&-");
    EXPECT_EQ(r.status, 0);
    // Had the report or an input been given descriptor 2, messages meant for standard error would
    // land in that file. The report must begin with its opening brace, and the stimulus must hold
    // what it held.
    EXPECT_EQ(read_file(dir / "r.json").rfind("{\n", 0), 0u);
    EXPECT_EQ(read_file(dir / "st.txt"), canonical_stimulus);
}

// A report path that leads to a file read, under any name, is refused before
// anything is compared, and the file is left as it was; a report named by a
// descriptor is written where the shell set it up, after the summary.
TEST(CheckProgram, ReportsNeverOverwriteTheirInputs) {
    temp_dir dir;
    write_file(dir / "st.txt", canonical_stimulus);
    convert(dir / "st.txt", dir / "res.txt");
    // Kept to compare with after each call, because a damaged results file would otherwise spoil
    // the later calls as well.
    const std::string results = read_file(dir / "res.txt");
    // A hard link and a symbolic link give the inputs second names that a comparison of path texts
    // would not catch. The symbolic link's target is relative and resolves within dir.
    ASSERT_EQ(::link((dir / "st.txt").c_str(), (dir / "hard.txt").c_str()), 0);
    ASSERT_EQ(::symlink("res.txt", (dir / "sym.txt").c_str()), 0);
    write_file(dir / "other.txt", "other\n");
    // The err text is a part of the message, searched for anywhere in standard error, unlike the
    // whole texts of the test before.
    struct call {
        const char* command;
        const char* err;
    };
    // The shell's <> opens a file for reading and writing without emptying it. A plain > would
    // truncate the input before the checker starts, and a read-only descriptor could be refused
    // for that reason alone, not for being an input.
    const call calls[] = {
        {"\"$CHECK\" --junit st.txt st.txt res.txt", "st.txt: is the stimulus, which a report never overwrites"},
        {"\"$CHECK\" st.txt res.txt --json ./res.txt", "./res.txt: is the results file, which a report"},
        {"\"$CHECK\" --json hard.txt st.txt res.txt", "hard.txt: is the stimulus,"},
        {"\"$CHECK\" --junit=sym.txt st.txt res.txt", "sym.txt: is the results file,"},
        {"\"$CHECK\" --json /dev/stdin - res.txt < st.txt", "/dev/stdin: is the stimulus,"},
        {"\"$CHECK\" --json /dev/stdout st.txt - < res.txt 1<>res.txt", "/dev/stdout: is the results file,"},
        {"\"$CHECK\" --json /dev/fd/3 st.txt res.txt 3<>st.txt", "/dev/fd/3: is the stimulus,"},
        // The two reports in one file: the second would replace the first.
        {"\"$CHECK\" --junit r.xml --json r.xml st.txt res.txt", "r.xml: is the JUnit report,"},
        // Nor when another file is trouble: the reports say so, never over a file read.
        {"\"$CHECK\" --json res.txt no.txt res.txt", "no.txt: No such file or directory"},
        {"\"$CHECK\" --junit st.txt st.txt res.txt.gz", "res.txt.gz: No such file or directory"},
        // A descriptor that cannot be written is not opened anew.
        {"\"$CHECK\" --json /dev/stdin st.txt res.txt < other.txt", "/dev/stdin: Bad file descriptor"},
    };
    for (const call& c : calls) {
        SCOPED_TRACE(c.command);
        const shell_result r = shell(dir, c.command);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The inputs are compared after each call and not once at the end, so a failure is
        // reported under the command that caused it.
        EXPECT_EQ(read_file(dir / "st.txt"), canonical_stimulus);
        EXPECT_EQ(read_file(dir / "res.txt"), results);
        EXPECT_EQ(read_file(dir / "other.txt"), "other\n");
    }
    // Standard output appended to keeps what it held, the summary and the report.
    write_file(dir / "log.txt", "earlier\n");
    const shell_result r = shell(dir, "\"$CHECK\" --json /dev/stdout st.txt res.txt >> log.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    // The searched prefix fixes the order: the earlier text, the summary, then the opening brace
    // of the report, with nothing between them.
    EXPECT_EQ(read_file(dir / "log.txt").rfind("earlier\n4 entries compared, 0 mismatches\n{\n", 0), 0u)
        << read_file(dir / "log.txt");
}

// A run that ends in trouble replaces an earlier run's reports with reports
// that say so, never over a file read.
TEST(CheckProgram, TroubleIsWrittenIntoTheReports) {
    temp_dir dir;
    write_file(dir / "st.txt", canonical_stimulus);
    convert(dir / "st.txt", dir / "res.txt");
    write_file(dir / "bad.txt", "51_5b_f0\nzz\n");
    struct call {
        const char* command;
        const char* message;
    };
    // The troubles come from different stages: a malformed line, a file that cannot be opened, a
    // wrong command line, a closed standard output and a refused report path. Reports named on the
    // command line are written in each of them.
    const call calls[] = {
        {"\"$CHECK\" --junit c.xml --json c.json st.txt bad.txt", "bad.txt:2: not a value: 2 digits, a value has six"},
        {"\"$CHECK\" --junit c.xml --json c.json no.txt res.txt", "no.txt: No such file or directory"},
        {"\"$CHECK\" --junit c.xml --json c.json st.txt", "two files are needed, STIMULUS and RESULTS"},
        {"\"$CHECK\" --junit c.xml --json c.json - - < st.txt",
         "STIMULUS and RESULTS cannot both be read from one descriptor"},
        {"\"$CHECK\" --junit c.xml --json c.json st.txt res.txt >&-", "standard output: Bad file descriptor"},
        // The report that would be written over the stimulus is not; the other says why.
        {"\"$CHECK\" --junit c.xml --json st.txt st.txt res.txt",
         "st.txt: is the stimulus, which a report never overwrites"},
    };
    for (const call& c : calls) {
        SCOPED_TRACE(c.command);
        // Both files are reset to the look of an earlier success before each call. A report left
        // untouched would still say passed and fail the checks below.
        write_file(dir / "c.xml", "<testsuite name=\"earlier\" tests=\"1\" failures=\"0\"/>\n");
        write_file(dir / "c.json", "{\"passed\": true}\n");
        const shell_result r = shell(dir, c.command);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir / "st.txt"), canonical_stimulus);
        const std::string junit = read_file(dir / "c.xml");
        // Trouble is counted as an error, not as a failure, in a suite with a single test.
        EXPECT_NE(junit.find("tests=\"1\" failures=\"0\" errors=\"1\""), std::string::npos) << junit;
        // The message is matched from its start and without a closing quote, so the expected text
        // may be a beginning of the full message.
        EXPECT_NE(junit.find("<error type=\"trouble\" message=\"" + std::string(c.message)), std::string::npos)
            << junit;
        // In the last call --json names the stimulus, which must not be written, so c.json is
        // looked at only when the command asks for it.
        if (std::strstr(c.command, "--json c.json")) {
            const std::string json = read_file(dir / "c.json");
            EXPECT_NE(json.find("\"passed\": false,\n  \"outcome\": \"trouble\",\n  \"error\": \"" +
                                std::string(c.message)),
                      std::string::npos)
                << json;
        }
    }
    // The reports of a comparison say how it went too.
    const shell_result ok = shell(dir, "\"$CHECK\" --json c.json st.txt res.txt");
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(read_file(dir / "c.json").find("\"outcome\": \"passed\""), std::string::npos);
    // A report that stands is written over, and nothing of a longer one is
    // left after it.
    const std::string fresh = read_file(dir / "c.json");
    // The reports are padded in turn with 100000 characters, far more than a report needs, and the
    // run must leave none of them behind. The JSON is compared with the one written before; the
    // XML is only searched for the padding character.
    for (const char* report : {"c.json", "c.xml"}) {
        write_file(dir / report, std::string(100000, '#'));
        const shell_result again = shell(dir, std::string("\"$CHECK\" --json c.json --junit c.xml st.txt res.txt"));
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(read_file(dir / "c.json"), fresh);
        EXPECT_EQ(read_file(dir / "c.xml").find('#'), std::string::npos);
    }
}

// One stream named as both lists is refused: the two readers would take
// turns at it. A regular file named twice is read twice, which is harmless.
TEST(CheckProgram, OneStreamIsNotReadAsBothLists) {
    temp_dir dir;
    write_file(dir / "st.txt", canonical_stimulus);
    convert(dir / "st.txt", dir / "res.txt");
    // The file both.txt holds the stimulus followed by the results, so a run that did share one
    // stream would have plausible data to read. The FIFO is made in the same command.
    ASSERT_EQ(::system(("cat '" + (dir / "st.txt") + "' '" + (dir / "res.txt") + "' > '" + (dir / "both.txt") +
                        "' && mkfifo '" + (dir / "fifo") + "'").c_str()),
              0);
    write_file(dir / "empty.txt", "");
    struct call {
        const char* command;
        int status;
        const char* err;
    };
    // A descriptor made with 3<&0 shares its file offset with standard input, so the two are one
    // open file. By contrast, 3<empty.txt 4<empty.txt opens the file twice with an offset each,
    // and is accepted. The 20 second timeout turns a run that waits on the FIFO into a wrong
    // status instead of a test that hangs.
    const call calls[] = {
        {"\"$CHECK\" /dev/stdin /dev/fd/3 < both.txt 3<&0", 2,
         "yuvconv-check: /dev/stdin and /dev/fd/3: one open file, which cannot be read as both STIMULUS and RESULTS\n"},
        {"\"$CHECK\" - /dev/fd/3 < both.txt 3<&0", 2,
         "yuvconv-check: standard input and /dev/fd/3: one open file, which cannot be read as both STIMULUS and "
         "RESULTS\n"},
        {"{ cat both.txt > fifo & } && timeout 20 \"$CHECK\" fifo fifo", 2,
         "yuvconv-check: fifo and fifo: one pipe, which cannot be read as both STIMULUS and RESULTS\n"},
        // A writer that is gone at once: opened a second time after it has
        // gone, the FIFO would wait for another writer for ever (seen under
        // the sanitizers, which slow the program between its two opens).
        {"{ : > fifo & } && timeout 20 \"$CHECK\" fifo fifo", 2,
         "yuvconv-check: fifo and fifo: one pipe, which cannot be read as both STIMULUS and RESULTS\n"},
        {"cat both.txt | \"$CHECK\" /dev/stdin /dev/fd/3 3<&0", 2,
         "yuvconv-check: /dev/stdin and /dev/fd/3: one pipe, which cannot be read as both STIMULUS and RESULTS\n"},
        {"\"$CHECK\" empty.txt ./empty.txt", 0, ""},
        {"\"$CHECK\" /dev/fd/3 /dev/fd/4 3<empty.txt 4<empty.txt", 0, ""},
    };
    for (const call& c : calls) {
        SCOPED_TRACE(c.command);
        const shell_result r = shell(dir, c.command);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

// A report path that names standard output's file is written where standard
// output stands, after the summary, as /dev/stdout is.
TEST(CheckProgram, AReportInStandardOutputsFileFollowsTheSummary) {
    temp_dir dir;
    write_file(dir / "st.txt", canonical_stimulus);
    convert(dir / "st.txt", dir / "res.txt");
    // With > the shell empties out.txt before the checker starts, with >> it keeps the earlier
    // text. In both, the report must follow the summary rather than be written over it from the
    // start of the file.
    for (const char* redirection : {">", ">>"}) {
        SCOPED_TRACE(redirection);
        write_file(dir / "out.txt", "earlier\n");
        const shell_result r = shell(dir, std::string("\"$CHECK\" --json out.txt st.txt res.txt ") + redirection +
                                              " out.txt");
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string out = read_file(dir / "out.txt");
        // The second character of the redirection tells the two apart: it is the terminating zero
        // for > and another > for >>, and only then is the earlier text expected in front.
        EXPECT_EQ(out.rfind(std::string(*redirection && redirection[1] ? "earlier\n" : "") +
                                "4 entries compared, 0 mismatches\n{\n",
                            0),
                  0u)
            << out;
        // The last four characters are the end of the JSON report, so nothing is written after it.
        EXPECT_EQ(out.substr(out.size() - 4), "]\n}\n");
    }
}

// The reports read by Python's own parsers, as CI scripts would read them.
TEST(CheckProgram, WritesReportsThatParsersRead) {
    // Python is used only to read the reports; without it the test is skipped, not failed.
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    temp_dir dir;
    write_file(dir / "st.txt", canonical_stimulus + "1_10_20_30\n");
    convert(dir / "st.txt", dir / "res.txt");
    std::string bad = read_file(dir / "res.txt");
    // Each replacement has the eight characters of the value it replaces, so lines and entries
    // keep their places: ef is one less than f0, and x makes the last component unknown.
    bad.replace(bad.find("51_5b_f0"), 8, "51_5b_ef");  // V -1
    bad.replace(bad.find("12_34_56"), 8, "12_34_5x");  // V unknown, passed through
    write_file(dir / "bad.txt", bad);
    // The script prints seven lines, and the later runs pick some of them by number with sed: 1 is
    // the outcome and the counts, 5 the names of failed cases, 7 the notes and the left-over
    // entries. A print added in between would shift those numbers. A failed assert stops the
    // script, so the output that follows it is missing.
    write_file(dir / "read.py", R"(
import json, sys, xml.etree.ElementTree as ET
j = json.load(open(sys.argv[1]))
suite = ET.parse(sys.argv[2]).getroot()
assert suite.tag == 'testsuite', suite.tag
cases = suite.findall('testcase')
assert int(suite.get('tests')) == len(cases) == 4
failed = [c.get('name') for c in cases if c.find('failure') is not None]
assert int(suite.get('failures')) == len(failed)
print(j['passed'], j['compared'], j['mismatches'], j['mismatches_converted'], j['mismatches_passed_through'])
print(j['summary'])
v = j['components']['V']
print(v['differ'], v['failing'], v['unknown'], v['histogram']['-1'], v['largest'])
print([(m['results_line'], m['stimulus_line'], m['input'], m['expected'], m['got'], m['differences']) for m in j['first_mismatches']])
print(failed)
v_failure = suite.find("testcase[@name='V']/failure")
print(v_failure.get('message') if v_failure is not None else None)
print(len(j['readmemh']), j['shift'], j['left_over'])
)");
    // The checker's status is printed by echo, since the shell itself ends with the status of the
    // Python script. With -q the summary says 0 listed, yet the JSON must still give both
    // mismatches.
    const shell_result r = shell(dir, "\"$CHECK\" -q --junit r.xml --json r.json st.txt bad.txt >/dev/null; echo $?; "
                                      "/usr/bin/python3 read.py r.json r.xml");
    EXPECT_EQ(r.err, "");
    // The unknown V counts among the two that differ, but not in the histogram, which holds only
    // the -1. It appears as None in the differences.
    EXPECT_EQ(r.out,
              "1\n"
              "False 5 2 1 1\n"
              "5 entries compared, 2 mismatches (1 converted, 1 passed through), 0 listed\n"
              "2 2 1 1 -1\n"
              "[(2, 2, '1_ff_00_00', '51_5b_f0', '51_5b_ef', {'V': -1}), "
              "(4, 4, '0_12_34_56', '12_34_56', '12_34_5x', {'V': None})]\n"
              "['V']\n"
              "V: 2 of 5 entries differ\n"
              "0 None None\n");
    // All well: no failure, and a left-over entry fails the count.
    const shell_result good = shell(dir, "\"$CHECK\" --junit g.xml --json g.json st.txt res.txt >/dev/null; echo $?; "
                                         "/usr/bin/python3 read.py g.json g.xml | sed -n '1p;5p'");
    EXPECT_EQ(good.out, "0\nTrue 5 0 0 0\n[]\n");
    const std::string all = read_file(dir / "res.txt");
    write_file(dir / "short.txt", all.substr(0, all.size() - 9));
    const shell_result left = shell(dir, "\"$CHECK\" --junit s.xml --json s.json st.txt short.txt >/dev/null; "
                                         "/usr/bin/python3 read.py s.json s.xml | sed -n '5p;7p'");
    EXPECT_EQ(left.out, "['entry count']\n"
                        "0 None {'file': 'stimulus', 'count': 1, 'from_line': 6}\n")
        << left.err;
    // A report that cannot be written is trouble.
    const shell_result missing = shell(dir, "\"$CHECK\" --json no/such/r.json st.txt res.txt");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "yuvconv-check: no/such/r.json: No such file or directory\n");
}

TEST(CheckProgram, ToleranceCountsNearEntriesApart) {
    temp_dir dir;
    write_file(dir / "st.txt", canonical_stimulus);
    convert(dir / "st.txt", dir / "res.txt");
    std::string near = read_file(dir / "res.txt");
    // One entry is off in two components: 5c is one more than 5b, and ef one less than f0.
    near.replace(near.find("51_5b_f0"), 8, "51_5c_ef");  // U +1, V -1
    write_file(dir / "near.txt", near);
    struct call {
        std::vector<std::string> options;
        int status;
        std::string summary;
    };
    // A single number applies to the three components, while in a list a component that is not
    // named gets 0. V=1 therefore does not excuse the entry, since its U is off by one as well,
    // and the count within tolerance is 0. The form --tolerance=U=1,V=1 shows that only the first
    // = separates the option from its value.
    const call calls[] = {
        {{}, 1, "4 entries compared, 1 mismatch\n"},
        {{"--tolerance", "1"}, 0, "4 entries compared, 0 mismatches, 1 within tolerance (Y=1,U=1,V=1)\n"},
        {{"-t1"}, 0, "4 entries compared, 0 mismatches, 1 within tolerance (Y=1,U=1,V=1)\n"},
        {{"--tolerance=U=1,V=1"}, 0, "4 entries compared, 0 mismatches, 1 within tolerance (Y=0,U=1,V=1)\n"},
        {{"--tolerance", "V=1"}, 1, "4 entries compared, 1 mismatch, 0 within tolerance (Y=0,U=0,V=1)\n"},
    };
    for (const call& c : calls) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        std::vector<std::string> args = c.options;
        args.push_back(dir / "st.txt");
        args.push_back(dir / "near.txt");
        const run_result r = run_program(args);
        EXPECT_EQ(r.status, c.status);
        // Statistics lines may stand before the summary, so only the last line is compared, cut
        // out from just past the last newline but one.
        EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), c.summary) << r.out;
    }
}

TEST(CheckProgram, WarnsOnceOfEachKindOfLineThatReadmemhReadsOtherwise) {
    temp_dir dir;
    write_file(dir / "st.txt", "1_ff_00_00\n1 00 ff 00\n0x1_00_00_ff\n1 2 3 4\n\n");
    convert(dir / "st.txt", dir / "res.txt");
    const run_result r = run_program({dir / "st.txt", dir / "res.txt"});
    EXPECT_EQ(r.status, 0);  // warnings leave the status as it is
    const std::string tail = " that $readmemh reads otherwise than yuvconv: ";
    const std::string advice =
        "; for a testbench that loads the list with $readmemh, write it in the canonical spelling (1_ff_00_00)\n";
    const std::string head = "yuvconv-check: warning: " + (dir / "st.txt") + ": ";
    // The whole of standard error is compared, so the three warnings must come in this order and
    // nothing else may be printed. The wording changes from "lines" to "line" with the count.
    EXPECT_EQ(r.err, head + "2 lines (first: line 2)" + tail +
                         "white space between fields, which $readmemh reads as a word each" + advice + head +
                         "1 line (first: line 3)" + tail + "a 0x prefix, which $readmemh refuses" + advice +
                         head + "1 line (first: line 5)" + tail +
                         "fewer than four numbers, where yuvconv keeps the values of the line before and "
                         "$readmemh does not" + advice);
    // The canonical spelling draws none.
    write_file(dir / "canonical.txt", canonical_stimulus);
    convert(dir / "canonical.txt", dir / "res.txt");
    // Here standard error is compared without the filter used elsewhere, so a stray warning fails
    // the test.
    EXPECT_EQ(run_program({dir / "canonical.txt", dir / "res.txt"}).err, "");
}

// Results as a design with a known fault computes them: the report names
// the fault.
TEST(CheckProgram, NamesTheLikelyCause) {
    temp_dir dir;
    std::string list, results;
    // A fixed start value gives the same 5000 colours on each run. The unsigned arithmetic wraps
    // modulo 2^32, which the generator relies on.
    std::uint32_t state = 12345;
    for (int i = 0; i < 5000; ++i) {
        state = state * 1664525u + 1013904223u;
        // The three bytes come from bits 8 to 31, each cut to its low eight bits by the
        // conversion. The lowest byte is left out, since in a generator modulo a power of two the
        // low bits repeat soonest.
        const std::uint8_t r = state >> 8, g = state >> 16, b = state >> 24;
        char line[32];
        std::snprintf(line, sizeof line, "1_%02x_%02x_%02x\n", r, g, b);
        list += line;
        const auto v = conversion_variants[0].convert(1, r, g, b);  // rounding omitted
        // Results are written as six digits without underscores, a spelling that the checker reads
        // like 51_5b_f0.
        std::snprintf(line, sizeof line, "%02x%02x%02x\n", v[0], v[1], v[2]);
        results += line;
    }
    // The results above were made with entry 0 of the table. This check ties that index to the
    // name expected below, so a reordered table stops the test here.
    ASSERT_EQ(std::string(conversion_variants[0].name), "rounding omitted (floor)");
    write_file(dir / "st.txt", list);
    write_file(dir / "res.txt", results);
    // With -q no mismatch is listed, but the lines on statistics and causes remain, and those are
    // what is examined.
    const run_result r = run_program({"-q", dir / "st.txt", dir / "res.txt"});
    EXPECT_EQ(r.status, 1);
    for (const char c : {'Y', 'U', 'V'}) {
        // The newline in front ties the match to the start of a line, and "all" requires that the
        // cause covers each mismatch of the component, not only some.
        const std::size_t at = r.out.find(std::string("\n") + c + ": all ");
        ASSERT_NE(at, std::string::npos) << r.out;
        // The variable at is the newline before the line, so the line begins at at + 1 and its
        // length is the next newline's index less at + 1.
        const std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
        EXPECT_NE(line.find(" mismatches are explained by: rounding omitted (floor)"), std::string::npos) << line;
        EXPECT_NE(line.find("(tried on "), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace yuvconv
