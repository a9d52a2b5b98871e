// The entry stream against the C library's reading of each line (sscanf, as
// the converter is proven to read), in every spelling and cut into pieces
// anywhere, and that it hands canonical lines to the fast reading.
#include <algorithm>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "colour_list.h"
#include "entry_stream.h"
#include "line_generator.h"
#include "oracle.h"

namespace {

using namespace yuvconv;
using yuvconv::testing_support::line_generator;
using yuvconv::testing_support::sscanf_fields;

// Hands out a string in pieces of the given sizes (cycled), then fails with
// `error` if that is not 0.
class string_source final : public byte_source {
public:
    // The piece sizes must be at least 1: a size of 0 would make read() return 0, which a reader
    // takes for the end of the input.
    string_source(std::string text, std::vector<std::size_t> pieces, int error = 0)
        : text_(std::move(text)), pieces_(std::move(pieces)), error_(error) {}
    ssize_t read(void* buffer, std::size_t length) override {
        // The end is tested before the interrupt, so once the text is used up each call gives the
        // same answer, 0 or the error, however often it is asked.
        if (at_ == text_.size()) {
            if (error_ != 0) {
                errno = error_;
                return -1;
            }
            return 0;
        }
        // The flag flips before it is tested, so the very first read fails with EINTR, the second
        // delivers, and so on. An interrupted call moves neither at_ nor turn_, so a caller that
        // tries again loses no bytes.
        if (interrupt_ = !interrupt_; interrupt_) {  // every other read is interrupted
            errno = EINTR;
            return -1;
        }
        // With no sizes given, a read hands over as much as was asked for. The next line cuts n to
        // the caller's length and to what is left of the text, so the copy stays inside both
        // buffers.
        std::size_t n = pieces_.empty() ? length : pieces_[turn_++ % pieces_.size()];
        n = std::min({n, length, text_.size() - at_});
        std::memcpy(buffer, text_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

private:
    std::string text_;
    std::vector<std::size_t> pieces_;
    int error_;
    std::size_t at_ = 0, turn_ = 0;
    bool interrupt_ = false;
};

// What one reading of a list comes to, filled by read_all() from the stream and by reference()
// from sscanf, so that expect_same() can compare the two. reference() leaves last, error and fast
// at their defaults, and expect_same() does not look at them.
struct read_list {
    std::vector<entry_record> entries;
    std::vector<std::uint64_t> lines;  // of each entry
    std::string comments;              // every comment piece, in order
    std::vector<std::uint64_t> comment_lines;
    entry_stream::step last = entry_stream::step::end;
    int error = 0;
    std::uint64_t fast = 0;
};

// Calls next() until the stream ends or fails, and gathers what each step hands over. The checks
// inside hold for every list read here, so each test that uses this function also tests the run
// sizes, the comment flags and the final step.
read_list read_all(byte_source& source, entry_stream::comments mode = entry_stream::comments::handed_over,
                   std::size_t* longest_run = nullptr) {
    entry_stream stream(source, mode);
    read_list out;
    for (;;) {
        const entry_stream::step step = stream.next();
        if (step == entry_stream::step::entries) {
            EXPECT_GT(stream.entry_count(), 0u);
            EXPECT_LE(stream.entry_count(), entry_stream::most_entries);
            if (longest_run) *longest_run = std::max(*longest_run, stream.entry_count());
            for (std::size_t i = 0; i < stream.entry_count(); ++i) {
                out.entries.push_back(stream.entries()[i]);
                // Entries of one run are numbered as consecutive lines. That fits when comments
                // are handed over and so part the runs; with comments skipped a run can pass over
                // comment lines, and that test does not compare line numbers.
                out.lines.push_back(stream.first_line() + i);
            }
        } else if (step == entry_stream::step::comment) {
            EXPECT_EQ(mode, entry_stream::comments::handed_over);
            // A long comment may come in several pieces. Only the piece that starts it records a
            // line number, so comment_lines has one number for each comment while the text is
            // joined from all the pieces.
            if (stream.comment_starts()) {
                EXPECT_EQ(stream.comment_data()[0], '/');
                out.comment_lines.push_back(stream.comment_line());
            }
            out.comments.append(stream.comment_data(), stream.comment_size());
            // A comment cut off by the end of the input has no newline, so its last piece must not
            // claim to end the line.
            EXPECT_EQ(stream.comment_ends(), stream.comment_data()[stream.comment_size() - 1] == '\n');
        } else {
            out.last = step;
            out.error = stream.error();
            out.fast = stream.lines_read_fast();
            // The results are taken first, then next() is called once more to see that it repeats
            // the same step.
            EXPECT_EQ(stream.next(), step) << "the stream's end is for good";
            return out;
        }
    }
}

// What the C library makes of a list, line by line.
read_list reference(const std::string& text) {
    read_list out;
    // One record serves the whole list, because a field that a line does not give keeps its value
    // from the line before.
    entry_record record;
    std::uint64_t line = 1;
    // A newline at the very end starts no further line, as start then equals the size. For "a\nb"
    // start goes 0, 2, 4 and two lines are read.
    for (std::size_t start = 0; start < text.size(); ++line) {
        std::size_t nl = text.find('\n', start);
        const bool has_newline = nl != std::string::npos;
        if (!has_newline) nl = text.size();
        const std::string body = text.substr(start, nl - start);
        // Only a slash in the first column makes a comment. An empty line is data and gives an
        // entry that repeats the record so far.
        if (!body.empty() && body[0] == '/') {
            out.comments += body + (has_newline ? "\n" : "");
            out.comment_lines.push_back(line);
        } else {
            sscanf_fields(body, record);
            out.entries.push_back(record);
            out.lines.push_back(line);
        }
        start = nl + 1;
    }
    return out;
}

void expect_same(const read_list& got, const read_list& want, const std::string& what) {
    // The sizes must agree before the loop, which indexes both lists by want's size. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(got.entries.size(), want.entries.size()) << what;
    for (std::size_t i = 0; i < want.entries.size(); ++i)
        for (int s = 0; s < 4; ++s)
            ASSERT_EQ(got.entries[i].slots[s], want.entries[i].slots[s])
                << what << ": entry " << i << " (line " << want.lines[i] << ") slot " << s;
    EXPECT_EQ(got.lines, want.lines) << what;
    EXPECT_EQ(got.comments, want.comments) << what;
    EXPECT_EQ(got.comment_lines, want.comment_lines) << what;
}

TEST(EntryStream, ListsInEverySpellingInAnyPieces) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        line_generator gen(seed);
        const std::string text = gen.list(400);
        const read_list want = reference(text);
        std::mt19937 rng(static_cast<unsigned>(seed));
        std::vector<std::size_t> random_pieces;
        // Sizes from 1 to 97, never 0, so that cuts fall within numbers, separators and comments.
        for (int i = 0; i < 64; ++i) random_pieces.push_back(1 + rng() % 97);
        for (const auto& pieces : {std::vector<std::size_t>{}, std::vector<std::size_t>{1},
                                   std::vector<std::size_t>{7, 1, 300}, random_pieces}) {
            string_source source(text, pieces);
            const read_list got = read_all(source);
            EXPECT_EQ(got.last, entry_stream::step::end);
            expect_same(got, want, "seed " + std::to_string(seed) + ", " + std::to_string(pieces.size()) + " piece sizes");
        }
    }
}

// With comments skipped: the same entries, in runs that comment lines do
// not cut (a comment every fourth line here), whatever the pieces.
TEST(EntryStream, SkippedCommentsLeaveTheEntriesInLongRuns) {
    line_generator gen(77);
    std::string text;
    // Comments take turns between "// c" and a lone slash, the shortest comment there is.
    for (int i = 0; i < 2000; ++i) text += i % 4 == 3 ? (i % 8 == 3 ? "// c\n" : "/\n") : gen.list(1);
    text += gen.list(300) + "// the end, no newline";
    const read_list want = reference(text);
    for (const auto& pieces : {std::vector<std::size_t>{}, std::vector<std::size_t>{3, 1000}}) {
        string_source source(text, pieces);
        std::size_t longest = 0;
        const read_list got = read_all(source, entry_stream::comments::skipped, &longest);
        EXPECT_EQ(got.last, entry_stream::step::end);
        // Only the entries are compared, since the reference also collects the comments that this
        // mode drops.
        ASSERT_EQ(got.entries.size(), want.entries.size());
        for (std::size_t i = 0; i < want.entries.size(); ++i)
            for (int s = 0; s < 4; ++s) ASSERT_EQ(got.entries[i].slots[s], want.entries[i].slots[s]) << i << " " << s;
        EXPECT_TRUE(got.comments.empty());
        // If comments cut the runs, the mixed part could not give runs near this long. The
        // allowance is one block below the most a run may hold.
        EXPECT_GE(longest, entry_stream::most_entries - block_size) << pieces.size() << " piece sizes";
    }
}

TEST(EntryStream, KeptValuesShortLinesAndTheLastLineWithoutNewline) {
    // Pieces of three bytes cut this text within its fields: the first line arrives as "1_f",
    // "f_f", "f_f" and "f" with its newline.
    const std::string text = "1_ff_ff_ff\n0_10\n\n// c_1\n 0x2 -1\n/\n1 2 3 4 5 6\n7";
    string_source source(text, {3});
    const read_list got = read_all(source);
    // Values are hexadecimal. "0_10" keeps ff, ff from the first line, the empty line repeats that
    // whole record, -1 wraps to ffffffff, and the 5 and 6 of the long line are dropped. The final
    // "7" counts as a line and keeps 2, 3, 4.
    const std::vector<std::vector<std::uint32_t>> want = {
        {1, 0xff, 0xff, 0xff}, {0, 0x10, 0xff, 0xff}, {0, 0x10, 0xff, 0xff},
        {2, 0xffffffff, 0xff, 0xff}, {1, 2, 3, 4}, {7, 2, 3, 4}};
    ASSERT_EQ(got.entries.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        for (int s = 0; s < 4; ++s) EXPECT_EQ(got.entries[i].slots[s], want[i][s]) << i << " " << s;
    EXPECT_EQ(got.lines, (std::vector<std::uint64_t>{1, 2, 3, 5, 7, 8}));
    EXPECT_EQ(got.comments, "// c_1\n/\n");
    EXPECT_EQ(got.comment_lines, (std::vector<std::uint64_t>{4, 6}));
}

// Lines far longer than the stream's buffer, data and comment, among short ones.
TEST(EntryStream, LinesLongerThanTheBuffer) {
    // Leading spaces, separators and the digits of a single number each run on for 100000
    // characters or more, so the reading must carry its state over many refills. The list ends in
    // a comment without a newline.
    std::string text = "1_01_02_03\n/" + std::string(300000, 'c') + "\n" + std::string(200000, ' ') +
                       "5" + std::string(100000, '_') + "6\n" + "0_" + std::string(300000, '0') + "7\n/end";
    for (const auto& pieces : {std::vector<std::size_t>{}, std::vector<std::size_t>{4093}}) {
        string_source source(text, pieces);
        expect_same(read_all(source), reference(text), "long lines");
    }
}

TEST(EntryStream, AFailedReadComesAfterTheEntriesBeforeIt) {
    // The source gives EIO only after the whole text, while the EINTR between reads must not show
    // up as a failure.
    string_source source("1_01_02_03\n// x\n1_04_05_06\n1_07", {5}, EIO);
    const read_list got = read_all(source);
    EXPECT_EQ(got.last, entry_stream::step::failed);
    EXPECT_EQ(got.error, EIO);
    // The unfinished last line is not an entry: the input did not end.
    ASSERT_EQ(got.entries.size(), 2u);
    // The second entry is the one after the comment, so the data right before the failure has come
    // through whole.
    EXPECT_EQ(got.entries[1].slots[3], 6u);
    EXPECT_EQ(got.comments, "// x\n");
}

// The fast reading of records is there for canonical lists (among others):
// the stream must hand it all of their lines.
TEST(EntryStream, CanonicalListsGoToTheFastReading) {
    std::string text = "// canonical\n";
    std::mt19937_64 rng(3);
    const char* digits = "0123456789abcdef";
    std::size_t lines = 0;
    for (int i = 0; i < 100000; ++i, ++lines) {
        const std::uint64_t z = rng();
        // Every third line has a two-digit first field, so line lengths vary between 11 and 12
        // bytes with the newline.
        if (i % 3 == 0) text += digits[z >> 60 & 15];
        text += digits[z & 15];
        // Each field takes its own byte of z, bits 8 to 31 in all, apart from the bits used for
        // the first field.
        for (int f = 1; f <= 3; ++f) text += std::string("_") + digits[z >> (8 * f) & 15] + digits[z >> (8 * f + 4) & 15];
        text += '\n';
    }
    // No piece sizes, so each read is filled as far as the text goes. Small pieces would add read
    // ends, and with them lines that the fast reading leaves.
    string_source source(text, {});
    const read_list got = read_all(source);
    EXPECT_EQ(got.entries.size(), lines);
    // All but the lines of the last block of each read.
    EXPECT_LE(got.fast, lines);
    // The text is 1133347 bytes, which makes 17 whole stretches of 64 KiB and one more, so up to
    // 18 blocks of lines may go to the slower reading.
    EXPECT_GE(got.fast, lines - (text.size() / (64 * 1024) + 1) * block_size);
    expect_same(got, reference(text), "canonical list");
}

}  // namespace
