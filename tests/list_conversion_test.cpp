// Colour lists: line classes, the record kept from line to line, output lines,
// lines of any length and any chunking, and the fast path against the exact one.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "colour_list.h"
#include "convert_support.h"
#include "line_generator.h"
#include "oracle.h"

namespace yuvconv {
namespace {

using namespace std::string_literals;
using testing_support::available_paths;
using testing_support::convert_in_pieces;
using testing_support::path_name;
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
        for (fast_path path : available_paths())
            EXPECT_EQ(convert_whole(c.input, path), c.output) << path_name(path);
        EXPECT_EQ(reference_list(c.input), c.output);
    }
}

TEST(ListConversion, MatchesTheCLibraryOnGeneratedLists) {
    testing_support::line_generator gen(11);
    for (int i = 0; i < 3000; ++i) {
        const std::string input = gen.list(1 + static_cast<int>(gen.pick(60)));
        const std::string expected = reference_list(input);
        for (fast_path path : available_paths())
            ASSERT_EQ(convert_whole(input, path), expected) << i << ' ' << path_name(path);
    }
}

// Long lists of one spelling and of every spelling, each converted as the C
// library reads it.
TEST(ListConversion, LongListsOfOneAndOfEverySpelling) {
    testing_support::line_generator gen(14);
    const struct {
        const char* name;
        std::function<std::string()> line;
    } kinds[] = {
        {"one spelling", [&] { return gen.common(); }},
        {"every spelling", [&] { return gen.well_formed(); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::string input;
        for (int i = 0; i < 20000; ++i) input += kind.line() + '\n';
        const std::string expected = reference_list(input);
        for (fast_path path : available_paths())
            ASSERT_EQ(convert_whole(input, path), expected) << path_name(path);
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
            for (fast_path path : available_paths()) {
                first = true;
                ASSERT_EQ(convert_in_pieces(c.input, path, two_pieces, 64), c.output)
                    << cut << ' ' << path_name(path);
            }
        }
        for (fast_path path : available_paths())
            for (std::size_t piece = 1; piece <= 40; piece += 3)
                for (std::size_t room = output_line_size; room <= 20; room += 11)
                    ASSERT_EQ(convert_in_pieces(c.input, path, [&] { return piece; }, room), c.output)
                        << piece << ' ' << room << ' ' << path_name(path);
    }
    testing_support::line_generator gen(12);
    std::mt19937 rng(13);
    for (int i = 0; i < 2000; ++i) {
        const std::string input = gen.list(1 + static_cast<int>(gen.pick(40)));
        const std::string whole = convert_whole(input);
        // Small pieces and little room, or pieces and room enough for the
        // fast paths' 64-byte blocks.
        const bool roomy = i % 2 == 1;
        const std::size_t most = 1 + rng() % (roomy ? 300 : 80);
        const auto random_piece = [&] { return 1 + rng() % most; };
        const std::size_t room = roomy ? block_output_room + rng() % 600 : output_line_size + rng() % 30;
        for (fast_path path : available_paths())
            ASSERT_EQ(convert_in_pieces(input, path, random_piece, room), whole)
                << i << ' ' << path_name(path);
    }
}

// Each fast path takes the lines it is meant for (else the comparisons below
// would prove nothing) and leaves the rest to the exact path.
TEST(FastPath, RunsTakeWhatTheyAreMeantFor) {
    struct run_case {
        std::string line;
        bool taken;
    };
    const run_case cases[] = {
        {"1_ab_cd_ef\n", true},
        {"01 AB CD EF\n", true},
        {"  1  0xff\t-1 +20\n", true},
        {"0x1_0XFF_0_0\n", true},
        {"0x1 0xab 0XCD\t0xef\n", true},
        {"0x1 0xab 0xcd 0xef0\n", true},
        {"1 2\n", true},
        {"\n", true},
        {" \t \r\n", true},
        {"1 0000000000000000ff 0 0\n", true},  // leading zeros
        {"1 10000000000000000 0 0\n", true},   // past 64 bits
        {"-000123456789abcdef01 1 2 3\n", true},
        {"1 0x 5 6\n", true},                  // a prefix without digits
        {"1 00x5 0 0\n", true},                // the x stops the scan
        {"0X0xc 1 2 3\n", true},               // a second prefix ends the field
        {"1 - 5\n", true},                     // a sign alone stops it
        {"1 ff 0 0 zz\n", true},               // text after the fields
        {"1_ff_00_00 trailing\n", true},
        {"1_ff_00_00 trailing words, 26\n", true},            // its newline past 16 bytes
        {"1_ff_00_00" + std::string(30, ' ') + "text\n", true},  // and past 32
        {"1_ff_00_00_x\n", true},
        {"1_ff_00_00\r\n", true},
        {"zz\n", true},
        {" /x\n", true},
        {"\r\n", true},
        {"1 f\0f 0 0\n"s, true},              // a NUL stops it
        {"/ comment\n", true},                  // copied
        {"1 2 3 4" + std::string(30, ' ') + "\n", true},
        {"1 2 3 4" + std::string(70, ' ') + "\n", false},  // longer than the window
        {"1" + std::string(70, '0') + " 2\n", false},
    };
    for (fast_path path : available_paths()) {
        const fast_run_fn run = fast_run_for(path);
        if (!run) continue;
        for (const run_case& c : cases) {
            SCOPED_TRACE(std::string(path_name(path)) + " " + c.line);
            std::string buffer = c.line + std::string(block_size, '\0');
            const char* p = buffer.data();
            char out[1024];
            char* o = out;
            entry_record record;
            run(p, buffer.data() + buffer.size(), o, out + sizeof out, record);
            const bool taken = c.taken;
            EXPECT_EQ(p == buffer.data() + c.line.size(), taken);
            if (taken) {
                EXPECT_EQ(std::string(out, static_cast<std::size_t>(o - out)),
                          convert_whole(c.line, fast_path::exact));
            } else {
                EXPECT_EQ(o, out);
            }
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
        const std::string exact = convert_whole(input, fast_path::exact);
        for (fast_path path : available_paths())
            ASSERT_EQ(convert_whole(input, path), exact) << i << ' ' << path_name(path);
        ASSERT_EQ(reference_list(input), exact) << i;
    }
}

TEST(FastPath, MatchesTheExactPathOnEveryByteInEveryPosition) {
    const std::string lines[] = {"1_ab_cd_ef\n", "0f 00\t10_ff\n", " -1 0x2f\t+0_10\n",
                                 "1_ab_cd_ef\r\n", "0x1 0xab 0xcd 0xef\n",
                                 "1 00000000000000001f -0x0 0\n"};
    for (const std::string& base : lines) {
        for (std::size_t at = 0; at < base.size(); ++at) {
            for (int c = 0; c < 256; ++c) {
                std::string line = base;
                line[at] = static_cast<char>(c);
                const std::string input = "1_12_34_56\n" + line + line + "0 1 2 3 4 5 6 7 8\n";
                const std::string exact = convert_whole(input, fast_path::exact);
                for (fast_path path : available_paths())
                    ASSERT_EQ(convert_whole(input, path), exact)
                        << at << ' ' << c << ' ' << path_name(path);
            }
        }
    }
}

// Lines of every class that the block reading of the vector paths tells
// apart.
const std::string block_line_kinds[] = {
    "1 0000000000000000000ff 0 0",        // leading zeros past 16 digits
    "1 123456789abcdef012 0 0",           // past 64 bits
    "fffffffffffffffffffffffff 1 2 3",    // past 64 bits, the flag
    "-0000000000000000000000000001 2 3 4",
    "1 -8000000000000000 0 0",
    "1 -10000000000000000 0 0",           // negative past 64 bits
    "-1 -ff +0x10 -0",
    "1 0x 5 6",                           // a prefix without digits
    "0x",
    "1 00x5 0 0",                         // the x stops the scan
    "0X0xc 1 2 3",
    "1 - 5",                              // a sign alone
    "1 +-5 3",
    "+",
    "1 f\0f 0 0"s,                        // a NUL stops the scan
    "1_ff_00_00\r",
    "\r",
    " /x",
    "zz",
    "/ comment line 1 2 3",
    "/",
    "",
    "  \t ",
    "1 2",
    "1 2 3 4 5 6 7 8 9",
    "1_ff_00_00 trailing",
    "1_ff_00_00_x",
    "1__ff 80_00",
    "0x1 0xab 0XCD\t0xef",
    "1\v2\f3\r4",
    "1 " + std::string(40, ' ') + "2 3 4",    // long enough to cross most blocks
    "1 2 3 4" + std::string(60, '_'),         // longer than a block
    "\xff\x80 1 2",
    "1_2_3_4\x7f",
};

// Each kind at every offset from the start of a 64-byte block (so that it
// crosses the block's end at every byte too), among common and mixed lines,
// converted whole and with output room running out around a block's need:
// every path gives what the exact path gives, and what sscanf gives.
TEST(FastPath, BlockReadingMatchesTheExactPathAtEveryOffset) {
    const std::string around[] = {"1_ab_cd_ef", " -1 0x2f\t+0_10", "0f 00\t10_ff", "1_ab_cd_ef\r"};
    for (const std::string& kind : block_line_kinds) {
        std::string pattern;
        for (int i = 0; i < 4; ++i) pattern += kind + "\n" + around[i] + "\n" + kind + "\n" + kind + "\n";
        for (std::size_t shift = 0; shift <= 70; ++shift) {
            // A comment line of `shift` bytes, or an empty line for 1.
            const std::string filler = shift == 0   ? ""
                                       : shift == 1 ? "\n"
                                                    : "/" + std::string(shift - 2, 'c') + "\n";
            const std::string input = "1_12_34_56\n" + filler + pattern + "0 1 2 3 4 5\n\n" + kind;
            SCOPED_TRACE(testing::PrintToString(kind) + " after " + std::to_string(shift));
            const std::string exact = convert_whole(input, fast_path::exact);
            ASSERT_EQ(reference_list(input), exact);
            for (fast_path path : available_paths()) {
                ASSERT_EQ(convert_whole(input, path), exact) << path_name(path);
                for (std::size_t room : {block_output_room - output_line_size, block_output_room - 1,
                                         block_output_room, block_output_room + 7,
                                         block_output_room + 64})
                    ASSERT_EQ(convert_in_pieces(input, path, [&] { return input.size(); }, room), exact)
                        << path_name(path) << " room " << room;
            }
        }
    }
}

// Lines whose spelling changes at random, with signs, prefixes and runs of
// separators, the portable path reads in blocks (comment lines among them):
// here nearly every line after the first two, with each kind at every offset
// from a block's start.
TEST(FastPath, PortableBlockReadingMatchesTheExactPathAtEveryOffset) {
    const std::string around[] = {" -1 0x2f\t+0_10", "0f 00\t10_ff", "+1__2", "/ comment"};
    for (const std::string& kind : block_line_kinds) {
        std::string pattern;
        for (const std::string& other : around) pattern += kind + "\n" + other + "\n" + kind + "\n";
        for (std::size_t shift = 0; shift <= 70; ++shift) {
            const std::string filler = shift == 0   ? ""
                                       : shift == 1 ? "\n"
                                                    : std::string("-").append(shift - 2, '1') + "\n";
            const std::string input = "-1 2\n+3\n" + filler + pattern + kind;
            SCOPED_TRACE(testing::PrintToString(kind) + " after " + std::to_string(shift));
            const std::string exact = convert_whole(input, fast_path::exact);
            ASSERT_EQ(reference_list(input), exact);
            ASSERT_EQ(convert_whole(input, fast_path::portable), exact);
            for (std::size_t room : {block_output_room - 1, block_output_room + 7})
                ASSERT_EQ(convert_in_pieces(input, fast_path::portable, [&] { return input.size(); }, room), exact)
                    << " room " << room;
        }
    }
}

std::string repeated(const std::string& line, unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n; ++i) s += line;
    return s;
}

// The portable path reads lines of the commonest shapes by their shape, and
// turns to another shape when its lines come often enough: runs of each
// shape after runs of each other, with lines of other spellings between
// (which also carry the record over), a last line cut short, whole and in
// pieces, with output room running out.
TEST(FastPath, PortableShapesInTurn) {
    const std::string shaped[] = {"1_ab_cd_ef\n",           "0f 00\t10_FF\n",        "0x1 0xab 0XCD\t0xef\n",
                                  "0X1f_0xab 0xcd 0xEF\r\n", "1_ab_cd_ef trailing\n", "0x0 0x00 0x7f 0x80_x\n"};
    const std::string others[] = {"1 2\n", "-3\n", "\n", "/ c\n", "1 0x 5 6\n", "0x1 0xab 0xcd 0xe\n", "1_ab_cd_e\n"};
    for (const std::string& a : shaped) {
        for (const std::string& b : shaped) {
            for (const std::string& other : others) {
                for (unsigned run : {1u, 2u, 3u, 5u, 20u}) {
                    const std::string input = repeated(a, run) + other + repeated(b, run) + other + other +
                                              repeated(a, run) + other + repeated(b, run) + b.substr(0, b.size() - 1);
                    SCOPED_TRACE(testing::PrintToString(a) + " then " + testing::PrintToString(b) + " x " +
                                 std::to_string(run) + " with " + testing::PrintToString(other));
                    const std::string exact = convert_whole(input, fast_path::exact);
                    ASSERT_EQ(reference_list(input), exact);
                    ASSERT_EQ(convert_whole(input, fast_path::portable), exact);
                    for (std::size_t piece : {std::size_t{7}, input.size()})
                        for (std::size_t room : {output_line_size, 4 * output_line_size + 3, block_output_room - 1})
                            ASSERT_EQ(convert_in_pieces(input, fast_path::portable, [&] { return piece; }, room), exact)
                                << " pieces " << piece << " room " << room;
                }
            }
        }
    }
}

// Lines of other shapes often enough that the portable path leaves the
// shapes to the scanner for a while, then long runs of shapes, which it
// tries again.
TEST(FastPath, PortableShapesAfterAStretchOfOtherLines) {
    const std::string input = repeated("1 0x 5 6\n1_ab_cd_ef\n", 60) + repeated("0x1 0xab 0XCD\t0xef\n", 3000) +
                              repeated("-3\n", 60) + repeated("1_ab_cd_ef\n", 3000) +
                              repeated("1 2\n0f 00\t10_FF\n", 60) + repeated("0f 00\t10_FF\n", 3000) + "1 2\n";
    const std::string exact = convert_whole(input, fast_path::exact);
    ASSERT_EQ(reference_list(input), exact);
    ASSERT_EQ(convert_whole(input, fast_path::portable), exact);
    for (std::size_t piece : {std::size_t{4093}, std::size_t{65536}})
        ASSERT_EQ(convert_in_pieces(input, fast_path::portable, [&] { return piece; }, 8192), exact) << piece;
}

// Blocks and the readings of common lines one by one in turn: each kind
// followed by runs of commonest lines of every length up to a block's worth,
// and by lines that come close to that shape, at every offset, as whole lists
// and with output room running out.
TEST(FastPath, BlocksAndCommonLinesInTurnAtEveryOffset) {
    const std::string commonest[] = {"1_ab_cd_ef\n", "0 12\t3f_A0\r\n", "1_ab_cd_ef \n"};
    const std::string near_commonest[] = {"1_ab_cd_ef0\n", "1_ab_cd_e\n", "12_ab_cd_ef\n",
                                          "1_ab_cd_ef\r\r\n", "1__ab_cd_ef\n", "1_ab_cd_ef\0\n"s, "\n"};
    for (const std::string& kind : block_line_kinds) {
        for (const std::string& common : commonest) {
            for (unsigned run : {0u, 1u, 2u, 3u, 4u, 5u, 7u}) {
                std::string pattern;
                for (const std::string& near : near_commonest) {
                    pattern += kind + "\n";
                    for (unsigned i = 0; i < run; ++i) pattern += common;
                    pattern += near;
                    for (unsigned i = 0; i < run; ++i) pattern += common;
                }
                for (std::size_t shift = 0; shift <= 66; shift += 1 + shift / 16) {
                    const std::string filler = shift == 0   ? ""
                                               : shift == 1 ? "\n"
                                                            : "/" + std::string(shift - 2, 'c') + "\n";
                    const std::string input = "1_12_34_56\n" + filler + pattern + kind;
                    SCOPED_TRACE(testing::PrintToString(kind) + " and " + testing::PrintToString(common) +
                                 " x " + std::to_string(run) + " after " + std::to_string(shift));
                    const std::string exact = convert_whole(input, fast_path::exact);
                    ASSERT_EQ(reference_list(input), exact);
                    for (fast_path path : available_paths()) {
                        ASSERT_EQ(convert_whole(input, path), exact) << path_name(path);
                        for (std::size_t room : {block_output_room - 1, block_output_room + 7})
                            ASSERT_EQ(convert_in_pieces(input, path, [&] { return input.size(); }, room), exact)
                                << path_name(path) << " room " << room;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace yuvconv

namespace yuvconv {
namespace {

// The output triple of every RGB triple with the flag set and clear: the
// converting rows against the conversion unit, the rows that leave the
// components as they are against the components.
TEST(OutputLine, EveryTripleConvertedOrKept) {
    for (unsigned r = 0; r < 256; ++r) {
        for (unsigned g = 0; g < 256; ++g) {
            for (unsigned b = 0; b < 256; ++b) {
                const auto r8 = static_cast<std::uint8_t>(r), g8 = static_cast<std::uint8_t>(g),
                           b8 = static_cast<std::uint8_t>(b);
                const auto flag = static_cast<std::uint8_t>(1 + (g ^ b) % 255);  // set, of any value
                const output_triple set = output_for(flag, r8, g8, b8);
                const output_triple clear = output_for(0, r8, g8, b8);
                if (set.y != y_conv(r8, g8, b8) || set.u != u_conv(r8, g8, b8) ||
                    set.v != v_conv(r8, g8, b8) || clear.y != r || clear.u != g || clear.v != b)
                    FAIL() << "R " << r << " G " << g << " B " << b;
            }
        }
    }
}

// Every RGB triple through every path, as common lines with the flag set and
// clear, digits of both cases, both line ends, and 0x prefixes: the packed and vector arithmetic and the
// formatting of every path against the conversion unit and the C library's
// formatting, over the whole domain.
TEST(FastPath, ConvertsEveryTripleAsTheConversionUnitDoes) {
    static const char lower[] = "0123456789abcdef", upper[] = "0123456789ABCDEF";
    std::string input, expected;
    input.reserve(65536 * 11);
    expected.reserve(65536 * output_line_size);
    for (int r = 0; r < 256; ++r) {
        input.clear();
        expected.clear();
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const bool convert = (g + b) % 3 != 0;
                const char* digits = b % 2 ? upper : lower;
                const char line[] = {convert ? '1' : '0', '_', digits[r >> 4], digits[r & 15], '_',
                                     digits[g >> 4], digits[g & 15], '_', digits[b >> 4],
                                     digits[b & 15], '\r', '\n'};
                // Runs of lines with LF and with CR LF line ends, and of lines
                // with every field 0x-prefixed.
                const bool crlf = (b / 8) % 2 == 1;
                if ((b / 16) % 3 == 2) {
                    const char prefixed[] = {'0', 'x', line[0], ' ', '0', 'X', line[2], line[3], '_',
                                             '0', 'x', line[5], line[6], '\t', '0', 'x', line[8],
                                             line[9], '\r', '\n'};
                    input.append(prefixed, crlf ? sizeof prefixed : sizeof prefixed - 2);
                } else {
                    input.append(line, crlf ? sizeof line : sizeof line - 2);
                }
                if (!crlf) input += '\n';
                const auto r8 = static_cast<std::uint8_t>(r), g8 = static_cast<std::uint8_t>(g),
                           b8 = static_cast<std::uint8_t>(b);
                char out[16];
                std::snprintf(out, sizeof out, "%02x_%02x_%02x\n", convert ? y_conv(r8, g8, b8) : r,
                              convert ? u_conv(r8, g8, b8) : g, convert ? v_conv(r8, g8, b8) : b);
                expected.append(out, output_line_size);
            }
        }
        for (fast_path path : testing_support::available_paths()) {
            ASSERT_TRUE(testing_support::convert_whole(input, path) == expected)
                << "R " << r << ' ' << testing_support::path_name(path);
        }
    }
}

}  // namespace
}  // namespace yuvconv

namespace yuvconv {
namespace {

// Lines of the fixed shapes that the vector paths take in long runs, sixteen
// lines and more at a time: a line of this shape for the values, with the
// separators and case picked by `style`.
struct run_shape {
    bool two_digit_flag, crlf, prefixed;  // prefixed: "0x" or "0X" before every field
};
constexpr run_shape run_shapes[] = {{false, false, false}, {false, true, false}, {true, false, false},
                                    {true, true, false},   {false, false, true}, {false, true, true},
                                    {true, false, true},   {true, true, true}};

std::string fixed_shape_line(run_shape shape, unsigned flag, unsigned r, unsigned g, unsigned b,
                             unsigned style) {
    static const char lower[] = "0123456789abcdef", upper[] = "0123456789ABCDEF";
    static const char separators[] = "_ \t\v\f\r";
    const char* digits = style % 5 == 1 ? upper : lower;
    const auto separator = [&](unsigned i) { return separators[(style / 5 + i) % 6]; };
    std::string line;
    const auto put_prefix = [&](unsigned i) {
        if (shape.prefixed) line += (style / 3 + i) % 4 == 1 ? "0X" : "0x";
    };
    put_prefix(0);
    if (shape.two_digit_flag) line += digits[flag >> 4 & 15];
    line += digits[flag & 15];
    for (unsigned i = 0; i < 3; ++i) {
        const unsigned v = i == 0 ? r : i == 1 ? g : b;
        line += style % 7 == 0 ? separator(i) : '_';
        put_prefix(i + 1);
        line += digits[v >> 4];
        line += digits[v & 15];
    }
    line += shape.crlf ? "\r\n" : "\n";
    return line;
}

// Every RGB triple through every path, in runs of 65536 lines of one shape,
// so that nearly every line goes through the paths' steps for long runs.
TEST(FastPath, ConvertsEveryTripleInLongRuns) {
    std::string input, expected;
    for (unsigned r = 0; r < 256; ++r) {
        const run_shape shape = run_shapes[r % std::size(run_shapes)];
        const bool two_digits = shape.two_digit_flag;
        input.clear();
        expected.clear();
        for (unsigned g = 0; g < 256; ++g) {
            for (unsigned b = 0; b < 256; ++b) {
                        // Two-digit flags of every value, 10 and a0 among them.
                const unsigned flag = (g + b) % 3 != 0 ? (two_digits ? (b % 16) << 4 | g % 16 : 1) : 0;
                input += fixed_shape_line(shape, flag, r, g, b, g + b);
                const auto r8 = static_cast<std::uint8_t>(r), g8 = static_cast<std::uint8_t>(g),
                           b8 = static_cast<std::uint8_t>(b);
                const bool convert = (flag & 0xff) != 0;
                char out[16];
                std::snprintf(out, sizeof out, "%02x_%02x_%02x\n", convert ? y_conv(r8, g8, b8) : r,
                              convert ? u_conv(r8, g8, b8) : g, convert ? v_conv(r8, g8, b8) : b);
                expected.append(out, output_line_size);
            }
        }
        for (fast_path path : testing_support::available_paths())
            ASSERT_TRUE(testing_support::convert_whole(input, path) == expected)
                << "R " << r << ' ' << testing_support::path_name(path);
    }
}

// A long run of lines of one shape with one byte changed, at every place of
// its first lines, to a byte of every class: the run breaks there, and each
// path must give what the exact path and the C library give, and leave the
// same record (the empty line at the end repeats it).
TEST(FastPath, LongRunsBrokenAnywhere) {
    const char replacements[] = {'0', '9', 'a', 'F', 'g', 'x', 'X', '_', ' ', '\t', '\r', '\n',
                                 '/', '-', '+', '\0', '\x80', '\xff'};
    std::mt19937 rng(21);
    for (const run_shape shape : run_shapes) {
        const bool two_digits = shape.two_digit_flag;
        for (const unsigned style : {0u, 1u, 7u}) {
            std::string run;
            for (int l = 0; l < 50; ++l)
                run += fixed_shape_line(shape, rng() % 4 == 0 ? 0 : 1 + rng() % 255 * two_digits, rng() % 256,
                                        rng() % 256, rng() % 256, style + 35 * (style != 0) * (l % 6));
            const std::size_t line_length = run.find('\n') + 1;
            for (std::size_t at = 0; at < 36 * line_length; ++at) {
                for (const char c : replacements) {
                    std::string input = run;
                    input[at] = c;
                    input = "0_01_02_03\n" + input + "\n";
                    const std::string exact = convert_whole(input, fast_path::exact);
                    for (fast_path path : available_paths())
                        ASSERT_EQ(convert_whole(input, path), exact)
                            << at << ' ' << int{c} << ' ' << path_name(path);
                    if (at % 3 == 0) {
                        ASSERT_EQ(reference_list(input), exact) << at << ' ' << int{c};
                    }
                }
            }
        }
    }
}

// Long runs of each shape, cut into pieces anywhere and written into little
// room: the same output as in one go.
TEST(FastPath, LongRunsInPieces) {
    std::mt19937 rng(22);
    std::string input;
    // Every shape, and the first again after the last.
    for (std::size_t k = 0; k <= std::size(run_shapes); ++k) {
        const run_shape shape = run_shapes[k % std::size(run_shapes)];
        for (int l = 0; l < 200; ++l)
            input += fixed_shape_line(shape, rng() % 3, rng() % 256, rng() % 256, rng() % 256, 0);
        input += "// between the runs\n";
    }
    const std::string whole = convert_whole(input, fast_path::exact);
    for (int i = 0; i < 300; ++i) {
        const std::size_t most = 1 + rng() % 1200;
        const auto random_piece = [&] { return 1 + rng() % most; };
        const std::size_t room = output_line_size + rng() % (i % 2 ? 1200 : 100);
        for (fast_path path : available_paths())
            ASSERT_EQ(convert_in_pieces(input, path, random_piece, room), whole) << i << ' ' << path_name(path);
    }
}

}  // namespace
}  // namespace yuvconv
