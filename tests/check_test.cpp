// The checker's parts: the results reader on good and bad lines and in
// pieces, the stimulus reader against the C library reference, the mismatch
// and summary lines, and whole comparisons through an injected seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "check/checker.h"
#include "check/matching_blocks.h"
#include "check/results_reader.h"
#include "check/stimulus_reader.h"
#include "conversion_variants.h"
#include "line_generator.h"
#include "oracle.h"

namespace yuvconv::check {
namespace {

std::string text_of(const result_value& v) {
    char text[8];
    format_value(v, text);
    return std::string(text, 8);
}

// ---- Results lines --------------------------------------------------------

struct good_line {
    std::string line;
    std::string value;  // as format_value writes it
};

TEST(ResultsLine, ReadsEveryAcceptedSpelling) {
    const good_line cases[] = {
        {"51_5b_f0", "51_5b_f0"},      // as yuvconv writes it
        {"515bf0", "51_5b_f0"},        // as $writememh writes it
        {"515BF0", "51_5b_f0"},        // upper case
        {"51_5B_f0", "51_5b_f0"},      // mixed case
        {"5_15b_f0", "51_5b_f0"},      // underscores anywhere after the first digit
        {"515bf0_", "51_5b_f0"},
        {"5__1_5_b_f_0__", "51_5b_f0"},
        {"000000", "00_00_00"},
        {"ffffff", "ff_ff_ff"},
        {"  51_5b_f0", "51_5b_f0"},    // white space around the value
        {"\t515bf0 \t", "51_5b_f0"},
        {"51_5b_f0\r", "51_5b_f0"},    // a CRLF file
        {"\v\f51_5b_f0\f", "51_5b_f0"},
        {"xxxxxx", "xx_xx_xx"},        // unknown and floating digits, as written
        {"12x4z6", "12_x4_z6"},
        {"060c1X", "06_0c_1X"},        // X, Z: some of the digit's bits unknown
        {"ZZ_00_00", "ZZ_00_00"},
        {"x_5b_f0_x", "x5_bf_0x"},
        // 32-bit words: x or z above the 24 bits leaves nothing known.
        {"00xx515b", "xx_51_5b"},
        {"00xxxxxx", "xx_xx_xx"},
        {"xxxxxxxx", "xx_xx_xx"},
        {"zzzzzzzz", "zz_zz_zz"},
        {"xx515bf0", "xx_xx_xx"},
        {"x0515bf0", "xx_xx_xx"},
        {"0Z_51_5b_f0", "ZZ_ZZ_ZZ"},
        {"xxxxxxxx\r", "xx_xx_xx"},
    };
    for (const good_line& c : cases) {
        SCOPED_TRACE(c.line);
        result_value v;
        malformed_line error;
        ASSERT_EQ(read_results_line(c.line.data(), c.line.size(), v, error), line_kind::value)
            << error.reason;
        EXPECT_EQ(text_of(v), c.value);
        EXPECT_EQ(v.known, c.value.find_first_of("xXzZ") == std::string::npos);
    }
}

TEST(ResultsLine, SkipsBlankAndCommentLines) {
    const std::string cases[] = {
        "", " ", "\t \r", "/", "//", "// 0x00000010", "/_R_G_B", "  // indented",
        std::string("/\0\xff binary", 10), std::string("/").append(1000, 'q'),
    };
    for (const std::string& line : cases) {
        SCOPED_TRACE(line);
        result_value v;
        malformed_line error;
        EXPECT_EQ(read_results_line(line.data(), line.size(), v, error), line_kind::skipped);
    }
}

struct bad_line {
    std::string line;
    std::string reason;
};

TEST(ResultsLine, RejectsWhatIsNotAValue) {
    const bad_line cases[] = {
        // An address other than the next value's (the first is @0).
        {"@10", "address @10: the next value is @0, and only consecutive results are compared"},
        {"  @1 ", "address @1: the next value is @0, and only consecutive results are compared"},
        {"@", "an address line without an address"},
        {"@ 0", "an address line: text after the address: '0'"},
        {"@0 0", "an address line: text after the address: '0'"},
        {"@0g", "an address line: unexpected 'g'"},
        {"@1_0000_0000_0000_0000", "address beyond 64 bits: the next value is @0"},
        {"51_5b_f", "not a value: 5 digits, a value has six"},
        {"5", "not a value: 1 digit, a value has six"},
        // Digits beyond the six are taken only as zeros.
        {"515bf00", "not a value: more than 24 bits (a digit other than 0 before the last six)"},
        {"01515bf0", "not a value: more than 24 bits (a digit other than 0 before the last six)"},
        {"x1515bf0", "not a value: more than 24 bits (a digit other than 0 before the last six)"},
        {"51_5b_f0_0", "not a value: more than 24 bits (a digit other than 0 before the last six)"},
        {"_515bf0", "not a value: '_' before the first digit"},
        {"51 5b f0", "not a value: text after the value: '5'"},  // yuvconv's input spelling
        {"51_5b_f0 51_5b_f0", "not a value: text after the value: '5'"},
        {"51_5b_f0 // c", "not a value: text after the value: '/'"},
        {"51_5b_f0//c", "not a value: unexpected '/'"},
        {"0x515bf0", "not a value: a 0x prefix, which a results value does not take"},
        {"0X00515bf0", "not a value: a 0x prefix, which a results value does not take"},
        {"51-5b-f0", "not a value: unexpected '-'"},
        {"51_5g_f0", "not a value: unexpected 'g'"},
        {"?", "not a value: unexpected '?'"},
        {"51_5b_?0", "not a value: unexpected '?'"},
        {"+515bf0", "not a value: unexpected '+'"},
        {std::string("51\0_5b_f0", 9), "not a value: unexpected byte 0x00"},
        {"\xe2\x80\x8b" "515bf0", "not a value: unexpected byte 0xe2"},
        {"1_ff_00_00", "not a value: more than 24 bits (a digit other than 0 before the last six)"},  // a stimulus line
        {"1_ff", "not a value: 3 digits, a value has six"},
    };
    for (const bad_line& c : cases) {
        SCOPED_TRACE(c.line);
        result_value v;
        malformed_line error;
        ASSERT_EQ(read_results_line(c.line.data(), c.line.size(), v, error), line_kind::malformed);
        EXPECT_EQ(error.line, 1u);
        EXPECT_STREQ(error.reason, c.reason.c_str());
    }
}

// ---- The results reader in pieces -----------------------------------------

struct read_outcome {
    std::vector<std::pair<std::uint64_t, std::string>> values;  // line, value
    bool malformed = false;
    malformed_line error;
};

read_outcome read_in_pieces(const std::string& text, const std::vector<std::size_t>& cuts) {
    results_reader reader;
    read_outcome out;
    std::size_t from = 0;
    result_entry entry{};
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
        // Each piece in a buffer of its own exact size, so that the address
        // sanitizer sees any read past it.
        std::vector<char> piece(text.begin() + static_cast<std::ptrdiff_t>(from),
                                text.begin() + static_cast<std::ptrdiff_t>(to));
        const char* p = piece.data();
        const char* const end = p + piece.size();
        for (;;) {
            const results_reader::step s = reader.next(p, end, entry);
            if (s == results_reader::step::need_input) break;
            if (s == results_reader::step::malformed) {
                out.malformed = true;
                out.error = reader.error();
                return out;
            }
            out.values.emplace_back(entry.line, text_of(entry.value));
        }
        from = to;
    }
    switch (reader.finish(entry)) {
    case results_reader::step::value: out.values.emplace_back(entry.line, text_of(entry.value)); break;
    case results_reader::step::malformed: out.malformed = true; out.error = reader.error(); break;
    case results_reader::step::need_input: break;
    }
    return out;
}

const std::string mixed_results =
    "// 0x00000000\n51_5b_f0\n515bf0\n\n  90_36_22  \r\n/\n29F06E\n12x4z6\n"
    "// 0x00000010\n0_0_0_0_0_0\nffffff";

TEST(ResultsReader, NumbersTheLinesOfEveryValue) {
    const read_outcome whole = read_in_pieces(mixed_results, {});
    ASSERT_FALSE(whole.malformed) << whole.error.reason;
    const std::vector<std::pair<std::uint64_t, std::string>> want = {
        {2, "51_5b_f0"}, {3, "51_5b_f0"}, {5, "90_36_22"}, {7, "29_f0_6e"},
        {8, "12_x4_z6"}, {10, "00_00_00"}, {11, "ff_ff_ff"}};
    EXPECT_EQ(whole.values, want);
}

// The bulk comparison's own reading of a differing "hh_hh_hh" line gives
// what the reader's common shapes give, with any byte at any digit's place.
TEST(ResultsReader, UnderscoredLineValueIsTheCommonShapes) {
    for (unsigned at : {0u, 1u, 3u, 4u, 6u, 7u}) {
        for (unsigned b = 0; b < 256; ++b) {
            char line[] = "a5_0F_9c\n";
            line[at] = static_cast<char>(b);
            std::size_t length = 0;
            const long want = common_line_value(line, 9, length);
            ASSERT_EQ(underscored_line_value(line), want) << at << ' ' << b;
            if (want >= 0) {
                ASSERT_EQ(length, 9u);
            }
        }
    }
}

TEST(ResultsReader, GivesTheSameInAnyPieces) {
    const read_outcome whole = read_in_pieces(mixed_results, {});
    for (std::size_t a = 0; a <= mixed_results.size(); ++a) {
        for (std::size_t b = a; b <= mixed_results.size(); ++b) {
            const read_outcome split = read_in_pieces(mixed_results, {a, b});
            ASSERT_EQ(split.values, whole.values) << "cut at " << a << " and " << b;
            ASSERT_FALSE(split.malformed);
        }
    }
}

TEST(ResultsReader, ReportsTheLineOfAMalformedValueInAnyPieces) {
    const std::string text = "51_5b_f0\n// c\n\n515bf0\n51_5b_f\n000000\n";
    for (std::size_t a = 0; a <= text.size(); ++a) {
        const read_outcome r = read_in_pieces(text, {a});
        ASSERT_TRUE(r.malformed) << a;
        EXPECT_EQ(r.error.line, 5u);
        EXPECT_STREQ(r.error.reason, "not a value: 5 digits, a value has six");
        EXPECT_EQ(r.values.size(), 2u);
    }
    // A last line without its newline is read too.
    const read_outcome last = read_in_pieces("000000\n51_5b", {});
    EXPECT_TRUE(last.malformed);
    EXPECT_EQ(last.error.line, 2u);
}

// The common lines with a carriage return before the newline, and with one
// that is not before it, in whole files (where the common lines are taken in
// one piece).
TEST(ResultsReader, TakesCarriageReturnsOnlyAsWhiteSpace) {
    struct file_case {
        std::string text;
        bool malformed;
        std::size_t values;
    };
    const file_case cases[] = {
        {"51_5b_f0\r\n515bf0\r\n51_5B_F0\r\n", false, 3},
        {"51_5b_f0\r\r\n515bf0\r \n", false, 2},
        {"51_5b_f0\r0\n000000\n", true, 0},
        {"515bf0\r0\n000000\n", true, 0},
        {"51_5b_f0\rx\n000000\n", true, 0},
        {"515bf0\r_\n000000\n", true, 0},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        const read_outcome r = read_in_pieces(c.text, {});
        EXPECT_EQ(r.malformed, c.malformed);
        EXPECT_EQ(r.values.size(), c.values);
        for (const auto& v : r.values) EXPECT_EQ(v.second, "51_5b_f0");
    }
}

// Every line of up to three bytes over an alphabet with a byte of each class,
// in one piece and with the common-line fast path's room cut short, against
// the rule written out plainly.
TEST(ResultsReader, FollowsTheRuleOnEveryShortLine) {
    const std::string alphabet = std::string("0fF_ xXzZ/@g\r\0", 14);
    const auto classify = [](const std::string& line, std::string& value) {
        std::size_t i = 0;
        const auto blank = [](char c) { return c == ' ' || c == '\r'; };
        while (i < line.size() && blank(line[i])) ++i;
        if (i == line.size() || line[i] == '/') return line_kind::skipped;
        if (line[i] == '@') {  // the address of the next value, the first: 0
            std::size_t at = ++i;
            for (; i < line.size() && (line[i] == '0' || (line[i] == '_' && i > at)); ++i) {
            }
            if (i == at) return line_kind::malformed;
            while (i < line.size() && blank(line[i])) ++i;
            return i == line.size() ? line_kind::skipped : line_kind::malformed;
        }
        int digits = 0;
        value.clear();
        if (line[i] == '_') return line_kind::malformed;
        for (; i < line.size() && !blank(line[i]); ++i) {
            const char c = line[i];
            if (c == '_') continue;
            if (std::string("0fFxXzZ").find(c) == std::string::npos) return line_kind::malformed;
            ++digits;
            value += c == 'F' ? 'f' : c;
        }
        while (i < line.size() && blank(line[i])) ++i;
        // Digits before the last six are taken when they are zeros, or x
        // or z, which leave the whole value unknown; 0x is a prefix.
        if (i != line.size() || digits < 6) return line_kind::malformed;
        const std::string high = value.substr(0, value.size() - 6);
        if (high.find_first_not_of("0xXzZ") != std::string::npos) return line_kind::malformed;
        if (!high.empty() && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) return line_kind::malformed;
        value = value.substr(value.size() - 6);
        const std::size_t unknown = high.find_last_of("xXzZ");
        if (unknown != std::string::npos) value.assign(6, high[unknown]);
        value.insert(4, "_");
        value.insert(2, "_");
        return line_kind::value;
    };
    std::vector<std::string> lines = {""};
    for (int length = 1; length <= 3; ++length) {
        const std::size_t before = lines.size();
        for (std::size_t i = 0; i < before; ++i)
            if (lines[i].size() == static_cast<std::size_t>(length - 1))
                for (char c : alphabet) lines.push_back(lines[i] + c);
    }
    // And the six-digit values near the common shapes.
    for (const std::string& base : {std::string("0f_F0_xz"), std::string("0fF0xZ"),
                                    std::string("0f_F0_0f"), std::string("0fF00F")}) {
        for (std::size_t at = 0; at <= base.size(); ++at) {
            for (char c : alphabet) {
                lines.push_back(base.substr(0, at) + c + base.substr(at));
                if (at < base.size()) {
                    std::string replaced = base;
                    replaced[at] = c;
                    lines.push_back(replaced);
                }
            }
            lines.push_back(base.substr(0, at) + base.substr(std::min(at + 1, base.size())));
        }
    }
    for (const std::string& line : lines) {
        SCOPED_TRACE(::testing::PrintToString(line));
        std::string want_value;
        const line_kind want = classify(line, want_value);
        result_value v;
        malformed_line error;
        ASSERT_EQ(read_results_line(line.data(), line.size(), v, error), want);
        if (want == line_kind::value) {
            EXPECT_EQ(text_of(v), want_value);
        }
        // With its newline, and a line after it, in a buffer of exact size.
        const read_outcome r = read_in_pieces(line + "\n000000\n", {});
        EXPECT_EQ(r.malformed, want == line_kind::malformed);
        if (!r.malformed) {
            EXPECT_EQ(r.values.size(), want == line_kind::value ? 2u : 1u);
            if (want == line_kind::value && !r.values.empty()) {
                EXPECT_EQ(r.values[0].second, want_value);
            }
        }
    }
}

// ---- Sources and sinks for whole comparisons --------------------------------

// Gives its bytes at most so many a call (or pieces of random size), can be
// interrupted, and fails for good at a given offset.
class scripted_source final : public byte_source {
public:
    explicit scripted_source(std::string bytes, std::size_t limit = SIZE_MAX)
        : bytes_(std::move(bytes)), limit_(limit) {}
    std::size_t fails_at = SIZE_MAX;
    int error = EIO;
    std::mt19937* random_pieces = nullptr;
    unsigned interrupt_every = 0;

    ssize_t read(void* buffer, std::size_t length) override {
        if (interrupt_every && ++calls_ % interrupt_every == 0) return fail(EINTR);
        if (at_ >= fails_at) return fail(error);
        std::size_t n = std::min({length, limit_, bytes_.size() - at_, fails_at - at_});
        if (random_pieces && n > 0)
            n = std::uniform_int_distribution<std::size_t>(1, std::min<std::size_t>(n, 64))(
                *random_pieces);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

private:
    static ssize_t fail(int e) {
        errno = e;
        return -1;
    }
    std::string bytes_;
    std::size_t limit_;
    std::size_t at_ = 0;
    unsigned calls_ = 0;
};

class string_sink final : public byte_sink {
public:
    std::string text;
    std::size_t fails_at = SIZE_MAX;
    std::size_t limit = SIZE_MAX;
    ssize_t write(const void* buffer, std::size_t length) override {
        if (text.size() >= fails_at) {
            errno = ENOSPC;
            return -1;
        }
        const std::size_t n = std::min({length, limit, fails_at - text.size()});
        text.append(static_cast<const char*>(buffer), n);
        return static_cast<ssize_t>(n);
    }
};

// ---- The stimulus reader ----------------------------------------------------

// The entries that the C library reference gives for a list: one for each
// line of its output that is not a comment, numbered by the line.
std::vector<std::pair<std::uint64_t, std::string>> reference_entries(const std::string& list) {
    const std::string out = testing_support::reference_list(list);
    std::vector<std::pair<std::uint64_t, std::string>> entries;
    std::uint64_t line = 1;
    for (std::size_t at = 0; at < out.size(); ++line) {
        std::size_t nl = out.find('\n', at);
        if (nl == std::string::npos) nl = out.size();
        if (out[at] != '/') entries.emplace_back(line, out.substr(at, nl - at));
        at = nl + 1;
    }
    return entries;
}

std::vector<std::pair<std::uint64_t, std::string>> stimulus_entries(byte_source& source,
                                                                   stimulus_reader::step& last) {
    const auto reader = std::make_unique<stimulus_reader>(source);
    std::vector<std::pair<std::uint64_t, std::string>> entries;
    expected_entry e{};
    while ((last = reader->next(e)) == stimulus_reader::step::entry)
        entries.emplace_back(e.line, text_of(e.value));
    return entries;
}

TEST(StimulusReader, NumbersEveryDataLineAsTheReferenceDoes) {
    const std::string lists[] = {
        "",
        "1_ff_00_00",
        "//_R_G_B\n1_ff_00_00\n\n/c\n0_12_34_56\n 1 0 0 FF\n/ last, no newline",
        // Comments longer than the buffers, NUL bytes and all; a long data line.
        std::string("/").append(300000, '\0').append("\n1_ff_00_00\n/").append(200000, 'c').append("\n\n"),
        std::string("0x").append(400000, '0').append("1ff 80 40 20\n/\n/\n0_10"),
    };
    for (const std::string& list : lists) {
        for (const std::size_t limit : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, SIZE_MAX}) {
            SCOPED_TRACE(limit);
            scripted_source source(list, limit);
            source.interrupt_every = 3;
            stimulus_reader::step last;
            EXPECT_EQ(stimulus_entries(source, last), reference_entries(list));
            EXPECT_EQ(last, stimulus_reader::step::end);
        }
    }
}

TEST(StimulusReader, MatchesTheReferenceOnGeneratedLists) {
    std::mt19937 pieces(7);
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        testing_support::line_generator generator(seed);
        const std::string list = generator.list(200);
        scripted_source source(list);
        if (seed % 2) source.random_pieces = &pieces;
        stimulus_reader::step last;
        ASSERT_EQ(stimulus_entries(source, last), reference_entries(list)) << "seed " << seed;
    }
}

// A plain line's record is read from its bytes by tables: every byte in
// every place, against the hex digits one at a time.
TEST(StimulusReader, ReadsPlainLinesByEveryByte) {
    for (unsigned place = 0; place < 10; ++place)
        for (unsigned byte = 0; byte < 256; ++byte) {
            char line[11] = "a_2B_c4_F6";
            line[place] = static_cast<char>(byte);
            bool plain = line[1] == '_' && line[4] == '_' && line[7] == '_';
            for (const unsigned digit : {0u, 2u, 3u, 5u, 6u, 8u, 9u})
                plain = plain && hex_value(line[digit]) != not_hex;
            entry_record record;
            record.slots[flag_slot] = 77;
            SCOPED_TRACE(testing::Message() << "place " << place << ", byte " << byte);
            ASSERT_EQ(stimulus_reader::plain_line_record(line, record), plain);
            if (!plain) {
                ASSERT_EQ(record.slots[flag_slot], 77u);  // untouched
                continue;
            }
            const auto pair = [&](unsigned at) {
                return std::uint32_t{hex_value(line[at])} << 4 | hex_value(line[at + 1]);
            };
            ASSERT_EQ(record.slots[flag_slot], hex_value(line[0]));
            ASSERT_EQ(record.slots[r_slot], pair(2));
            ASSERT_EQ(record.slots[g_slot], pair(5));
            ASSERT_EQ(record.slots[b_slot], pair(8));
        }
}

TEST(StimulusReader, ReportsAReadFailure) {
    scripted_source source("1_ff_00_00\n1_00_ff_00\n", 4);
    source.fails_at = 13;
    source.error = EIO;
    stimulus_reader::step last;
    const auto entries = stimulus_entries(source, last);
    EXPECT_EQ(last, stimulus_reader::step::failed);
    EXPECT_EQ(entries.size(), 1u);  // the line that was whole before the failure
}

// ---- Mismatch and summary lines -------------------------------------------

result_value value_of(const std::string& text) {
    result_value v;
    malformed_line error;
    EXPECT_EQ(read_results_line(text.data(), text.size(), v, error), line_kind::value) << text;
    return v;
}

mismatch_record mismatch_at(std::uint64_t results_line, std::uint64_t stimulus_line,
                            const char* expected, const char* got) {
    mismatch_record m;
    m.results_line = results_line;
    m.stimulus_line = stimulus_line;
    m.flag = 1;
    m.r = 0xff;
    m.expected = value_of(expected);
    m.got = value_of(got);
    return m;
}

TEST(MismatchLine, NamesTheInputInTheCanonicalSpelling) {
    const struct {
        std::uint32_t flag;
        std::uint8_t r, g, b;
        const char* text;
    } cases[] = {{1, 0xff, 0, 0, "1_ff_00_00"},    {0, 0x12, 0x34, 0x56, "0_12_34_56"},
                 {0x100, 0xff, 0, 0, "100_ff_00_00"}, {0xffffffff, 1, 2, 3, "ffffffff_01_02_03"},
                 {0xf, 0xab, 0xcd, 0xef, "f_ab_cd_ef"},  {0x10, 0x0a, 0xa0, 0x09, "10_0a_a0_09"}};
    for (const auto& c : cases) {
        char text[24];
        EXPECT_EQ(std::string(text, format_entry(c.flag, c.r, c.g, c.b, text)), c.text);
    }
}

TEST(MismatchLine, NamesEachDifferingComponentWithItsSignedDifference) {
    struct mismatch_case {
        const char* expected;
        const char* got;
        const char* line;
    };
    const mismatch_case cases[] = {
        {"51_5b_f0", "52_5b_f0", "12: stimulus line 14 (1_ff_00_00): expected 51_5b_f0, got 52_5b_f0 (Y +1)\n"},
        {"51_5b_f0", "51_5b_ee", "12: stimulus line 14 (1_ff_00_00): expected 51_5b_f0, got 51_5b_ee (V -2)\n"},
        {"51_5b_f0", "52_5b_ee", "12: stimulus line 14 (1_ff_00_00): expected 51_5b_f0, got 52_5b_ee (Y +1, V -2)\n"},
        {"00_ff_00", "ff_00_01",
         "12: stimulus line 14 (1_ff_00_00): expected 00_ff_00, got ff_00_01 (Y +255, U -255, V +1)\n"},
        {"51_5b_f0", "xx_5b_f0", "12: stimulus line 14 (1_ff_00_00): expected 51_5b_f0, got xx_5b_f0 (Y unknown)\n"},
        {"51_5b_f0", "5X_5b_f1",
         "12: stimulus line 14 (1_ff_00_00): expected 51_5b_f0, got 5X_5b_f1 (Y unknown, V +1)\n"},
        // A value with unknown digits never matches, even where its known
        // digits agree: a z in the low digit of V alone.
        {"51_5b_f0", "51_5b_fz", "12: stimulus line 14 (1_ff_00_00): expected 51_5b_f0, got 51_5b_fz (V unknown)\n"},
    };
    for (const mismatch_case& c : cases) {
        char line[max_mismatch_line];
        const std::size_t n = format_mismatch(mismatch_at(12, 14, c.expected, c.got), line);
        EXPECT_EQ(std::string(line, n), c.line);
        EXPECT_FALSE(same_value(value_of(c.expected), value_of(c.got)));
    }
    char line[max_mismatch_line];
    const result_value zero = value_of("00_00_00");
    mismatch_record longest = mismatch_at(UINT64_MAX, UINT64_MAX, "00_00_00", "ZZ_XX_xx");
    longest.flag = 0xffffffff;
    const std::string text = "18446744073709551615: stimulus line 18446744073709551615 (ffffffff_ff_00_00): "
                             "expected 00_00_00, got ZZ_XX_xx (Y unknown, U unknown, V unknown)\n";
    ASSERT_LE(text.size(), max_mismatch_line);
    EXPECT_EQ(std::string(line, format_mismatch(longest, line)), text);
    (void)zero;
    EXPECT_TRUE(same_value(value_of("51_5b_f0"), value_of("515BF0")));
    // Line numbers of every length, on either side of each power of ten.
    std::uint64_t power = 1;
    for (int digits = 1; digits <= 20; ++digits, power *= 10) {
        for (const std::uint64_t n : {power - 1, power, power + 1, power * 2 + 7}) {
            if (digits == 20 && n < power) continue;
            const mismatch_record m = mismatch_at(n, n / 3, "51_5b_f0", "52_5b_f0");
            const std::string want = std::to_string(n) + ": stimulus line " + std::to_string(n / 3) + " (";
            EXPECT_EQ(std::string(line, format_mismatch(m, line)).substr(0, want.size()), want);
        }
    }
}

// The mismatch line as a plain formatting spells it, piece by piece.
std::string plain_mismatch_line(const mismatch_record& m) {
    const auto value = [](const result_value& v) {
        char text[8];
        format_value(v, text);
        return std::string(text, 8);
    };
    char entry[24];
    std::snprintf(entry, sizeof entry, "%x_%02x_%02x_%02x", m.flag, m.r, m.g, m.b);
    std::string line = std::to_string(m.results_line) + ": stimulus line " + std::to_string(m.stimulus_line) +
                       " (" + entry + "): expected " + value(m.expected) + ", got " + value(m.got);
    std::string differences;
    for (int c = 0; c < 3; ++c) {
        const bool known = component_known(m.got, c) && component_known(m.expected, c);
        const int d = int{component(m.got, c)} - int{component(m.expected, c)};
        if (known && d == 0) continue;
        differences += std::string(differences.empty() ? " (" : ", ") + "YUV"[c] +
                       (known ? std::string(d < 0 ? " -" : " +") + std::to_string(d < 0 ? -d : d) : " unknown");
    }
    return line + (differences.empty() ? "" : differences + ")") + "\n";
}

// The line is written in words and from tables: it agrees with the plain
// formatting on line numbers of every length (the same or not), flags of
// every width, every difference of each component and unknown digits, and
// writes nothing past its room.
TEST(MismatchLine, AgreesWithAPlainFormatting) {
    std::vector<mismatch_record> cases;
    std::vector<std::uint64_t> numbers = {0, UINT64_MAX};
    for (std::uint64_t power = 1, digits = 1; digits <= 19; ++digits, power *= 10)
        for (const std::uint64_t n : {power - 1, power, power + 1, power * 7 + 3}) numbers.push_back(n);
    for (const std::uint64_t n : numbers)
        for (const std::uint64_t other : {n, n / 3, n + 1, std::uint64_t{7}}) {
            cases.push_back(mismatch_at(n, other, "51_5b_f0", "52_5b_f0"));
            cases.push_back(mismatch_at(other, n, "51_5b_f0", "51_5b_ef"));
        }
    for (const std::uint32_t flag :
         {0u, 1u, 9u, 0xau, 0xfu, 0x10u, 0xffu, 0x100u, 0xabcdefu, 0x7fffffffu, 0xffffffffu}) {
        mismatch_record m = mismatch_at(3, 4, "00_80_80", "01_80_80");
        m.flag = flag;
        m.r = static_cast<std::uint8_t>(flag * 37);
        m.g = static_cast<std::uint8_t>(flag >> 3);
        m.b = 0xab;
        cases.push_back(m);
    }
    char text[9];
    for (int c = 0; c < 3; ++c)
        for (int d = -255; d <= 255; ++d) {
            const int expected = d < 0 ? 255 : 0, got = expected + d;
            unsigned e_bits = 0x102030, g_bits = 0x102030 + 0x010101 * static_cast<unsigned>(d & 1);
            e_bits = (e_bits & ~(0xffu << (16 - 8 * c))) | static_cast<unsigned>(expected) << (16 - 8 * c);
            g_bits = (g_bits & ~(0xffu << (16 - 8 * c))) | static_cast<unsigned>(got) << (16 - 8 * c);
            mismatch_record m = mismatch_at(100, 99, "00_00_00", "00_00_00");
            m.expected = result_value::of(e_bits);
            m.got = result_value::of(g_bits);
            cases.push_back(m);
            format_value(result_value::of(g_bits), text);
            // The same with an unknown digit in each place in turn.
            std::string unknown(text, 8);
            const std::size_t place = static_cast<std::size_t>(d + 255) % 8;
            if (unknown[place] != '_') {
                unknown[place] = "xXzZ"[(d + 255) % 4];
                cases.push_back(mismatch_at(100, 99, "00_00_00", unknown.c_str()));
                cases.back().expected = m.expected;
            }
        }
    for (const char* unknown : {"xx_xx_xx", "ZZ_5b_f0", "51_zz_f0", "51_5b_XX", "x1_5b_f0", "5z_5b_f0"}) {
        cases.push_back(mismatch_at(1, 1, "51_5b_f0", unknown));
        cases.push_back(mismatch_at(1, 1, unknown, "51_5b_f0"));
    }
    for (const mismatch_record& m : cases) {
        char line[max_mismatch_line + 16];
        std::memset(line, '#', sizeof line);
        const std::size_t n = format_mismatch(m, line);
        ASSERT_EQ(std::string(line, n), plain_mismatch_line(m));
        ASSERT_EQ(std::string(line + max_mismatch_line, 16), std::string(16, '#'));
    }
}

TEST(SummaryLine, CountsAndTellsWhatIsLeftOver) {
    struct summary_case {
        check_result r;
        const char* line;
    };
    const auto result = [](std::uint64_t compared, std::uint64_t mismatches, std::uint64_t listed,
                           check_result::leftover_kind left, std::uint64_t count,
                           std::uint64_t from) {
        check_result r;
        r.compared = compared;
        r.mismatches = mismatches;
        r.listed = listed;
        r.leftover = left;
        r.leftover_count = count;
        r.leftover_line = from;
        return r;
    };
    const summary_case cases[] = {
        {result(0, 0, 0, check_result::no_leftover, 0, 0), "0 entries compared, 0 mismatches\n"},
        {result(1, 1, 1, check_result::no_leftover, 0, 0), "1 entry compared, 1 mismatch\n"},
        {result(2000000, 517, 10, check_result::no_leftover, 0, 0),
         "2000000 entries compared, 517 mismatches, 10 listed\n"},
        {result(5, 0, 0, check_result::stimulus_left, 1, 7),
         "5 entries compared, 0 mismatches; 1 stimulus entry left over, from stimulus line 7\n"},
        {result(5, 2, 0, check_result::results_left, 3, 9),
         "5 entries compared, 2 mismatches, 0 listed; 3 results left over, from results line 9\n"},
    };
    for (const summary_case& c : cases) {
        char line[max_summary_line];
        EXPECT_EQ(std::string(line, format_summary_line(c.r, line)), c.line);
    }
}

// ---- Whole comparisons ----------------------------------------------------

struct comparison {
    check_result r;
    std::string out;
};

// The mismatch lines and the summary line of a report, without the lines
// of statistics, causes and notes between them.
std::string listing(const std::string& out) {
    std::string kept;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t nl = out.find('\n', at);
        nl = nl == std::string::npos ? out.size() : nl + 1;
        const std::string line = out.substr(at, nl - at);
        const bool last = nl == out.size();
        if (last || line.find(": stimulus line ") != std::string::npos) kept += line;
        at = nl;
    }
    return kept;
}

comparison compare(const std::string& stimulus, const std::string& results,
                   const check_options& options = {}, std::size_t limit = SIZE_MAX) {
    scripted_source s(stimulus, limit), g(results, limit);
    string_sink out;
    out.limit = limit;
    comparison c;
    c.r = check_lists(s, g, out, options);
    c.out = out.text;
    return c;
}

const std::string stimulus = "//_R_G_B\n1_ff_00_00\n1_00_ff_00\n\n0_12_34_56\n1 0 0 FF\n";
// yuvconv's output for it, line for line.
const std::string converted = "//_R_G_B\n51_5b_f0\n90_36_22\n90_36_22\n12_34_56\n29_f0_6e\n";

TEST(Comparison, AllMatch) {
    for (const std::size_t limit : {std::size_t{1}, std::size_t{5}, SIZE_MAX}) {
        for (const std::string& results :
             {converted, std::string("// 0x00000000\n515bf0\n903622\n903622\n123456\n29F06E"),
              std::string("\n\n51_5b_f0\n90_36_22\n90_36_22\n\n12_34_56\n29_f0_6e\n\n")}) {
            const comparison c = compare(stimulus, results, {}, limit);
            EXPECT_EQ(c.r.what, check_result::same);
            EXPECT_EQ(c.out, "5 entries compared, 0 mismatches\n");
        }
    }
    EXPECT_EQ(compare("", "").out, "0 entries compared, 0 mismatches\n");
    EXPECT_EQ(compare("/only\n/comments", "// and\n\n").r.what, check_result::same);
}

TEST(Comparison, ExplainsEachKindOfCorruption) {
    struct corruption {
        const char* name;
        std::string results;
        check_result::outcome what;
        std::string out;
    };
    const corruption cases[] = {
        {"a component off by one", "//_R_G_B\n51_5b_f0\n90_37_22\n90_36_22\n12_34_56\n29_f0_6e\n",
         check_result::different,
         "3: stimulus line 3 (1_00_ff_00): expected 90_36_22, got 90_37_22 (U +1)\n"
         "5 entries compared, 1 mismatch\n"},
        {"two lines swapped", "//_R_G_B\n51_5b_f0\n90_36_22\n90_36_22\n29_f0_6e\n12_34_56\n",
         check_result::different,
         "5: stimulus line 5 (0_12_34_56): expected 12_34_56, got 29_f0_6e (Y +23, U +188, V +24)\n"
         "6: stimulus line 6 (1_00_00_ff): expected 29_f0_6e, got 12_34_56 (Y -23, U -188, V -24)\n"
         "5 entries compared, 2 mismatches (1 converted, 1 passed through)\n"},
        {"a line missing", "//_R_G_B\n51_5b_f0\n90_36_22\n12_34_56\n29_f0_6e\n",
         check_result::different,
         "4: stimulus line 4 (1_00_ff_00): expected 90_36_22, got 12_34_56 (Y -126, U -2, V +52)\n"
         "5: stimulus line 5 (0_12_34_56): expected 12_34_56, got 29_f0_6e (Y +23, U +188, V +24)\n"
         "4 entries compared, 2 mismatches (1 converted, 1 passed through); 1 stimulus entry left over, from stimulus line 6\n"},
        {"an extra line", converted + "00_00_00\n\n// end\nffffff\n", check_result::different,
         "5 entries compared, 0 mismatches; 2 results left over, from results line 7\n"},
        {"no results", "", check_result::different,
         "0 entries compared, 0 mismatches; 5 stimulus entries left over, from stimulus line 2\n"},
        {"unknown digits", "//\n51_5b_f0\n90_36_22\nxxxxxx\n12_34_56\n29_f0_6Z\n",
         check_result::different,
         "4: stimulus line 4 (1_00_ff_00): expected 90_36_22, got xx_xx_xx (Y unknown, U unknown, V unknown)\n"
         "6: stimulus line 6 (1_00_00_ff): expected 29_f0_6e, got 29_f0_6Z (V unknown)\n"
         "5 entries compared, 2 mismatches\n"},
        {"a malformed line", "//_R_G_B\n51_5b_f1\n90_36_2\n90_36_22\n", check_result::trouble,
         "2: stimulus line 2 (1_ff_00_00): expected 51_5b_f0, got 51_5b_f1 (V +1)\n"},
        {"an address line of another entry", "@1\n51_5b_f0\n", check_result::trouble, ""},
        {"a malformed line after the last entry", converted + "00_00_00\n0\n",
         check_result::trouble, ""},
    };
    for (const corruption& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t limit : {std::size_t{1}, std::size_t{3}, SIZE_MAX}) {
            const comparison got = compare(stimulus, c.results, {}, limit);
            EXPECT_EQ(got.r.what, c.what);
            EXPECT_EQ(listing(got.out), c.out);
        }
    }
    const comparison malformed = compare(stimulus, "51_5b_f0\n\n90_36_2\n");
    EXPECT_EQ(malformed.r.cause, check_result::results_malformed);
    EXPECT_EQ(malformed.r.malformed.line, 3u);
    EXPECT_STREQ(malformed.r.malformed.reason, "not a value: 5 digits, a value has six");
    const comparison address = compare(stimulus, "515bf0\n@10\n");
    EXPECT_EQ(address.r.malformed.line, 2u);
    EXPECT_STREQ(address.r.malformed.reason,
                 "address @10: the next value is @1, and only consecutive results are compared");
}

TEST(Comparison, ListsAtMostAsManyAsAskedAndCountsAll) {
    const std::string wrong = "00_00_00\n00_00_00\n00_00_00\n00_00_00\n00_00_00\n";
    for (const std::uint64_t max : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5},
                                    std::uint64_t{6}}) {
        check_options options;
        options.max_listed = max;
        const comparison c = compare(stimulus, wrong, options);
        EXPECT_EQ(c.r.what, check_result::different);
        EXPECT_EQ(c.r.mismatches, 5u);
        EXPECT_EQ(c.r.listed, std::min<std::uint64_t>(max, 5));
        std::size_t lines = 0;
        for (char ch : listing(c.out)) lines += ch == '\n';
        EXPECT_EQ(lines, c.r.listed + 1);
        EXPECT_EQ(c.out.substr(c.out.find("5 entries compared")),
                  max >= 5 ? "5 entries compared, 5 mismatches (4 converted, 1 passed through)\n"
                           : "5 entries compared, 5 mismatches (4 converted, 1 passed through), " +
                                 std::to_string(max) + " listed\n");
    }
}

TEST(Comparison, ReportsReadAndWriteFailures) {
    {
        scripted_source s(stimulus), g(converted);
        s.fails_at = 20;
        string_sink out;
        const check_result r = check_lists(s, g, out);
        EXPECT_EQ(r.what, check_result::trouble);
        EXPECT_EQ(r.cause, check_result::stimulus_unreadable);
        EXPECT_EQ(r.error, EIO);
        EXPECT_EQ(out.text, "");
    }
    {
        scripted_source s(stimulus), g(converted);
        g.fails_at = 30;
        g.error = EISDIR;
        string_sink out;
        const check_result r = check_lists(s, g, out);
        EXPECT_EQ(r.cause, check_result::results_unreadable);
        EXPECT_EQ(r.error, EISDIR);
    }
    // Output that cannot be written is trouble, never success: at the
    // summary, and while listing mismatches more than the buffer holds.
    for (const std::size_t fails_at : {std::size_t{0}, std::size_t{10}, std::size_t{100000}}) {
        std::string many_stimulus, many_results;
        for (int i = 0; i < 20000; ++i) {
            many_stimulus += "0_01_02_03\n";
            many_results += "01_02_04\n";
        }
        scripted_source s(many_stimulus), g(many_results);
        string_sink out;
        out.fails_at = fails_at;
        const check_result r = check_lists(s, g, out);
        EXPECT_EQ(r.what, check_result::trouble);
        EXPECT_EQ(r.cause, check_result::output_failed);
        EXPECT_EQ(r.error, ENOSPC);
    }
    scripted_source s(stimulus), g(converted);
    string_sink out;
    out.fails_at = 0;
    EXPECT_EQ(check_lists(s, g, out).cause, check_result::output_failed);
}

// Generated lists against their reference output, with one value changed:
// exactly that entry is reported, at its lines in both files.
TEST(Comparison, FindsAChangedValueInGeneratedLists) {
    std::mt19937 rng(11);
    for (std::uint64_t seed = 0; seed < 100; ++seed) {
        testing_support::line_generator generator(seed);
        const std::string list = generator.list(150);
        const auto entries = reference_entries(list);
        const std::string converted_list = testing_support::reference_list(list);
        // The results: the values alone, in $writememh's spelling.
        std::string results = "// 0x00000000\n";
        const std::size_t changed = entries.empty() ? 0 : rng() % entries.size();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::string v = entries[i].second;
            v.erase(5, 1);
            v.erase(2, 1);
            if (i == changed) v[5] = v[5] == '0' ? '1' : '0';
            results += v + "\n";
        }
        EXPECT_EQ(compare(list, converted_list).r.what, check_result::same);
        const comparison c = compare(list, results);
        if (entries.empty()) {
            EXPECT_EQ(c.r.what, check_result::same);
            continue;
        }
        EXPECT_EQ(c.r.mismatches, 1u);
        const std::string head = std::to_string(changed + 2) + ": stimulus line " +
                                 std::to_string(entries[changed].first) + " (";
        const std::string tail = "): expected " + entries[changed].second;
        EXPECT_EQ(c.out.substr(0, head.size()), head) << "seed " << seed;
        EXPECT_NE(c.out.find(tail), std::string::npos) << "seed " << seed;
    }
}

}  // namespace
}  // namespace yuvconv::check

namespace yuvconv::check {
namespace {

// Results for a list in some spelling, with some lines changed: the same
// generator drives the differential test and the fuzz target's seeds.
std::string results_for(const std::string& list, std::mt19937& rng) {
    const std::string converted_list = testing_support::reference_list(list);
    std::string out;
    const unsigned spelling = rng() % 4;  // yuvconv's, $writememh's, upper case, mixed
    for (std::size_t at = 0; at < converted_list.size();) {
        std::size_t nl = converted_list.find('\n', at);
        if (nl == std::string::npos) nl = converted_list.size();
        std::string line = converted_list.substr(at, nl - at);
        at = nl + 1;
        if (!line.empty() && line[0] == '/') {
            if (rng() % 2) out += rng() % 2 ? "//\n" : "\n";
            continue;
        }
        const unsigned how = spelling == 3 ? rng() % 3 : spelling;
        if (how >= 1) {
            line.erase(5, 1);
            line.erase(2, 1);
        }
        if (how == 2)
            for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        switch (rng() % 60) {
        case 0: line[rng() % line.size()] = "0fxZ"[rng() % 4]; break;  // a wrong digit
        case 1: line = " " + line + "\r"; break;
        case 2: out += "// 0x00000010\n"; break;
        case 3: continue;                                             // a line missing
        case 4: out += "000000\n"; break;                             // a line too many
        case 5: line += "0"; break;                                   // malformed, or
        case 6: line += "\r"; break;                                  // well formed, with
        case 7: line += std::string(1, "x_/ q\0"[rng() % 6]); break;  // a byte after it
        case 8: line.pop_back(); break;
        default: break;
        }
        out += line + "\n";
    }
    if (rng() % 2 == 0) out += "12_34_5\n";  // malformed
    return out;
}

// The bulk comparison against the exact way alone: the same report, the same
// counts, whatever the spelling and however the bytes arrive.
TEST(Comparison, BulkAndExactAgree) {
    std::mt19937 rng(5);
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        testing_support::line_generator generator(seed);
        std::string list;
        for (int i = 0; i < 400; ++i) {
            list += i % 50 == 7 ? "/ a comment\n" : generator.common() + "\n";
            if (i % 97 == 3) list += generator.text() + "\n";
        }
        const std::string results = results_for(list, rng);
        const std::size_t limits[] = {SIZE_MAX, 1 + rng() % 40};
        for (const std::size_t limit : limits) {
            // Every entry tried for causes in both, so that the bulk
            // comparison runs from the first line on.
            check_options exact, bulk;
            exact.bulk = false;
            exact.cause_all = bulk.cause_all = 0;
            exact.cause_every = bulk.cause_every = 1 + rng() % 200;
            const comparison a = compare(list, results, exact, limit);
            const comparison b = compare(list, results, bulk, limit);
            ASSERT_EQ(b.out, a.out) << "seed " << seed << ", pieces of " << limit;
            ASSERT_EQ(b.r.what, a.r.what);
            ASSERT_EQ(b.r.compared, a.r.compared);
            ASSERT_EQ(b.r.causes.entries(), a.r.causes.entries());
            ASSERT_EQ(b.r.malformed.line, a.r.malformed.line);
        }
    }
}

// The entries tried for causes that runs of matching lines pass, in yuvconv's
// spelling and in $writememh's (with its address lines), are tried without
// the runs stopping for them, and as the exact way tries them.
TEST(Comparison, BulkTriesEntriesForCausesInItsRuns) {
    std::string list;
    for (unsigned i = 0; i < 3000; ++i) {
        char line[24];
        std::snprintf(line, sizeof line, "%x_%02x_%02x_%02x\n", i % 3 ? 1 : 0, i * 7 % 256, i * 13 % 256, i % 256);
        list += line;
    }
    const std::string same = testing_support::reference_list(list);
    std::string digits;
    for (std::size_t at = 0, entry = 0; at < same.size(); at += 9, ++entry) {
        if (entry % 16 == 0) digits += "// 0x" + std::to_string(entry) + "\n";
        digits += same.substr(at, 2) + same.substr(at + 3, 2) + same.substr(at + 6, 2) + "\n";
    }
    for (const std::string& results : {same, digits}) {
        check_options exact, bulk;
        exact.bulk = false;
        exact.cause_all = bulk.cause_all = 0;
        exact.cause_every = bulk.cause_every = 16;
        const comparison a = compare(list, results, exact);
        const comparison b = compare(list, results, bulk);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(b.r.causes.entries(), a.r.causes.entries());
        EXPECT_EQ(a.r.causes.entries(), 3000u / 16 + 1);
        EXPECT_GE(b.r.tried_in_bulk, a.r.causes.entries() * 9 / 10) << "tried in bulk";
    }
}

// Results in upper case match in bulk; bytes that differ from a digit only
// in the bit that tells case (a control byte for a 0) do not.
TEST(Comparison, BulkFoldsTheCaseOfLettersAlone) {
    std::string list;
    for (int i = 0; i < 200; ++i) list += i % 2 ? "1_ff_00_00\n" : "0_0a_b0_c0\n";  // 51_5b_f0, 0a_b0_c0
    const std::string results = testing_support::reference_list(list);
    for (const std::size_t at : {std::size_t{90}, std::size_t{1000}}) {
        for (const std::string& line : {std::string("51_5B_F0\n"), std::string("0A_B0_C0\n"),
                                        std::string("0a_b\x10_c0\n"), std::string("51_5b_\x06\x10\n"),
                                        std::string("51_5b_f\x10\n")}) {
            std::string changed = results;
            const std::size_t place = at / 18 * 18 + (line[0] == '5' ? 9 : 0);
            changed.replace(place, 9, line);
            check_options exact, bulk;
            exact.bulk = false;
            exact.cause_all = bulk.cause_all = 0;
            const comparison a = compare(list, changed, exact);
            const comparison b = compare(list, changed, bulk);
            EXPECT_EQ(b.out, a.out) << ::testing::PrintToString(line);
            EXPECT_EQ(b.r.what, a.r.what);
            EXPECT_EQ(a.r.what == check_result::same, line[1] == 'A' || line[4] == 'B') << ::testing::PrintToString(line);
        }
    }
}

}  // namespace
}  // namespace yuvconv::check



namespace yuvconv::check {
namespace {

// ---- The entry behind each mismatch ---------------------------------------

// The record after each data line of a list, by the exact scanner over every
// line in turn: the reference that the reader's reading on demand must give.
std::vector<entry_record> reference_records(const std::string& list) {
    std::vector<entry_record> records;
    entry_record record;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t nl = list.find('\n', at);
        if (nl == std::string::npos) nl = list.size();
        if (list[at] != '/') {
            scan_fields(list.data() + at, nl - at, record);
            records.push_back(record);
        }
        at = nl + 1;
    }
    return records;
}

void collect(const mismatch_record& m, void* context) {
    static_cast<std::vector<mismatch_record>*>(context)->push_back(m);
}

// Results that differ from the model in the last digit of every entry, or
// of every entry in `one_in`, so that each such entry is looked up.
std::string off_by_one(const std::string& list, unsigned one_in) {
    std::string results;
    unsigned i = 0;
    for (const auto& [line, value] : reference_entries(list)) {
        std::string v = value;
        if (i++ % one_in == 0) v[7] = v[7] == '0' ? '1' : '0';
        results += v + "\n";
    }
    return results;
}

TEST(EntryOfAMismatch, IsTheRecordAsTheExactScannerLeavesIt) {
    std::mt19937 rng(3);
    const std::string fixed[] = {
        "1_ff_ff_ff\n0_10\n\n/c\n 0x2 -1\n1_12_zz_56\n1 2 3 4 5\n+1_-1_0x_0X10\n",
        "//\n\n\n100_ff_00_00\n1_1ff\n" + std::string(5000, ' ') + "2\n",
        // Fields of every value, the one the reader fills its records with
        // among them, each line looked up by a walk back in some repetition.
        [] {
            std::string list;
            for (int r = 0; r < 7; ++r)
                list += std::string("1_ff_ff_ff\n").substr(0, r ? 11 : 0) + std::string(r, '\n') +
                        "5ac3e91d\n5ac3e91d_5ac3e91d_1_2\n0_5ac3e91d\na53c16e2_1\n1_2_3_5ac3e91d\n-a53c16e3\n";
            return list;
        }(),
        std::string("1_ff_00_00\n") + std::string(300000, '0') + "1 2 3\n4", // a line beyond any buffer
        // More lines to a buffer than the reader keeps the starts of.
        "1_f0_e0_d0\n" + std::string(70000, '\n') + "0_1\n" + std::string(70000, '\n') + "2",
    };
    std::vector<std::string> lists(std::begin(fixed), std::end(fixed));
    for (std::uint64_t seed = 0; seed < 60; ++seed) lists.push_back(testing_support::line_generator(seed).list(300));
    // Plain lines, whose records are read from the line alone, among others.
    for (std::uint64_t seed = 0; seed < 10; ++seed) {
        testing_support::line_generator generator(seed);
        std::string list;
        for (int i = 0; i < 300; ++i) {
            char line[24];
            std::snprintf(line, sizeof line, i % 3 ? "%x_%02x_%02x_%02x\n" : "%X_%02X_%02x_%02X\n",
                          generator.pick(16), generator.pick(256), generator.pick(256), generator.pick(256));
            list += generator.pick(4) ? std::string(line) : generator.text() + "\n";
        }
        lists.push_back(list);
    }
    for (const std::string& list : lists) {
        const std::vector<entry_record> want = reference_records(list);
        for (const unsigned one_in : {1u, 7u}) {
            for (const std::size_t limit : {std::size_t{1}, std::size_t{13}, SIZE_MAX}) {
                for (const bool bulk : {false, true}) {
                    std::vector<mismatch_record> seen;
                    check_options options;
                    options.bulk = bulk;
                    options.cause_all = 0;  // bulk from the first line on
                    options.cause_every = 1 + rng() % 50;
                    options.find_shift = false;
                    options.on_mismatch = collect;
                    options.context = &seen;
                    const comparison c = compare(list, off_by_one(list, one_in), options, limit);
                    ASSERT_EQ(seen.size(), (want.size() + one_in - 1) / one_in);
                    for (std::size_t i = 0; i < seen.size(); ++i) {
                        const entry_record& r = want[i * one_in];
                        SCOPED_TRACE(i);
                        ASSERT_EQ(seen[i].flag, r.slots[flag_slot]);
                        ASSERT_EQ(seen[i].r, static_cast<std::uint8_t>(r.slots[r_slot]));
                        ASSERT_EQ(seen[i].g, static_cast<std::uint8_t>(r.slots[g_slot]));
                        ASSERT_EQ(seen[i].b, static_cast<std::uint8_t>(r.slots[b_slot]));
                        // The search for causes takes the expected value for
                        // the model's value of the entry.
                        const yuvconv::yuv_value model =
                            yuvconv::model_entry(seen[i].flag, seen[i].r, seen[i].g, seen[i].b);
                        for (int k = 0; k < 3; ++k) ASSERT_EQ(component(seen[i].expected, k), model[k]);
                    }
                    ASSERT_EQ(c.r.first.size(), std::min<std::size_t>(seen.size(), options.kept));
                }
            }
        }
    }
}

// The reader's records, asked for as a caller asks: every line, every third
// or every 64th (from several first lines), over lists of every spelling read in pieces of any size.
// Lines of four fields, none plain, are each read in one go.
TEST(EntryOfAMismatch, ReaderGivesTheRecordOfEachLineAskedFor) {
    std::mt19937 rng(11);
    const auto field = [&](bool wide) {
        static const char* const prefixes[] = {"", "0x", "+", "-", "0X0", "00"};
        char text[24];
        std::snprintf(text, sizeof text, rng() % 2 ? "%s%x" : "%s%X", prefixes[rng() % 6],
                      static_cast<unsigned>(wide ? rng() : rng() % 256));
        return std::string(text);
    };
    const auto four_fields = [&](int lines, bool wide) {
        static const char* const separators[] = {" ", "\t", "_ ", "__", " \t_"};
        std::string list;
        for (int i = 0; i < lines; ++i) {
            for (int f = 0; f < 4; ++f) list += (f ? separators[rng() % 5] : "") + field(wide);
            list += rng() % 4 ? "\n" : " \r\n";
        }
        return list;
    };
    std::vector<std::string> lists = {
        // Short lines keep slots; signs, prefixes, long fields, the fill.
        "0x1 -2 +0x3 04\n5\n/c\n\n6_7\n -8 0x 9\n5ac3e91d\n1_5ac3e91d\n-a53c16e3_2_3\n"
        "0_1_2_5ac3e91d\n1 2 3 4 5\n0000000000000000000001_2\n12345678_1\n1_ff_ff_ff\n-1\n7",
        four_fields(400, false),
        four_fields(400, true),
    };
    for (std::uint64_t seed = 0; seed < 40; ++seed) lists.push_back(testing_support::line_generator(seed).list(300));
    for (std::size_t l = 0; l < lists.size(); ++l) {
        const std::string& list = lists[l];
        const std::vector<entry_record> want = reference_records(list);
        for (const std::size_t limit : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, SIZE_MAX}) {
            for (const auto& [every, phase] : {std::pair{1u, 0u}, {3u, 0u}, {3u, 1u}, {3u, 2u}, {64u, 0u}, {64u, 5u}}) {
                SCOPED_TRACE(testing::Message() << "list " << l << ", pieces " << limit << ", every " << every
                                                << " from " << phase);
                scripted_source source(list, limit);
                const auto reader = std::make_unique<stimulus_reader>(source);
                expected_entry e{};
                std::size_t i = 0, asked = 0;
                for (; reader->next(e) == stimulus_reader::step::entry; ++i) {
                    if ((i + phase) % every) continue;
                    ++asked;
                    ASSERT_LT(i, want.size());
                    const entry_record r = reader->record_of(e.line);
                    for (unsigned k = 0; k < slot_count; ++k) ASSERT_EQ(r.slots[k], want[i].slots[k]) << "entry " << i;
                }
                ASSERT_EQ(i, want.size());
                if ((l == 1 || l == 2) && limit == SIZE_MAX) {
                    EXPECT_GE(reader->lines_read_in_one_go(), asked);
                }
            }
        }
    }
}

// ---- Statistics, tolerance, shifts, causes --------------------------------

TEST(Statistics, CountEachComponentsDifferencesByKindOfEntry) {
    // Entries 2 and 3 converted, 5 passed through (yuvconv's output in
    // `converted`); V off by -1, -1 and +9, U by +2, Y unknown.
    const std::string results = "51_5b_ef\n90_38_21\n90_36_22\n12_34_5f\nx9_f0_6e\n";
    const comparison c = compare(stimulus, results);
    EXPECT_EQ(c.r.mismatches, 4u);
    EXPECT_EQ(c.r.mismatches_converted, 3u);
    EXPECT_EQ(c.r.mismatches_passed_through, 1u);
    const component_stats& y = c.r.stats[0];
    EXPECT_EQ(y.differ, 1u);
    EXPECT_EQ(y.unknown, 1u);
    EXPECT_EQ(y.converted, 1u);
    const component_stats& u = c.r.stats[1];
    EXPECT_EQ(u.differ, 1u);
    EXPECT_EQ(u.histogram[component_stats::bucket_of(2)], 1u);
    const component_stats& v = c.r.stats[2];
    EXPECT_EQ(v.differ, 3u);
    EXPECT_EQ(v.converted, 2u);
    EXPECT_EQ(v.passed_through, 1u);
    EXPECT_EQ(v.histogram[component_stats::bucket_of(-1)], 2u);
    EXPECT_EQ(v.histogram[component_stats::bucket_of(9)], 1u);
    EXPECT_EQ(v.largest, 9);
    EXPECT_DOUBLE_EQ(v.mean(), 7.0 / 3);
    EXPECT_NE(c.out.find("\nV: 3 of 5 differ (2 converted, 1 passed through): -1: 2, >=+4: 1; largest +9, "
                         "mean +2.33\n"),
              std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("\nY: 1 of 5 differs (1 converted): unknown: 1\n"), std::string::npos);
    for (int d = -300; d <= 300; ++d) {
        const int b = component_stats::bucket_of(d);
        EXPECT_EQ(b, d <= -4 ? 0 : d >= 4 ? 7 : d < 0 ? d + 4 : d + 3);
    }
}

TEST(Tolerance, CountsNearEntriesApartAndDoesNotFail) {
    const std::string results = "51_5b_ef\n90_36_23\n90_36_22\n12_34_56\n29_f2_6e\n";
    check_options options;
    options.tolerance[2] = 1;
    comparison c = compare(stimulus, results, options);
    EXPECT_EQ(c.r.within_tolerance, 2u);
    EXPECT_EQ(c.r.mismatches, 1u);  // U +2
    EXPECT_NE(c.out.find("5: stimulus line 6 (1_00_00_ff): expected 29_f0_6e, got 29_f2_6e (U +2)\n"),
              std::string::npos);
    EXPECT_EQ(c.out.find("stimulus line 2 "), std::string::npos);  // within tolerance: not listed
    EXPECT_EQ(c.out.substr(c.out.rfind('\n', c.out.size() - 2) + 1),
              "5 entries compared, 1 mismatch, 2 within tolerance (Y=0,U=0,V=1)\n");
    options.tolerance[1] = 2;
    c = compare(stimulus, results, options);
    EXPECT_EQ(c.r.what, check_result::same);
    EXPECT_EQ(c.r.within_tolerance, 3u);
    EXPECT_EQ(c.r.stats[2].beyond, 0u);
    EXPECT_EQ(c.r.stats[2].differ, 2u);  // the statistics still show them
}

std::string canonical_list(unsigned entries, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::string list;
    for (unsigned i = 0; i < entries; ++i) {
        char line[32];
        const std::uint64_t v = rng();
        std::snprintf(line, sizeof line, "%d_%02x_%02x_%02x\n", v % 8 != 0, unsigned(v >> 8 & 255),
                      unsigned(v >> 16 & 255), unsigned(v >> 24 & 255));
        list += line;
    }
    return list;
}

TEST(Shift, IsFoundEitherWayAndStopsTheListing) {
    const std::string list = canonical_list(3000, 1);
    const std::string good = testing_support::reference_list(list);
    for (const int by : {1, -1, 5, -16}) {
        SCOPED_TRACE(by);
        std::string results = good;
        if (by > 0) {
            for (int i = 0; i < by; ++i) results = "00_00_00\n" + results;
        } else {
            for (int i = 0; i < -by; ++i) results.erase(0, 9);
        }
        const comparison c = compare(list, results);
        ASSERT_TRUE(c.r.shift.found) << c.out.substr(c.out.size() - 600);
        EXPECT_EQ(c.r.shift.by, by);
        EXPECT_EQ(c.r.shift.matched, c.r.shift.compared);
        EXPECT_EQ(c.r.shift.compared, 3000u - static_cast<unsigned>(by < 0 ? -by : 0));
        EXPECT_LT(c.r.listed, 10u);
        EXPECT_EQ(c.r.mismatches + 0, c.r.compared - (c.r.compared - c.r.mismatches));
        const std::string note = "results look shifted by " + std::string(by > 0 ? "+" : "-") +
                                 std::to_string(by > 0 ? by : -by) + (by == 1 || by == -1 ? " entry" : " entries") +
                                 " (stimulus line " + std::to_string(by > 0 ? 1 : 1 - by) + ", results line " +
                                 std::to_string(by > 0 ? 1 + by : 1) + "): with that shift, ";
        EXPECT_NE(c.out.find(note), std::string::npos) << c.out.substr(c.out.size() - 600);
    }
    // From the middle: an entry dropped at entry 1000.
    std::string dropped = good;
    dropped.erase(1000 * 9, 9);
    const comparison c = compare(list, dropped);
    ASSERT_TRUE(c.r.shift.found);
    EXPECT_EQ(c.r.shift.by, -1);
    EXPECT_EQ(c.r.shift.stimulus_line, 1002u);
    EXPECT_EQ(c.r.shift.matched, 1999u);
    // Random faults, one entry in 50, are not a shift, and all are listed.
    const comparison faults = compare(list, off_by_one(list, 50));
    EXPECT_FALSE(faults.r.shift.found);
    EXPECT_EQ(faults.r.listed, faults.r.mismatches);
    // An unknown digit never matches, not even where it stands for a 0 digit
    // (its bits read 0): shifted results with an x for some of their zeros.
    {
        std::string results = "00_00_00\n" + good;
        std::uint64_t hidden = 0;
        for (std::size_t line = 200; line < 3000 && hidden < 25; line += 37) {
            const std::size_t zero = results.find('0', line * 9);
            if (zero < line * 9 + 8) {
                results[zero] = 'x';
                ++hidden;
            }
        }
        ASSERT_GT(hidden, 5u);
        const comparison c = compare(list, results);
        ASSERT_TRUE(c.r.shift.found);
        EXPECT_EQ(c.r.shift.matched + hidden, c.r.shift.compared);
    }
    // Every entry wrong, the same way: not a shift either; all listed.
    std::string all_wrong;
    for (std::size_t i = 0; i < 3000; ++i) all_wrong += "00_00_00\n";
    const comparison wrong = compare(list, all_wrong);
    EXPECT_FALSE(wrong.r.shift.found);
    EXPECT_EQ(wrong.r.listed, wrong.r.mismatches);
}

// Results computed by each faulty variant of the conversion: the cause
// finder, fed by the checker, names it for each component it changes.
TEST(Causes, TheVariantThatMadeTheResultsIsNamed) {
    const std::string list = canonical_list(20000, 2) + "100_10_20_30\n2_40_50_60\n";
    std::vector<entry_record> records = reference_records(list);
    for (std::size_t v = 0; v < conversion_variant_count; ++v) {
        SCOPED_TRACE(conversion_variants[v].name);
        std::string results;
        for (const entry_record& r : records) {
            const auto out = conversion_variants[v].convert(r.slots[0], static_cast<std::uint8_t>(r.slots[1]),
                                                             static_cast<std::uint8_t>(r.slots[2]),
                                                             static_cast<std::uint8_t>(r.slots[3]));
            char line[16];
            std::snprintf(line, sizeof line, "%02x%02x%02x\n", out[0], out[1], out[2]);
            results += line;
        }
        const comparison c = compare(list, results);
        bool any = false;
        for (int comp = 0; comp < 3; ++comp) {
            if (c.r.stats[comp].differ == 0) continue;
            any = true;
            EXPECT_TRUE(c.r.causes.explained_by(comp) >> v & 1) << "YUV"[comp] << "\n" << c.out.substr(c.out.rfind(": stimulus line"));
            const std::string named = std::string(1, "YUV"[comp]) +
                                      (c.r.stats[comp].differ == 1 ? ": the 1 mismatch is" : ": all ");
            EXPECT_NE(c.out.find(named), std::string::npos) << named;
        }
        EXPECT_TRUE(any);
        // The matching entries tried are bounded: all of the first 4096, one
        // in 256 after them, and every mismatch.
        EXPECT_LE(c.r.causes.entries(), 4096 + (20002 - 4096) / 256 + 1 + c.r.mismatches);
    }
}

// ---- $readmemh ------------------------------------------------------------

TEST(Readmemh, TellsTheLinesItReadsOtherwise) {
    const struct {
        const char* line;
        unsigned kinds;
    } cases[] = {
        {"1_ff_00_00", 0},
        {"1_FF_00_0a", 0},
        {"100_ff_00_00", 0},
        {"  1_ff_00_00 \r", 0},
        {"1_ff_00_00 // red", 0},
        {"1__ff_00_00", 0},
        {"// comment", 0},
        {"//_R_G_B", 0},
        {"1 ff 00 00", 1u << readmemh_words},
        {"1\tff_00_00", 1u << readmemh_words},
        {"0x1_0xff_0_0", 1u << readmemh_prefix | 1u << readmemh_width},
        {"1_-1_00_00", 1u << readmemh_sign | 1u << readmemh_width},
        {"+1_ff_00_00", 1u << readmemh_sign},
        {"1_12_zz_56", 1u << readmemh_kept},
        {"0_10", 1u << readmemh_kept},
        {"", 1u << readmemh_kept},
        {"   ", 1u << readmemh_kept},
        {" // not a comment to yuvconv", 1u << readmemh_kept},
        {"1_f_00_00", 1u << readmemh_width},
        {"1_1ff_0_0", 1u << readmemh_width},
        {"1_ff_00_00_77", 1u << readmemh_extra},
        {"1_ff_00_00 junk", 1u << readmemh_extra},
        {"/ a comment", 1u << readmemh_comment},
        {"/* block */", 1u << readmemh_comment},
        // A sign ends a field and begins the next: yuvconv reads four here.
        {"0_12+34_56", 1u << readmemh_sign},
        {"1_ff_00_00+1", 1u << readmemh_extra},
        {"1_ff_00_00-", 1u << readmemh_extra},
        {"0_12-_56", 1u << readmemh_kept},
        {"1_ff_00_00 //", 0},
        {"1_ff_00_00//", 1u << readmemh_extra},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(readmemh_lines::kinds_of_line(c.line, std::strlen(c.line)), c.kinds);
    }
    // Counted with the first line of each kind, in any pieces.
    const std::string list = "1_ff_00_00\n1 2 3 4\n\n1_f_0_0\n1 2 3 4\n/x\n1_ff_00_00";
    for (const std::size_t limit : {std::size_t{1}, std::size_t{4}, SIZE_MAX}) {
        const comparison c = compare(list, testing_support::reference_list(list), {}, limit);
        EXPECT_EQ(c.r.readmemh[readmemh_words].count, 2u);
        EXPECT_EQ(c.r.readmemh[readmemh_words].first_line, 2u);
        EXPECT_EQ(c.r.readmemh[readmemh_kept].first_line, 3u);
        EXPECT_EQ(c.r.readmemh[readmemh_width].first_line, 4u);
        EXPECT_EQ(c.r.readmemh[readmemh_comment].first_line, 6u);
        EXPECT_EQ(c.r.readmemh[readmemh_prefix].count, 0u);
    }
    // Mismatches that start at the first such line are told.
    const std::string shifted = "1_ff_00_00\n1_00_ff_00\n1_00_ff\n";
    const comparison c = compare(shifted, "51_5b_f0\n90_36_22\n29_f0_6e\n");
    EXPECT_EQ(c.r.first_mismatch_at_readmemh, 1u << readmemh_kept);
    EXPECT_NE(c.out.find("the mismatches start at stimulus line 3, the first line with fewer than four "
                         "numbers"),
              std::string::npos)
        << c.out;
}

// Lines for the $readmemh reading: pieces of every kind that it tells apart,
// in any order, and the generator's lines of every spelling.
std::string readmemh_test_line(testing_support::line_generator& generator, std::mt19937& rng) {
    static const char* const pieces[] = {"1", "ff", "00", "0", "7", "0x", "0X", "+", "-", " ", "\t", "_",
                                         "__", "//", "/", "x", "g", "\r", "12", "abc", "0x0", "1_ff_00_00",
                                         " 1 ff 00 00", "\x80", "" /* a NUL byte, added below */};
    switch (rng() % 4) {
    case 0: return generator.text();
    case 1: return generator.common();
    default: {
        std::string line = rng() % 8 == 0 ? "/" : "";
        for (unsigned n = rng() % 12; n > 0; --n) {
            const unsigned k = rng() % std::size(pieces);
            line += k + 1 == std::size(pieces) ? std::string(1, '\0') : std::string(pieces[k]);
        }
        return line;
    }
    }
}

// The reading of 64 bytes at a time against each line read alone: the same
// kinds for every whole line of the block, the same starts, the lines after
// the last newline left.
TEST(Readmemh, BlocksReadEachLineAsAlone) {
    // Every byte value at every place of a block, in the masks.
    for (unsigned first = 0; first < 256; ++first) {
        char block[64];
        for (unsigned i = 0; i < 64; ++i) block[i] = static_cast<char>(first + 67 * i);
        ASSERT_TRUE(readmemh_lines::block_masks_agree(block)) << first;
        ASSERT_TRUE(readmemh_lines::block_kinds_agree(block)) << first;
    }
    testing_support::line_generator generator(23);
    std::mt19937 rng(5);
    for (int trial = 0; trial < 200000; ++trial) {
        std::string text;
        while (text.size() < 64) text += readmemh_test_line(generator, rng) + (rng() % 16 ? "\n" : "");
        unsigned kinds[64];
        std::uint32_t starts[64];
        std::size_t lines = 99;
        ASSERT_TRUE(readmemh_lines::block_masks_agree(text.data())) << text;
        // The widest kernel is the one block_kinds takes: the others too.
        ASSERT_TRUE(readmemh_lines::block_kinds_agree(text.data())) << text;
        const std::size_t taken = readmemh_lines::block_kinds(text.data(), kinds, starts, lines);
        std::size_t at = 0, n = 0;
        for (std::size_t nl; (nl = text.find('\n', at)) < 64; at = nl + 1, ++n) {
            ASSERT_LT(n, lines) << text;
            ASSERT_EQ(starts[n], at) << text;
            ASSERT_EQ(kinds[n], readmemh_lines::kinds_of_line(text.data() + at, nl - at))
                << "line " << n << " of\n" << text;
        }
        ASSERT_EQ(lines, n) << text;
        ASSERT_EQ(taken, at) << text;
    }
}

// The tallies and line starts of a reading of list in pieces of `piece`
// bytes, with room for `room` starts in each.
struct readmemh_reading {
    std::vector<readmemh_count> counts;
    std::vector<std::uint32_t> starts;  // from the list's start
    std::uint64_t in_blocks = 0;
};
readmemh_reading read_readmemh(const std::string& list, readmemh_lines reading, std::size_t piece, std::size_t room) {
    readmemh_reading r;
    std::vector<std::uint32_t> offsets(room);
    for (std::size_t at = 0; at < list.size(); at += piece) {
        const std::size_t n = std::min(piece, list.size() - at);
        line_starts starts;
        starts.at = offsets.data();
        starts.room = room;
        reading.add(list.data() + at, list.data() + at + n, &starts);
        for (std::size_t i = 0; i < starts.count; ++i) {
            // Where every line begins, once each, the first `room` of a piece.
            if (starts.first_line - 1 + i >= r.starts.size()) r.starts.resize(starts.first_line + i);
            r.starts[starts.first_line - 1 + i] = static_cast<std::uint32_t>(offsets[i] + at);
        }
    }
    reading.finish();
    for (unsigned k = 0; k < readmemh_kind_count; ++k) r.counts.push_back(reading.of(static_cast<readmemh_kind>(k)));
    r.in_blocks = reading.lines_in_blocks();
    return r;
}

// Lists of every spelling are read a block at a time, nearly all of their
// lines (the rest where a line crosses the end of a block that begins it
// at its end), in every way this processor has, and give the counts, first
// lines and line starts of the exact reading; also where a piece has room
// for few starts, and in lists of lines so short that a block holds dozens.
TEST(Readmemh, BlocksTakeMixedLists) {
    testing_support::line_generator generator(29);
    std::mt19937 rng(7);
    const readmemh_blocks ways[] = {readmemh_blocks::widest, readmemh_blocks::avx2, readmemh_blocks::portable};
    for (const bool shortest : {false, true}) {
        std::string list;
        std::uint64_t lines = 0;
        for (; lines < 20000; ++lines)
            list += readmemh_test_line(generator, rng).substr(0, shortest ? rng() % 4 : 40) + "\n";
        const readmemh_reading every = read_readmemh(list, readmemh_lines(false), list.size(), list.size());
        for (const std::size_t room : {std::size_t{4096}, std::size_t{100}}) {
            const readmemh_reading want = read_readmemh(list, readmemh_lines(false), 4096, room);
            EXPECT_EQ(want.in_blocks, 0u);
            for (const readmemh_blocks way : ways) {
                if (!readmemh_lines::has(way)) continue;
                SCOPED_TRACE(testing::Message() << "way " << static_cast<unsigned>(way) << ", room " << room);
                for (const std::size_t piece : {std::size_t{4096}, std::size_t{1000}, std::size_t{65}}) {
                    if (room < piece && piece != 4096) continue;
                    const readmemh_reading got = read_readmemh(list, readmemh_lines(true, way), piece, room);
                    if (piece > 100) {
                        EXPECT_GT(got.in_blocks, lines * 9 / 10) << piece;
                    }
                    for (unsigned k = 0; k < readmemh_kind_count; ++k) {
                        EXPECT_EQ(got.counts[k].count, want.counts[k].count) << k << " " << piece;
                        EXPECT_EQ(got.counts[k].first_line, want.counts[k].first_line) << k << " " << piece;
                    }
                    // Every start where there is room for all; else the first of each piece.
                    EXPECT_EQ(got.starts, room >= piece ? every.starts : want.starts) << piece;
                }
            }
        }
    }
}

// The first line of a kind is found in whichever block, lane and group of
// blocks it comes: a line of each kind at every place of a run of lines
// that are read in blocks.
TEST(Readmemh, BlocksFindEachKindsFirstLine) {
    const readmemh_blocks ways[] = {readmemh_blocks::widest, readmemh_blocks::avx2, readmemh_blocks::portable};
    const char* const firsts[] = {"0x1_ff_00_00", "+1_ff_00_00", "1_ff_00", "1_f_00_00", "1_ff_00_00 junk", "/c"};
    for (const char* first : firsts) {
        for (std::size_t at = 0; at < 90; ++at) {
            std::string list;
            for (std::size_t i = 0; i < 100; ++i)
                list += i == at ? std::string(first) + "\n" : "1 ff 00 0" + std::to_string(i % 10) + "\n";
            const readmemh_reading want = read_readmemh(list, readmemh_lines(false), list.size(), list.size());
            for (const readmemh_blocks way : ways) {
                if (!readmemh_lines::has(way)) continue;
                const readmemh_reading got = read_readmemh(list, readmemh_lines(true, way), list.size(), list.size());
                for (unsigned k = 0; k < readmemh_kind_count; ++k) {
                    ASSERT_EQ(got.counts[k].count, want.counts[k].count) << first << " at " << at << ", kind " << k;
                    ASSERT_EQ(got.counts[k].first_line, want.counts[k].first_line)
                        << first << " at " << at << ", kind " << k;
                }
                ASSERT_EQ(got.starts, want.starts) << first << " at " << at;
                ASSERT_GT(got.in_blocks, 90u) << first << " at " << at;
            }
        }
    }
}

// The reading of whole pieces (runs of plain lines in blocks) against the
// exact reading of each line by itself: the same counts and first lines,
// the same line starts, with a line of every kind at every place in a run of
// plain lines and the pieces split at every byte.
TEST(Readmemh, PiecesReadAsEachLineAlone) {
    testing_support::line_generator generator(11);
    std::vector<std::string> odd = {"", "100_ff_00_00", "1_ff_00_00\r", "1_FF_00_0a", "1_ff_00_0g",
                                    "1_ff_00_00 ", "1_ff_00_000", "1_ff_00_0", "11_ff_00_00", "//c", "/c",
                                    "1_ff\x80_00_0", "1_ff_00_0\x80", "1-ff_00_00", std::string("1_ff_00\0_0", 10)};
    for (int i = 0; i < 40; ++i) odd.push_back(i % 2 ? generator.text() : generator.common());
    std::vector<std::string> lists;
    for (std::size_t k = 0; k < odd.size(); ++k) {
        // Runs of 40 to 42 plain lines, and of 140, longer than the widest step.
        const std::size_t plain = k == 0 || k == 9 ? 140 : 40 + k % 3;
        for (std::size_t at = 0; at <= plain; at += k < 8 ? 1 : 5) {
            std::string list;
            for (std::size_t i = 0; i < plain; ++i) {
                if (i == at) list += odd[k] + "\n";
                char line[16];
                std::snprintf(line, sizeof line, "%x_%02x_%02x_%02x\n", unsigned(i % 2), unsigned(i * 7 % 256),
                              unsigned(i * 13 % 256), unsigned(i * 29 % 256));
                list += line;
            }
            if (at == plain) list += odd[k];  // a last line without a newline
            lists.push_back(list);
        }
    }
    for (const std::string& list : lists) {
        // Each line alone.
        readmemh_count want[readmemh_kind_count];
        std::vector<std::uint32_t> want_starts;
        std::uint64_t line = 1;
        for (std::size_t at = 0; at < list.size(); ++line) {
            std::size_t nl = list.find('\n', at);
            if (nl == std::string::npos) nl = list.size();
            want_starts.push_back(static_cast<std::uint32_t>(at));
            for (unsigned kinds = readmemh_lines::kinds_of_line(list.data() + at, nl - at); kinds; kinds &= kinds - 1) {
                readmemh_count& c = want[__builtin_ctz(kinds)];
                if (c.count++ == 0) c.first_line = line;
            }
            at = nl + 1;
        }
        for (std::size_t split = 0; split <= list.size(); split += list.size() > 300 ? 7 : 1) {
            // Each way of reading blocks in turn (one this processor lacks
            // reads as the next it has).
            const auto way = static_cast<readmemh_blocks>(split % 3);
            SCOPED_TRACE(testing::Message() << "split at " << split << ", way " << split % 3 << " of\n" << list);
            readmemh_lines reading(true, way);
            std::vector<std::uint32_t> offsets(list.size() + 1);
            line_starts starts;
            starts.at = offsets.data();
            starts.room = offsets.size();
            reading.add(list.data(), list.data() + split, &starts);
            std::vector<std::uint32_t> got_starts(offsets.begin(), offsets.begin() + static_cast<long>(starts.count));
            const std::uint64_t second_first = starts.first_line;
            reading.add(list.data() + split, list.data() + list.size(), &starts);
            reading.finish();
            for (unsigned k = 0; k < readmemh_kind_count; ++k) {
                ASSERT_EQ(reading.of(static_cast<readmemh_kind>(k)).count, want[k].count) << k;
                ASSERT_EQ(reading.of(static_cast<readmemh_kind>(k)).first_line, want[k].first_line) << k;
            }
            // The starts of the lines that begin in each piece.
            ASSERT_EQ(second_first, 1u);
            for (std::size_t i = 0; i < got_starts.size(); ++i) ASSERT_EQ(got_starts[i], want_starts[i]);
            for (std::size_t i = 0; i < starts.count; ++i)
                ASSERT_EQ(offsets[i] + split, want_starts[starts.first_line - 1 + i]) << i;
        }
    }
}

// Results in yuvconv's spelling are compared eight lines to a block (four
// blocks to a step in the wide comparison): the blocks before the first one
// with a comment line or a difference.
TEST(Comparison, BlocksTakeMatchingLines) {
    std::string expected;
    for (unsigned i = 0; i < 200; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%02x_%02x_%02x\n", i, i * 3 % 256, i * 7 % 256);
        expected += line;
    }
    const auto taken = [&](const std::string& e, const std::string& g, std::size_t most) {
        return matching_blocks(e.data(), e.data() + e.size(), g.data(), g.data() + g.size(), most);
    };
    EXPECT_EQ(taken(expected, expected, 100), 25 * matching_block);
    EXPECT_EQ(taken(expected, expected, 3), 3 * matching_block);
    EXPECT_EQ(taken(expected, expected.substr(0, 700), 100), 9 * matching_block);
    for (std::size_t at = 0; at < expected.size(); ++at) {
        std::string g = expected, e = expected;
        g[at] = g[at] == '0' ? '1' : '0';
        EXPECT_EQ(taken(expected, g, 100), at / matching_block * matching_block) << at;
        e[at] = g[at] = '/';  // a comment line in both
        EXPECT_EQ(taken(e, g, 100), at / matching_block * matching_block) << at;
    }
    // Every wide comparison this processor has, to the line itself; the
    // commonest one is among them.
    const std::string probe(72, '0');
    EXPECT_EQ(matching_lines(probe.data(), probe.data() + 72, probe.data(), probe.data() + 72, 7),
              matching_width_supported(matching_width::avx2) ? 63u : 0u);
    for (const matching_width width : {matching_width::blocks, matching_width::avx2, matching_width::avx512}) {
        if (!matching_width_supported(width)) continue;
        const bool wide = width != matching_width::blocks;
        const auto lines = [&](const std::string& e, const std::string& g, std::size_t most) {
            return matching_lines_with(width, e.data(), e.data() + e.size(), g.data(), g.data() + g.size(), most);
        };
        const auto to = [wide](std::size_t at) { return wide ? at / 9 * 9 : at / matching_block * matching_block; };
        EXPECT_EQ(lines(expected, expected, 200), expected.size());
        EXPECT_EQ(lines(expected, expected, 37), to(37 * 9));
        EXPECT_EQ(lines(expected, expected, 130), to(130 * 9));
        EXPECT_EQ(lines(expected, expected.substr(0, 700), 100), to(700));
        for (std::size_t at = 0; at < expected.size(); ++at) {
            std::string g = expected, e = expected;
            g[at] = g[at] == '0' ? '1' : '0';
            EXPECT_EQ(lines(expected, g, 200), to(at)) << at;
            e[at] = g[at] = '/';
            EXPECT_EQ(lines(e, g, 200), to(at)) << at;
        }
    }
}

// $writememh's spelling is compared by every way the processor has, to the
// first line that differs or is a comment line of the converter's output,
// with comment lines of the results among them (its address lines, and
// longer ones): lines that match, then one byte changed anywhere.
TEST(Comparison, DigitsWaysAgree) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 6000; ++trial) {
        const unsigned lines = 1 + rng() % 80;
        std::string e, g;
        for (unsigned i = 0; i < lines; ++i) {
            if (i % 16 == 0 && rng() % 4 != 0) {
                char address[32];
                std::snprintf(address, sizeof address, "// 0x%08x\n", i);
                g += address;
            } else if (rng() % 50 == 0) {
                g += "//" + std::string(rng() % 100, 'c') + "\n";
            }
            char line[16];
            std::snprintf(line, sizeof line, "%02x_%02x_%02x\n", unsigned(rng() % 256), unsigned(rng() % 256),
                          unsigned(rng() % 256));
            if (rng() % 60 == 0) std::memcpy(line, "/comment\n", 9);  // in step, its digits in g too
            e += std::string(line, 9);
            g += std::string{line[0], line[1], line[3], line[4], line[6], line[7], '\n'};
        }
        if (rng() % 3 != 0) {
            std::string& s = rng() % 2 ? e : g;
            s[rng() % s.size()] ^= static_cast<char>(1 + rng() % 255);
        }
        if (rng() % 4 == 0) g.resize(rng() % g.size());
        const std::uint64_t most = rng() % 3 == 0 ? rng() % 90 : UINT64_MAX;
        const auto run = [&](digits_way way) {
            return digits_run_with(way, e.data(), e.data() + e.size(), g.data(), g.data() + g.size(), most);
        };
        // A line at a time: a line of e that g repeats, or else a comment
        // line of g passed.
        digits_span want;
        for (const char *p = e.data(), *q = g.data(), *const p_end = p + e.size(), *const q_end = q + g.size();;) {
            if (want.entries < most && p_end - p >= 9 && q_end - q >= 8 && *p != '/' &&
                std::string(q, 7) == std::string{p[0], p[1], p[3], p[4], p[6], p[7], '\n'}) {
                p += 9;
                q += 7;
                ++want.entries;
                continue;
            }
            const void* const nl = q == q_end ? nullptr : std::memchr(q, '\n', static_cast<std::size_t>(q_end - q));
            if (want.entries == most || q == q_end || *q != '/' || !nl) {
                want.e_bytes = static_cast<std::size_t>(p - e.data());
                want.g_bytes = static_cast<std::size_t>(q - g.data());
                break;
            }
            q = static_cast<const char*>(nl) + 1;
            ++want.comments;
        }
        // The steps of every way take the lines four at a time as the
        // shifts do, and the runs are those lines.
        const std::uint64_t quads = std::min(e.size() / 36, g.size() > 0 ? (g.size() - 1) / 28 : 0);
        const std::size_t steps = digits_lines_with(digits_way::shifts, e.data(), g.data(), quads);
        for (const digits_way way : {digits_way::shifts, digits_way::pext, digits_way::vbmi}) {
            if (!digits_way_supported(way)) continue;
            ASSERT_EQ(digits_lines_with(way, e.data(), g.data(), quads), steps) << static_cast<int>(way);
            const digits_span got = run(way);
            ASSERT_EQ(got.entries, want.entries) << static_cast<int>(way) << '\n' << e << '\n' << g;
            ASSERT_EQ(got.comments, want.comments) << static_cast<int>(way);
            ASSERT_EQ(got.e_bytes, want.e_bytes) << static_cast<int>(way);
            ASSERT_EQ(got.g_bytes, want.g_bytes) << static_cast<int>(way);
        }
    }
}

// Identical bytes are taken 64 to a step, comment lines of any length among
// the data lines, up to the last newline of the steps before the first that
// differs or the first after a comment line, and never more entries than
// asked for.
TEST(Comparison, IdenticalStepsTakeWholeLines) {
    const std::string probe(64, '\n');
    if (identical_lines(probe.data(), probe.data() + 64, probe.data(), probe.data() + 64, 100).bytes == 0)
        GTEST_SKIP() << "no wide comparison on this machine";
    std::mt19937 rng(11);
    for (int trial = 0; trial < 3000; ++trial) {
        std::string e;
        while (e.size() < 400) {
            if (rng() % 6 == 0) {
                e += '/';
                e.append(rng() % 70, "ab_/ \r"[rng() % 6]);
                e += '\n';
            } else {
                char line[16];
                std::snprintf(line, sizeof line, "%02x_%02x_%02x\n", unsigned(rng() % 256), unsigned(rng() % 256),
                              unsigned(rng() % 256));
                e += line;
            }
        }
        std::string g = e;
        if (rng() % 4 != 0) g[rng() % g.size()] ^= static_cast<char>(1 + rng() % 255);
        if (rng() % 4 == 0) g.resize(rng() % g.size());
        const std::uint64_t most = rng() % 3 == 0 ? rng() % 40 : UINT64_MAX;
        // What it should take: the whole equal steps, then back to a newline,
        // as many as leave at most `most` entries.
        identical_span want;
        for (std::size_t step = 0; step + 64 <= std::min(e.size(), g.size()) &&
                                   e.compare(step, 64, g, step, 64) == 0; step += 64) {
            const std::size_t nl = e.rfind('\n', step + 63);
            if (nl == std::string::npos || nl < step) continue;
            identical_span next;
            next.bytes = nl + 1;
            for (std::size_t at = 0; at < next.bytes; at = e.find('\n', at) + 1) {
                ++next.lines;
                next.entries += e[at] != '/';
            }
            if (next.entries > most) break;
            want = next;
            // Past a comment line, with none begun after the span in its
            // step, the blocks take over.
            if (want.lines != want.entries && !(want.bytes < step + 64 && e[want.bytes] == '/')) break;
        }
        const identical_span got = identical_lines(e.data(), e.data() + e.size(), g.data(), g.data() + g.size(), most);
        ASSERT_EQ(got.bytes, want.bytes) << e;
        ASSERT_EQ(got.lines, want.lines) << e;
        ASSERT_EQ(got.entries, want.entries) << e;
    }
}

// The block reading takes runs of plain lines whole, and stops at the block
// that holds anything else.
TEST(Readmemh, BlocksTakePlainLines) {
    std::string plain;
    for (unsigned i = 0; i < 64; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%X_%02x_%02X_%02x\n", i % 16, i * 3 % 256, i * 5 % 256, i * 11 % 256);
        plain += line;
    }
    const std::size_t taken = readmemh_lines::plain_blocks(plain.data(), plain.data() + plain.size());
    const std::size_t block = readmemh_lines::plain_block_size();
    if (block == 0) GTEST_SKIP() << "no block reading on this machine";
    EXPECT_EQ(taken, plain.size()) << "every block of plain lines";
    EXPECT_EQ(block % 11, 0u);
    EXPECT_EQ(plain.size() % block, 0u);
    // A byte changed anywhere: the blocks before it are taken, not its own.
    for (std::size_t at = 0; at < plain.size(); ++at) {
        // Bytes of every class, and bytes that share a nibble with a class.
        for (const char c : {'g', '_', '\n', ' ', 'x', '\x80', '0', 'G', '@', '`', ':', '?', 'O', 'o', 'j', 'Z', 'J',
                             '\x0f', '\x1a', '\x3f', '\x5a', '\x6a', '\x8a', '\xef', 'A', 'f'}) {
            std::string changed = plain;
            if (changed[at] == c) continue;
            changed[at] = c;
            ASSERT_TRUE(readmemh_lines::plain_steps_agree(changed.data())) << at << " " << int(c);
            const std::size_t n = readmemh_lines::plain_blocks(changed.data(), changed.data() + changed.size());
            const bool still_plain = (at % 11 != 1 && at % 11 != 4 && at % 11 != 7 && at % 11 != 10) &&
                                     hex_value(c) != not_hex;
            EXPECT_EQ(n, still_plain ? plain.size() : at / block * block) << at << " " << int(c);
        }
    }
}

}  // namespace
}  // namespace yuvconv::check

namespace yuvconv::check {
namespace {

// The summary with every line at its longest fits the room it is given.
TEST(SummaryLine, TheLongestSummaryFits) {
    check_result r;
    const std::uint64_t most = UINT64_MAX;
    r.compared = r.mismatches = r.mismatches_converted = r.mismatches_passed_through = most;
    r.within_tolerance = most;
    r.listed = most - 1;
    for (std::uint8_t& t : r.tolerance) t = 255;
    r.leftover = check_result::results_left;
    r.leftover_count = r.leftover_line = most;
    for (component_stats& s : r.stats) {
        s.differ = s.converted = s.passed_through = s.unknown = most;
        s.unknown = most - 1;
        for (std::uint64_t& h : s.histogram) h = most;
        s.largest = -255;
        s.sum = INT64_MIN;
    }
    r.shift = {true, -16, most, most, most, most};
    for (unsigned k = 0; k < readmemh_kind_count; ++k) r.readmemh[k] = {most, most};
    r.first_mismatch_at_readmemh = (1u << readmemh_kind_count) - 1;
    std::vector<char> out(max_summary + 1, '\0');
    const std::size_t n = format_summary(r, out.data());
    EXPECT_LE(n, max_summary);
    EXPECT_EQ(std::count(out.begin(), out.begin() + static_cast<long>(n), '\n'), 3 + 1 + 7 + 1);
    EXPECT_LE(format_summary_line(r, out.data()), max_summary_line);
}

}  // namespace
}  // namespace yuvconv::check

namespace yuvconv::check {
namespace {

// The reading of a line for $readmemh written plainly, a test of each byte
// in turn: the reference for the reader's.
unsigned plain_kinds_of_line(const char* line, std::size_t n) {
    constexpr auto bit = [](readmemh_kind k) { return 1u << k; };
    if (n > 0 && line[0] == '/') return n >= 2 && line[1] == '/' ? 0 : bit(readmemh_comment);
    unsigned kinds = 0;
    unsigned fields = 0, words = 0;
    unsigned digits = 0;        // of the field in progress
    bool in_field = false, in_word = false, stopped = false;
    const auto end_field = [&] {
        if (!in_field) return;
        in_field = false;
        ++fields;
        if (fields >= 2 && fields <= 4 && digits != 2) kinds |= bit(readmemh_width);
        digits = 0;
    };
    for (std::size_t i = 0; i < n && !stopped; ++i) {
        const char c = line[i];
        if ((c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f')) {
            end_field();
            in_word = false;
            continue;
        }
        if (!in_word) {
            if (c == '/' && i + 1 < n && line[i + 1] == '/') break;  // a comment to $readmemh
            in_word = true;
            if (++words > 1 && fields < 4) kinds |= bit(readmemh_words);
        }
        if (c == '_') {
            end_field();
            continue;
        }
        if (fields >= 4) {
            kinds |= bit(readmemh_extra);
            stopped = true;
            continue;
        }
        if (c == '+' || c == '-') {
            end_field();  // "12+34" is two fields to the scanner
            if (i + 1 < n && hex_value(line[i + 1]) != not_hex) {
                if (fields >= 4) {
                    kinds |= bit(readmemh_extra);
                    stopped = true;
                } else {
                    kinds |= bit(readmemh_sign);
                }
                continue;
            }
            kinds |= fields < 4 ? bit(readmemh_kept) : bit(readmemh_extra);
            stopped = true;
            continue;
        }
        if (!in_field && c == '0' && i + 1 < n && (line[i + 1] | 0x20) == 'x') {
            kinds |= bit(readmemh_prefix);
            ++i;
            in_field = true;  // "0x" alone reads 0 to yuvconv
            continue;
        }
        if (hex_value(c) != not_hex) {
            in_field = true;
            ++digits;
            continue;
        }
        // Not a number: yuvconv's scan ends here.
        end_field();
        stopped = true;
        if (fields < 4) kinds |= bit(readmemh_kept);
        else kinds |= bit(readmemh_extra);
    }
    end_field();
    if (fields < 4) kinds |= bit(readmemh_kept);
    // Four words of one field each are the four fields: the widths do not
    // matter there, the words do.
    if (kinds & bit(readmemh_words)) kinds &= ~bit(readmemh_width);
    return kinds;
}


// The reader's classes of lines against the plain reading: every line of up
// to five bytes over an alphabet of each kind of byte, and generated lines.
TEST(Readmemh, AgreesWithThePlainReadingOnEveryShortLine) {
    const std::string alphabet = "0f_ x/+-\tg";
    std::vector<std::string> lines = {""};
    for (std::size_t length = 1; length <= 5; ++length) {
        const std::size_t before = lines.size();
        for (std::size_t i = 0; i < before; ++i)
            if (lines[i].size() == length - 1)
                for (char c : alphabet) lines.push_back(lines[i] + c);
    }
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        testing_support::line_generator generator(seed);
        for (int i = 0; i < 200; ++i) lines.push_back(generator.common());
        for (int i = 0; i < 50; ++i) lines.push_back(generator.text());
    }
    for (const std::string& base : {std::string("1_ff_00_00"), std::string("0x1 0X2 -3 +4")})
        for (std::size_t at = 0; at <= base.size(); ++at)
            for (char c : alphabet) lines.push_back(base.substr(0, at) + c + base.substr(at));
    for (const std::string& line : lines) {
        const std::string text = line.substr(0, line.find('\n'));
        const unsigned kinds = readmemh_lines::kinds_of_line(text.data(), text.size());
        ASSERT_EQ(kinds, plain_kinds_of_line(text.data(), text.size())) << ::testing::PrintToString(text);
        // Fewer than four numbers exactly where the converter's scanner
        // leaves a slot of the record as it was.
        if (!text.empty() && text[0] == '/') continue;
        entry_record zeros{}, ones;
        for (std::uint32_t& slot : ones.slots) slot = ~std::uint32_t{0};
        scan_fields(text.data(), text.size(), zeros);
        scan_fields(text.data(), text.size(), ones);
        bool all = true;
        for (unsigned i = 0; i < slot_count; ++i) all &= zeros.slots[i] == ones.slots[i];
        ASSERT_EQ(!(kinds >> readmemh_kept & 1), all) << ::testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace yuvconv::check
