// The field scan must read exactly what the C library's "%x %x %x %x" reads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "colour_list.h"
#include "line_generator.h"
#include "oracle.h"

namespace yuvconv {
namespace {

using testing_support::sscanf_fields;

// Each record starts with this value in its four slots, so a slot that a scan leaves alone can be
// told from one where it stored a number, 0 included.
constexpr std::uint32_t sentinel = 0xa5a5a5a5;

// The length goes along with the pointer, so bytes after an embedded NUL are within the scan's
// reach and the scan itself has to stop at the NUL.
entry_record scanned(const std::string& line) {
    entry_record record{{sentinel, sentinel, sentinel, sentinel}};
    scan_fields(line.data(), line.size(), record);
    return record;
}

// The record starts from the same sentinels as in scanned, so slots that neither reading stores
// compare equal, and a slot that just one of them stores shows up as a difference.
entry_record oracle(const std::string& line) {
    entry_record record{{sentinel, sentinel, sentinel, sentinel}};
    sscanf_fields(line, record);
    return record;
}

// For failure messages only: a backslash or a quote in the text is not escaped, so the result
// cannot be turned back into the bytes without doubt.
std::string printable(const std::string& s) {
    std::string out;
    // The loop variable is unsigned because %x prints an int: as a negative char, 0xc3 would come
    // out as ffffffc3 instead of c3.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// The text up to its first newline, with the newline (put in when it has none).
std::string whole_line(const std::string& text) { return text.substr(0, text.find('\n')) + '\n'; }

// The same text read as a whole line by the scanner's one-go reading. The
// line lies at the very end of a block of its own size, so that a reading
// past its newline shows under the address sanitizer.
entry_record scanned_whole(const std::string& text) {
    const std::string line = whole_line(text);
    // An exact array is used since a std::string keeps a NUL after its last byte, and a read of
    // one byte too many would land there unnoticed.
    const std::unique_ptr<char[]> block(new char[line.size()]);
    std::memcpy(block.get(), line.data(), line.size());
    entry_record record{{sentinel, sentinel, sentinel, sentinel}};
    const field_scanner scanner;
    const char* const nl = scanner.scan_whole_line(block.get(), block.get() + line.size(), record);
    // EXPECT rather than ASSERT, as a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_EQ(nl, block.get() + line.size() - 1) << '"' << printable(text) << '"';
    return record;
}

// The same line read by scan_line with more lines after it, as lists have
// them: what follows its newline is digits and separators, which a reading
// that ran on past the newline would take for fields.
entry_record scanned_before_more_lines(const std::string& text) {
    const std::string line = whole_line(text);
    const std::string more = line + "12 34_56\t0x78 9_a bc\n 1 2 3 4\n";
    entry_record record{{sentinel, sentinel, sentinel, sentinel}};
    // The end passed is the address of the last newline of the text, two lines beyond the one
    // under test, so stopping in time depends on finding the first newline.
    const char* const nl = field_scanner::scan_line(more.data(), more.data() + more.size() - 1, record);
    EXPECT_EQ(nl, more.data() + line.size() - 1) << '"' << printable(text) << '"';
    return record;
}

// Reads the line in three ways and holds each against the C library. A newline in the line must be
// its last byte, because two of the readings stop there. A failed ASSERT leaves only this
// function, so callers that loop have to ask HasFatalFailure themselves.
void expect_same_as_oracle(const std::string& line) {
    const entry_record ours = scanned(line), whole = scanned_whole(line),
                       before_more = scanned_before_more_lines(line), theirs = oracle(line);
    for (std::size_t i = 0; i < slot_count; ++i) {
        ASSERT_EQ(ours.slots[i], theirs.slots[i]) << "slot " << i << " of \"" << printable(line) << '"';
        ASSERT_EQ(whole.slots[i], theirs.slots[i])
            << "slot " << i << " of \"" << printable(line) << "\" read whole";
        ASSERT_EQ(before_more.slots[i], theirs.slots[i])
            << "slot " << i << " of \"" << printable(line) << "\" read before more lines";
    }
}

// One spelling with the slots it must leave behind. The values are written out by hand, so they
// hold the scan to account without the C library.
struct scan_case {
    const char* name;
    std::string line;
    std::uint32_t flag, r, g, b;
};

// Marks, in the table, a slot that the line must not store to.
constexpr std::uint32_t kept = sentinel;

TEST(FieldScan, ReadsEachSpelling) {
    using namespace std::string_literals;
    // Values are worked out in 64 bits and the low 32 are stored: -00000000000000ff is 2^64 -
    // 0xff, or 0xffffffffffffff01, which leaves 0xffffff01. The s suffix keeps the bytes after a
    // NUL, where a plain literal would end. The high byte is a literal of its own because the
    // escape would otherwise take in the digit 1 after it.
    const scan_case cases[] = {
        {"underscores", "1_ff_80_00", 1, 0xff, 0x80, 0},
        {"blanks and tabs", "1 ff\t80 \t 00", 1, 0xff, 0x80, 0},
        {"every white space", "\v1\f2\r3_ 4", 1, 2, 3, 4},
        {"upper case", "1 0 0 FF", 1, 0, 0, 0xff},
        {"prefixes", "0x1_0Xff_0_0", 1, 0xff, 0, 0},
        {"0x without digits reads 0", "1 0x 5 6", 1, 0, 5, 6},
        {"0x at the end reads 0", "1 2 3 0x", 1, 2, 3, 0},
        {"-0x reads 0", "-0x 7", 0, 7, kept, kept},
        {"minus one", "-1 -1", 0xffffffff, 0xffffffff, kept, kept},
        {"minus negates modulo 2^64", "-ffffffffffffffff", 1, kept, kept, kept},
        {"64 bits exactly", "ffffffffffffffff", 0xffffffff, kept, kept, kept},
        {"a prefix and 15 digits", "0x123456789abcdef 1", 0x89abcdef, 1, kept, kept},
        {"a sign and 16 digits", "-00000000000000ff 2", 0xffffff01, 2, kept, kept},
        {"wider than 64 bits saturates", "10000000000000000 123456789abcdef01",
         0xffffffff, 0xffffffff, kept, kept},
        {"saturation ignores the sign", "-10000000000000000", 0xffffffff, kept, kept, kept},
        {"leading zeros do not count", "0000000000000000000000001ff", 0x1ff, kept, kept, kept},
        {"low 32 bits stored", "123456789", 0x23456789, kept, kept, kept},
        {"fields need no separator after a sign", "5-3+2", 5, 0xfffffffd, 2, kept},
        {"the end of one number starts the next", "1fgg", 0x1f, kept, kept, kept},
        {"0x0x stops at the second x", "0x0x5", 0, kept, kept, kept},
        {"a sign alone does not convert", "1 - 2 3", 1, kept, kept, kept},
        {"a double sign does not convert", "--5", kept, kept, kept, kept},
        {"NUL ends the scan", "1 2\0 3 4"s, 1, 2, kept, kept},
        {"NUL right after 0x", "1 0x\0 4"s, 1, 0, kept, kept},
        {"text after the fourth field is ignored", "1 2 3 4 5 zz", 1, 2, 3, 4},
        {"forty fields of one digit", "1 2 3 4 5 6 7 8 9 a b c d e f 1 2 3 4 5 6 7 8 9 a b c d e f 1 2 3 4 5 6 7 8 9 a", 1,
         2, 3, 4},
        {"a line longer than 64 bytes", "1 2 3 4" + std::string(70, ' ') + "zz", 1, 2, 3, 4},
        {"a field that ends past 64 bytes", std::string(60, ' ') + "ab cd", 0xab, 0xcd, kept, kept},
        {"a blank then / is a data line", " /1 2", kept, kept, kept, kept},
        {"empty", "", kept, kept, kept, kept},
        {"short", "0_10", 0, 0x10, kept, kept},
        {"x alone", "x1", kept, kept, kept, kept},
        {"high bytes are not white space", "\xa0" "1", kept, kept, kept, kept},
        {"newline at the end", "1 2 3\n", 1, 2, 3, kept},
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(c.name);
        const entry_record r = scanned(c.line);
        EXPECT_EQ(r.slots[flag_slot], c.flag);
        EXPECT_EQ(r.slots[r_slot], c.r);
        EXPECT_EQ(r.slots[g_slot], c.g);
        EXPECT_EQ(r.slots[b_slot], c.b);
        expect_same_as_oracle(c.line);
    }
}

// Every string of up to six bytes over an alphabet with one byte of each
// class the scan tells apart.
TEST(FieldScan, MatchesTheCLibraryOnAllShortStrings) {
    // The explicit length of 12 keeps the NUL and what follows it. With lengths 0 to 6 this makes
    // 3257437 strings.
    const std::string alphabet("0aF-+x _\t\0g\xc3", 12);
    std::string line;
    // Depth first on one shared string: each call checks the line as it stands, then tries every
    // longer one, and the pop restores the line for the caller. It is a std::function because the
    // lambda has to call itself by name.
    const std::function<void(std::size_t)> extend = [&](std::size_t left) {
        expect_same_as_oracle(line);
        if (::testing::Test::HasFatalFailure() || left == 0) return;
        for (char c : alphabet) {
            line.push_back(c);
            extend(left - 1);
            line.pop_back();
            // A return leaves just one level of the recursion, so each level checks again after
            // its call; otherwise the first failure would be followed by more from the remaining
            // branches.
            if (::testing::Test::HasFatalFailure()) return;
        }
    };
    extend(6);
}

TEST(FieldScan, MatchesTheCLibraryOnGeneratedLines) {
    testing_support::line_generator gen(2026);
    for (int i = 0; i < 300000; ++i) {
        std::string line = gen.text();
        // Some lines carry their own newline, so that the plain scan meets one too; the whole-line
        // readings add it where it is missing.
        if (gen.pick(4) == 0) line += '\n';
        expect_same_as_oracle(line);
        if (HasFatalFailure()) return;
    }
}

TEST(FieldScan, MatchesTheCLibraryOnEveryByteInEveryPosition) {
    const std::string base = "1 0x2f_-3_+ff";
    // The last position is one past the base: nothing is replaced there, and the insertion
    // appends.
    for (std::size_t at = 0; at <= base.size(); ++at) {
        for (int c = 0; c < 256; ++c) {
            // sscanf takes a newline for white space and reads on, while the whole-line readings
            // end at it, so the two would rightly differ.
            if (c == '\n') continue;
            std::string replaced = base, inserted = base;
            if (at < base.size()) replaced[at] = static_cast<char>(c);
            inserted.insert(inserted.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(c));
            expect_same_as_oracle(replaced);
            expect_same_as_oracle(inserted);
            if (HasFatalFailure()) return;
        }
    }
}

// Split anywhere, a line scans the same as in one piece.
TEST(FieldScan, PiecesScanLikeTheWhole) {
    testing_support::line_generator gen(7);
    for (int i = 0; i < 20000; ++i) {
        const std::string line = gen.text();
        const entry_record whole = scanned(line);
        // Both ends are included, so that an empty first or second piece is tried as well.
        for (std::size_t cut = 0; cut <= line.size(); ++cut) {
            entry_record record{{sentinel, sentinel, sentinel, sentinel}};
            // One scanner reads both pieces, since a cut may fall inside a field: 1f cut after the
            // 1 must still give 0x1f, not 1 and then 0xf. It is new for each cut, so nothing
            // carries over from the last one.
            field_scanner scanner;
            const char* p = line.data();
            const char* const mid = p + cut;
            const char* const end = p + line.size();
            EXPECT_EQ(scanner.scan(p, mid, record), mid);
            EXPECT_EQ(scanner.scan(mid, end, record), end);
            // Only after the last piece is it known that no more digits follow, so the line is
            // ended here and not between the pieces.
            scanner.end_line(record);
            ASSERT_EQ(std::memcmp(record.slots, whole.slots, sizeof whole.slots), 0)
                << '"' << printable(line) << "\" cut at " << cut;
            // Cut before its newline, a line is not read whole, and the record
            // holds what a scan of the first piece stored.
            const std::string text = line.substr(0, line.find('\n'));
            // The cut counts bytes of the full line, and past the end of the shortened text it
            // would point outside it.
            if (cut <= text.size()) {
                entry_record in_one_go{{sentinel, sentinel, sentinel, sentinel}};
                entry_record by_scan = in_one_go;
                ASSERT_EQ(field_scanner().scan_whole_line(text.data(), text.data() + cut, in_one_go),
                          nullptr);
                // No end_line follows here, so a field that runs up to the cut is compared as a
                // first piece leaves it, not as a finished line would.
                field_scanner().scan(text.data(), text.data() + cut, by_scan);
                ASSERT_EQ(std::memcmp(in_one_go.slots, by_scan.slots, sizeof by_scan.slots), 0)
                    << '"' << printable(line) << "\" cut at " << cut;
            }
        }
    }
}

}  // namespace
}  // namespace yuvconv
