// Colour lists: line classes, the record kept from line to line, output lines,
// lines of any length and any chunking, and the fast path against the exact one.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "colour_list.h"
#include "convert_support.h"
#include "line_generator.h"
#include "oracle.h"

namespace yuvconv {
namespace {

using namespace std::string_literals;
using testing_support::convert_in_pieces;
using testing_support::convert_whole;
using testing_support::reference_list;

struct list_case {
    const char* name;
    std::string input, output;
};

const std::string long_comment = "/" + std::string(254, 'c') + "x" + std::string(44, 'c');
const std::string data_255 = "1_ff_00_00" + std::string(245, ' ');

const list_case list_cases[] = {
    {"worked examples",
     "1_ff_00_00\n1_00_ff_00\n1 0 0 FF\n0_12_34_56\n100_ff_00_00\n1_1ff_0_0\n0x1_0xff_0_0\n"
     "//_R_G_B\n",
     "51_5b_f0\n90_36_22\n29_f0_6e\n12_34_56\nff_00_00\n51_5b_f0\n51_5b_f0\n//_R_G_B\n"},
    {"a short line keeps the other slots", "1_ff_ff_ff\n0_10\n", "eb_80_80\n10_ff_ff\n"},
    {"an empty line repeats the record", "1_ff_00_00\n\n", "51_5b_f0\n51_5b_f0\n"},
    {"the record starts at zero", "\n1\n", "00_00_00\n10_80_80\n"},
    {"a blank then / is a data line", "1_ff_00_00\n /x\n", "51_5b_f0\n51_5b_f0\n"},
    {"comments never touch the record", "1_ff_00_00\n/ 0 1 2 3\n\n",
     "51_5b_f0\n/ 0 1 2 3\n51_5b_f0\n"},
    {"last comment line without newline", "1_00_ff_00\n/end", "90_36_22\n/end"},
    {"last data line without newline", "/x\n1_ff_00_00", "/x\n51_5b_f0\n"},
    {"a lone slash", "/\n", "/\n"},
    {"an empty list", "", ""},
    {"only newlines", "\n\n", "00_00_00\n00_00_00\n"},
    {"a long comment line is copied whole", long_comment + "\n1_ff_00_00\n",
     long_comment + "\n51_5b_f0\n"},
    {"a data line of 255 bytes gives one line", data_255 + "\n", "51_5b_f0\n"},
    {"fields far apart", "1" + std::string(1000, ' ') + "ff" + std::string(1000, '_') + "0 0\n",
     "51_5b_f0\n"},
    {"NUL inside a comment line", "/a\0b\n"s, "/a\0b\n"s},
    {"NUL ends the scan of a data line", "0_00_11_22\n1 ff\0 12 34\n"s, "00_11_22\n5d_65_e7\n"},
    {"carriage returns are white space", "1_ff_00_00\r\n/c\r\n", "51_5b_f0\n/c\r\n"},
    {"fields after the fourth are ignored", "1 ff 0 0 77 zz\n", "51_5b_f0\n"},
    {"output is lower case", "0 AB CD EF\n", "ab_cd_ef\n"},
    {"only the flag's low byte decides", "200 1 2 3\n101 0 0 0\n", "01_02_03\n10_80_80\n"},
    {"minus one is ff", "1 -1 -1 -1\n", "eb_80_80\n"},
    {"non-ASCII data line", "1 ff 0 0\n\xc3\xa9\n", "51_5b_f0\n51_5b_f0\n"},
};

TEST(ListConversion, ConvertsLists) {
    for (const list_case& c : list_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert_whole(c.input, true), c.output);
        EXPECT_EQ(convert_whole(c.input, false), c.output);
        EXPECT_EQ(reference_list(c.input), c.output);
    }
}

TEST(ListConversion, MatchesTheCLibraryOnGeneratedLists) {
    testing_support::line_generator gen(11);
    for (int i = 0; i < 3000; ++i) {
        const std::string input = gen.list(1 + static_cast<int>(gen.pick(60)));
        const std::string expected = reference_list(input);
        ASSERT_EQ(convert_whole(input, true), expected) << i;
        ASSERT_EQ(convert_whole(input, false), expected) << i;
    }
}

// However the input is cut and however little room the output has, the
// output is the same.
TEST(ListConversion, PiecesConvertLikeTheWhole) {
    for (const list_case& c : list_cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
            bool first = true;
            const auto two_pieces = [&]() -> std::size_t {
                if (!first) return c.input.size();
                first = false;
                return cut;
            };
            ASSERT_EQ(convert_in_pieces(c.input, true, two_pieces, 64), c.output) << cut;
        }
        for (std::size_t piece = 1; piece <= 17; ++piece)
            for (std::size_t room = output_line_size; room <= 20; room += 11)
                ASSERT_EQ(convert_in_pieces(c.input, true, [&] { return piece; }, room), c.output)
                    << piece << ' ' << room;
    }
    testing_support::line_generator gen(12);
    std::mt19937 rng(13);
    for (int i = 0; i < 2000; ++i) {
        const std::string input = gen.list(1 + static_cast<int>(gen.pick(40)));
        const std::string whole = convert_whole(input);
        const std::size_t most = 1 + rng() % 40;
        const auto random_piece = [&] { return 1 + rng() % most; };
        const std::size_t room = output_line_size + rng() % 30;
        ASSERT_EQ(convert_in_pieces(input, true, random_piece, room), whole) << i;
        ASSERT_EQ(convert_in_pieces(input, false, random_piece, room), whole) << i;
    }
}

struct fast_case {
    const char* line;  // followed by padding to the fast path's window
    bool taken;
    std::uint32_t flag, r, g, b;
};

TEST(FastPath, TakesTheCommonShapesOnly) {
    const fast_case cases[] = {
        {"1_ab_cd_ef\n", true, 1, 0xab, 0xcd, 0xef},
        {"0 AB\tCD_Ef\n", true, 0, 0xab, 0xcd, 0xef},
        {"1f_00_01_02\n", true, 0x1f, 0, 1, 2},
        {"1_ab_cd_ef\r\n", true, 1, 0xab, 0xcd, 0xef},
        {"1_ab_cd_ef zz\n", true, 1, 0xab, 0xcd, 0xef},
        {"1_ab_cd_efa\n", false, 0, 0, 0, 0},   // a longer last field
        {"1__ab_cd_ef\n", false, 0, 0, 0, 0},   // two separators
        {"1_0x_cd_ef\n", false, 0, 0, 0, 0},
        {"-1_ab_cd_ef\n", false, 0, 0, 0, 0},
        {"123_ab_cd_ef\n", false, 0, 0, 0, 0},
        {"1\vab_cd_ef\n", false, 0, 0, 0, 0},   // rarer white space takes the exact path
        {"1_ab_cd_ef", false, 0, 0, 0, 0},      // no newline in reach
        {"/_ab_cd_ef\n", false, 0, 0, 0, 0},
        {"1_\xab" "b_cd_ef\n", false, 0, 0, 0, 0},
    };
    for (const fast_case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string buffer = c.line;
        const std::size_t length = buffer.size();
        buffer.resize(std::max(length, fast_path_window), '9');
        const char* p = buffer.data();
        char out[output_line_size];
        char* o = out;
        entry_record record{{7, 7, 7, 7}};
        const bool taken = convert_common_line(p, buffer.data() + buffer.size(), o, record);
        EXPECT_EQ(taken, c.taken);
        if (taken) {
            EXPECT_EQ(p, buffer.data() + length);
            EXPECT_EQ(o, out + output_line_size);
            EXPECT_EQ(record.slots[flag_slot], c.flag);
            EXPECT_EQ(record.slots[r_slot], c.r);
            EXPECT_EQ(record.slots[g_slot], c.g);
            EXPECT_EQ(record.slots[b_slot], c.b);
        } else {
            EXPECT_EQ(p, buffer.data());
            EXPECT_EQ(o, out);
            EXPECT_EQ(record.slots[flag_slot], 7u);
        }
    }
}

// Lines of the common shapes with a byte of some class put in, taken out or
// changed anywhere: the fast path gives exactly what the exact path gives.
TEST(FastPath, MatchesTheExactPathNearTheCommonShapes) {
    testing_support::line_generator gen(14);
    for (int i = 0; i < 20000; ++i) {
        std::string input;
        const int lines = 1 + static_cast<int>(gen.pick(8));
        for (int l = 0; l < lines; ++l) input += gen.near_common() + "\n";
        const std::string exact = convert_whole(input, false);
        ASSERT_EQ(convert_whole(input, true), exact) << i;
        ASSERT_EQ(reference_list(input), exact) << i;
    }
}

TEST(FastPath, MatchesTheExactPathOnEveryByteInEveryPosition) {
    const std::string lines[] = {"1_ab_cd_ef\n", "0f 00\t10_ff\n"};
    for (const std::string& base : lines) {
        for (std::size_t at = 0; at < base.size(); ++at) {
            for (int c = 0; c < 256; ++c) {
                std::string line = base;
                line[at] = static_cast<char>(c);
                const std::string input = "1_12_34_56\n" + line + line + "0 1 2 3 4 5 6 7 8\n";
                ASSERT_EQ(convert_whole(input, true), convert_whole(input, false))
                    << at << ' ' << c;
            }
        }
    }
}

}  // namespace
}  // namespace yuvconv
