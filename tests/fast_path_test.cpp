// The fast paths' own layers against the scalar ones, and each fast reader on
// the lines it exists for: that it takes them, not only that the bytes agree
// (a reader that took nothing would leave every comparison with the exact
// path passing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "colour_list.h"
#include "convert_support.h"
#include "line_generator.h"
#include "list_converter.h"

namespace yuvconv {
namespace {

using testing_support::convert_whole;

std::vector<const fast_path_entry*> fast_rows() {
    std::vector<const fast_path_entry*> rows;
    for (const fast_path_entry* e : fast_path_table)
        if (e->run && e->supported()) rows.push_back(e);
    return rows;
}

TEST(PathTable, OneRowForEachPathInOrder) {
    for (std::size_t i = 0; i < std::size(fast_path_table); ++i)
        EXPECT_EQ(static_cast<std::size_t>(fast_path_table[i]->path), i) << fast_path_table[i]->name;
    EXPECT_STREQ(fast_path_table[0]->name, "exact");
    EXPECT_EQ(fast_path_table[0]->run, nullptr);
    EXPECT_TRUE(fast_path_supported(fast_path::portable));
    EXPECT_TRUE(fast_path_supported(best_fast_path()));
    for (const fast_path_entry* e : fast_rows()) {
        EXPECT_NE(e->classify, nullptr) << e->name;
        EXPECT_NE(e->format, nullptr) << e->name;
    }
}

// Every record (flag set to each of its values in turn, and clear, for all
// 2^24 triples) through each path's format kernel, n lines a call for n of 1
// to 64: the same bytes as the scalar row, and nothing stored past the spare
// bytes that the kernel may use.
TEST(FormatKernel, EachRowAgainstTheScalarOne) {
    constexpr std::size_t most = 64;
    std::vector<std::uint32_t> records(1 << 16);
    std::string expected(records.size() * output_line_size, '\0');
    std::vector<char> out(most * output_line_size + 2 * format_spare);
    for (const fast_path_entry* e : fast_rows()) {
        SCOPED_TRACE(e->name);
        for (std::uint32_t r = 0; r < 256; ++r) {
            for (std::uint32_t gb = 0; gb < records.size(); ++gb) {
                const std::uint32_t flag = gb % 3 == 0 ? 0 : 1 + (gb + r) % 255;
                records[gb] = flag | r << 8 | (gb & 0xff00) << 8 | (gb & 0xff) << 24;
                write_record_line(records[gb], &expected[gb * output_line_size]);
            }
            for (std::size_t at = 0, n = 1 + r % most; at < records.size(); at += n, n = n % most + 1) {
                n = std::min(n, records.size() - at);
                std::fill(out.begin(), out.end(), '#');
                e->format(&records[at], n, out.data());
                ASSERT_EQ(std::string(out.data(), n * output_line_size), expected.substr(at * output_line_size, n * output_line_size))
                    << "R " << r << " at " << at << " n " << n;
                ASSERT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(n * output_line_size + format_spare),
                                        out.end(), [](char c) { return c == '#'; }))
                    << "stored past the spare bytes: n " << n;
            }
        }
    }
}

block_masks scalar_masks(const char* p) {
    block_masks m{};
    for (unsigned i = 0; i < block_size; ++i) {
        const char c = p[i];
        const auto set = [i](std::uint64_t& mask, bool b) { mask |= std::uint64_t{b} << i; };
        set(m.hex, hex_value(c) != not_hex);
        set(m.separator, is_separator(c));
        set(m.x, c == 'x' || c == 'X');
        set(m.sign, c == '+' || c == '-');
        set(m.minus, c == '-');
        set(m.zero, c == '0');
        set(m.newline, c == '\n');
    }
    return m;
}

// Every byte value at every place of a block of other bytes of every class.
TEST(Classifier, EachRowAgainstTheByteClasses) {
    std::mt19937 rng(31);
    const std::string alphabet("0aF-+x X_\t\r\v\f\n/g\0\x80\xff" "9", 20);
    char block[block_size];
    for (const fast_path_entry* e : fast_rows()) {
        SCOPED_TRACE(e->name);
        for (unsigned at = 0; at < block_size; ++at) {
            for (int c = 0; c < 256; ++c) {
                for (char& b : block) b = alphabet[rng() % alphabet.size()];
                block[at] = static_cast<char>(c);
                const block_masks want = scalar_masks(block), got = e->classify(block);
                ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << "byte " << c << " at " << at;
            }
        }
    }
}

// Runs the path's reading of lines on the input alone, as the list converter
// would at a line's start, with room for everything.
struct taken {
    std::size_t bytes;
    std::string output;
};
taken run_alone(const fast_path_entry& e, const std::string& input) {
    const auto buffer = std::make_unique<char[]>(input.size());
    std::memcpy(buffer.get(), input.data(), input.size());
    std::string out(input.size() * output_line_size + block_output_room, '\0');
    const char* p = buffer.get();
    char* o = out.data();
    entry_record record;
    e.run(p, buffer.get() + input.size(), o, out.data() + out.size(), record);
    return {static_cast<std::size_t>(p - buffer.get()), out.substr(0, static_cast<std::size_t>(o - out.data()))};
}

// The block reader takes every line shorter than a block, in any spelling,
// comment lines among them, up to the last block of the input.
TEST(FastReaders, TheBlockReaderTakesLinesOfEverySpelling) {
    testing_support::line_generator gen(41);
    std::string input;
    while (input.size() < 100000) {
        std::string line = gen.pick(20) == 0 ? "/ comment " + gen.well_formed() : gen.well_formed();
        if (line.size() < block_size - 1) input += line + '\n';
    }
    for (const fast_path_entry* e : fast_rows()) {
        SCOPED_TRACE(e->name);
        const taken t = run_alone(*e, input);
        EXPECT_GT(t.bytes + block_size, input.size());
        EXPECT_EQ(t.output, convert_whole(input.substr(0, t.bytes), fast_path::exact));
    }
}

void expect_same_records(const std::vector<entry_record>& got, const std::vector<entry_record>& want,
                         const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i)
        for (unsigned s = 0; s < slot_count; ++s)
            ASSERT_EQ(got[i].slots[s], want[i].slots[s]) << what << ": line " << i << " slot " << s;
}

// Lines of the fixed shapes that the runs exist for: each path's runs, into
// output lines and into records, take them all but the last few, and
// nothing of a line of another shape.
TEST(FastReaders, TheRunsTakeTheFixedShapes) {
    const std::string shapes[] = {"1_ab_cd_ef\n", "0 12\t3F_a0\r\n", "0x1 0xab 0XCD_0xef\n", "0X0_0x12\t0x3f 0xA0\r\n"};
    std::mt19937 rng(42);
    for (const fast_path_entry* e : fast_rows()) {
        if (!e->fixed_runs) continue;
        SCOPED_TRACE(e->name);
        for (const std::string& shape : shapes) {
            SCOPED_TRACE(shape);
            std::string input;
            for (int i = 0; i < 200; ++i) {
                std::string line = shape;
                for (char& c : line)
                    if (hex_value(c) != not_hex && c != '0') c = "0123456789abcdefABCDEF"[rng() % 22];
                input += line;
            }
            input += "-1 2\n";
            std::string out(input.size() * output_line_size, '\0');
            const char* p = input.data();
            char* o = out.data();
            entry_record record;
            const std::size_t lines = e->fixed_runs(p, input.data() + input.size(), o, out.data() + out.size(), record);
            EXPECT_GE(lines, 192u);
            EXPECT_LE(lines, 200u);
            const std::size_t bytes = static_cast<std::size_t>(p - input.data());
            EXPECT_EQ(bytes, lines * shape.size());
            EXPECT_EQ(out.substr(0, static_cast<std::size_t>(o - out.data())),
                      convert_whole(input.substr(0, bytes), fast_path::exact));
            // The record that the last line taken left.
            list_converter exact(fast_path::exact);
            const char* in = input.data();
            std::string exact_out(bytes * output_line_size, '\0');
            char* eo = exact_out.data();
            exact.convert(in, input.data() + bytes, eo, exact_out.data() + exact_out.size());
            EXPECT_EQ(std::memcmp(record.slots, exact.record().slots, sizeof record.slots), 0);
            // The same runs into records, on which the reading of canonical
            // lists rests: the same lines, the exact scanner's records.
            ASSERT_NE(e->fixed_records, nullptr);
            std::vector<entry_record> records(200 + 8);
            const char* rp = input.data();
            entry_record* ro = records.data();
            entry_record kept{{0xffffff80, 0x1ff, 2, 3}};
            EXPECT_EQ(e->fixed_records(rp, input.data() + input.size(), ro, records.data() + records.size(), kept), lines);
            EXPECT_EQ(rp, p);
            ASSERT_EQ(static_cast<std::size_t>(ro - records.data()), lines);
            records.resize(lines);
            const auto want = testing_support::read_records(input.substr(0, bytes), fast_path::exact, {});
            expect_same_records(records, want, shape);
            EXPECT_EQ(std::memcmp(kept.slots, record.slots, sizeof kept.slots), 0);
        }
    }
}

// ---- The reading of whole records -----------------------------------------

std::vector<const fast_path_entry*> record_rows() {
    std::vector<const fast_path_entry*> rows;
    for (const fast_path_entry* e : fast_path_table)
        if (e->records && e->supported()) rows.push_back(e);
    return rows;
}

// Lines of the fields that the reading of records takes, in every spelling
// (signs, 0x, leading zeros, any separators, CR LF, trailing text, short and
// empty lines, comment lines), with a share in 1000 of wide fields (three
// significant digits or more, past 64 bits) among them.
std::string narrow_list(std::uint32_t seed, int lines, unsigned wide_share) {
    std::mt19937 rng(seed);
    const auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    const char* const digits = "0123456789abcdefABCDEF";
    std::string text;
    for (int i = 0; i < lines; ++i) {
        if (pick(30) == 0) {
            text += "// comment 1 2 3\n";
            continue;
        }
        if (pick(3) == 0) text += " \t_"[pick(3)];
        const unsigned fields = pick(8) == 0 ? pick(6) : 4;
        for (unsigned f = 0; f < fields; ++f) {
            if (f) text += std::string(1 + pick(2) * pick(3), " \t_\v\f"[pick(5)]);
            if (pick(6) == 0) text += "+-"[pick(2)];
            if (pick(5) == 0) text += pick(2) ? "0x" : "0X";
            if (pick(6) == 0) text += std::string(1 + pick(3), '0');
            if (pick(1000) < wide_share) text += pick(2) ? "1" : "123456789abcdef0123";
            for (unsigned d = 1 + pick(2); d > 0; --d) text += digits[pick(22)];
        }
        switch (pick(12)) {
        case 0: text += '\r'; break;
        case 1: text += " x"; break;
        default: break;
        }
        text += '\n';
    }
    return text;
}

// Every path's records against the exact scanner's, on lists in every
// spelling, from records of every kind (slots that no short field gives
// among them, which the reading must keep or leave alone).
TEST(RecordReading, EqualsTheScannerOnListsOfEverySpelling) {
    const entry_record starts[] = {{}, {{0xffffff01, 0x80, 0xffffffff, 0x7f}}, {{0x100, 1, 2, 3}},
                                   {{1, 2, 3, 0xffffff00}}};
    for (std::uint32_t seed = 1; seed <= 80; ++seed) {
        testing_support::line_generator gen(seed);
        const std::string texts[] = {gen.list(300), narrow_list(seed, 600, seed % 3 == 0 ? 0 : 20 * seed)};
        for (const std::string& text : texts)
            for (const entry_record& start : starts) {
                const auto want = testing_support::read_records(text, fast_path::exact, start);
                for (const fast_path_entry* e : record_rows())
                    expect_same_records(testing_support::read_records(text, e->path, start), want,
                                        std::string(e->name) + ", seed " + std::to_string(seed));
            }
    }
}

// Lines of the shapes the reading takes, with every byte put at every place
// (replaced or inserted), among lines that go to the blocks and the runs.
TEST(RecordReading, EqualsTheScannerNearItsShapes) {
    const std::string bases[] = {"1_ff_00_00", "ab_12_34_56", "-1 +2 -0 0x-3", "0x1 0xab 0XCD_0xef",
                                 "-ff_-0_+7f_00ff", "1 2\r", "00001_0_-80_0x0"};
    std::string around;
    for (int i = 0; i < 12; ++i) around += "1_a0_b1_c2\n";
    for (const std::string& base : bases)
        for (std::size_t at = 0; at <= base.size(); ++at)
            for (int c = 0; c < 256; ++c)
                for (const bool insert : {false, true}) {
                    std::string line = base;
                    if (insert)
                        line.insert(at, 1, static_cast<char>(c));
                    else if (at < line.size())
                        line[at] = static_cast<char>(c);
                    else
                        continue;
                    const std::string text = around + line + "\n" + line + "\n\n" + around;
                    const entry_record start{{0xffffff80, 0, 0xffffffff, 5}};
                    const auto want = testing_support::read_records(text, fast_path::exact, start);
                    for (const fast_path_entry* e : record_rows())
                        expect_same_records(testing_support::read_records(text, e->path, start), want,
                                            std::string(e->name) + ": " + line);
                }
}

// The reading exists for these lines: it must take them all, but for the
// last block of the input and what a wide field or a comment stops.
TEST(RecordReading, TakesTheLinesItExistsFor) {
    std::string canonical;
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%x_%02x_%02x_%02x\n", static_cast<unsigned>(rng() % 2),
                      static_cast<unsigned>(rng() % 256), static_cast<unsigned>(rng() % 256),
                      static_cast<unsigned>(rng() % 256));
        canonical += line;
    }
    const std::string narrow = narrow_list(11, 20000, 0);
    for (const fast_path_entry* e : record_rows()) {
        SCOPED_TRACE(e->name);
        for (const std::string* text : {static_cast<const std::string*>(&canonical), &narrow}) {
            std::size_t fast = 0;
            const auto got = testing_support::read_records(*text, e->path, {}, &fast);
            EXPECT_GE(fast + block_size, got.size());
        }
        // Slots that no short field gives: nothing taken while the record
        // keeps one, then the rest.
        std::size_t fast = 0;
        const auto got = testing_support::read_records("7\n" + canonical, e->path, {{0x1234, 0x100, 0, 0}}, &fast);
        EXPECT_EQ(got[0].slots[0], 7u);
        EXPECT_EQ(got[0].slots[1], 0x100u);
        EXPECT_GE(fast + block_size + 2, got.size());
        EXPECT_LE(fast + 2, got.size());
    }
}

}  // namespace
}  // namespace yuvconv
