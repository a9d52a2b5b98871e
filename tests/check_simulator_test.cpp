// Results written by a real simulator: Icarus Verilog's $writememh, with its
// "// 0x00000010" address comments and its x and z digits, are read and
// compared as they stand. Skipped when Icarus is not installed.
#include <gtest/gtest.h>

#include <cstdio>

#include "program_support.h"

namespace yuvconv {
namespace {

using namespace testing_support;

int run(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> argv;
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

class Simulator : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(IVERILOG).empty() || ::access(IVERILOG, X_OK) != 0 ||
            ::access(VVP, X_OK) != 0)
            GTEST_SKIP() << "Icarus Verilog (iverilog, vvp) is not installed";
        // 40 entries, a comment line before them: the results' line numbers,
        // with Icarus's address comments, differ from the stimulus's.
        std::string stimulus = "// R G B, converted but for every fifth\n";
        for (int i = 0; i < 40; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "%d_%02x_%02x_%02x\n", i % 5 != 0, (i * 37) & 0xff,
                          (i * 91 + 7) & 0xff, (i * 13 + 100) & 0xff);
            stimulus += line;
        }
        write_file(dir / "stimulus", stimulus);
        stimulus_lines = lines_of(stimulus);
        ASSERT_EQ(run({YUVCONV_CONVERTER, dir / "stimulus", dir / "expected"}), 0);
        expected = lines_of(read_file(dir / "expected"));
        ASSERT_EQ(expected.size(), 41u);
        ASSERT_EQ(run({IVERILOG, "-o", dir / "tb", YUVCONV_SOURCE_DIR "/tests/fixtures/writememh_tb.v"}), 0);
    }

    temp_dir dir;
    std::vector<std::string> expected;  // yuvconv's output, a line each
    std::vector<std::string> stimulus_lines;
};

TEST_F(Simulator, WritememhResultsOfTheConverterMatch) {
    ASSERT_EQ(run({VVP, "-n", dir / "tb", "+expected=" + dir / "expected",
                   "+results=" + dir / "results"}), 0);
    const std::vector<std::string> written = lines_of(read_file(dir / "results"));
    // What Icarus writes: six digits a line, and an address comment before
    // every sixteen.
    ASSERT_EQ(written.size(), 43u);
    EXPECT_EQ(written[0], "// 0x00000000");
    EXPECT_EQ(written[17], "// 0x00000010");
    EXPECT_EQ(written[1].size(), 6u);

    const run_result r = run_program({dir / "stimulus", dir / "results"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "40 entries compared, 0 mismatches\n");
    EXPECT_EQ(r.err, "");
}

// A memory of 32-bit words, as a design's testbench may keep {8'h00, y, u,
// v}: eight digits a line, the two first zeros.
TEST_F(Simulator, WritememhResultsOf32BitWordsMatch) {
    ASSERT_EQ(run({VVP, "-n", dir / "tb", "+expected=" + dir / "expected", "+results=" + dir / "results",
                   "+words"}), 0);
    const std::vector<std::string> written = lines_of(read_file(dir / "results"));
    ASSERT_EQ(written.size(), 43u);
    EXPECT_EQ(written[1], "00" + expected[1].substr(0, 2) + expected[1].substr(3, 2) + expected[1].substr(6));
    const run_result r = run_program({dir / "stimulus", dir / "results"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "40 entries compared, 0 mismatches\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Simulator, WritememhResultsWithWrongAndUnknownValuesAreExplained) {
    ASSERT_EQ(run({VVP, "-n", dir / "tb", "+expected=" + dir / "expected",
                   "+results=" + dir / "results", "+corrupt"}), 0);
    // Entries 3, 20 and 33: stimulus lines 5, 22 and 35; results lines 5, 23
    // and 37, past the address comments.
    const std::string e3 = expected[4], e20 = expected[21], e33 = expected[34];
    ASSERT_NE(e3.substr(6), "ff");
    char v3[3];
    std::snprintf(v3, sizeof v3, "%02x", std::stoi(e3.substr(6), nullptr, 16) + 1);
    const std::string want =
        "5: stimulus line 5 (" + stimulus_lines[4] + "): expected " + e3 + ", got " + e3.substr(0, 6) + v3 +
        " (V +1)\n" + "23: stimulus line 22 (" + stimulus_lines[21] + "): expected " + e20 +
        ", got xx_xx_xx (Y unknown, U unknown, V unknown)\n" + "37: stimulus line 35 (" + stimulus_lines[34] +
        "): expected " + e33 + ", got " + e33[0] + "z" + e33.substr(2) + " (Y unknown)\n";
    const run_result r = run_program({dir / "stimulus", dir / "results"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, want.size()), want);
    // Then the statistics, the causes (none: unknown digits), and the summary.
    EXPECT_NE(r.out.find("\nV: 2 of 40 differ"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nY: no known fault explains all 2 mismatches, 2 with unknown digits"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
              "40 entries compared, 3 mismatches (2 converted, 1 passed through)\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace yuvconv
