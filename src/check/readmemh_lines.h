// How Verilog's $readmemh reads the lines of a stimulus list, against how
// yuvconv reads them. A testbench that loads the list with $readmemh into a
// memory of words reads "1_ff_00_00" as the word 1ff0000 (underscores are
// part of a Verilog number), which is the entry yuvconv reads; other
// spellings that yuvconv takes are read differently: "1 ff 00 00" as four
// words, "0x" prefixes and signs not at all, "1_12_zz_56" (yuvconv keeps G
// and B from the line before) as an error, an empty line as no word.
#ifndef YUVCONV_CHECK_READMEMH_LINES_H
#define YUVCONV_CHECK_READMEMH_LINES_H

#include <cstddef>
#include <cstdint>

namespace yuvconv::check {

enum readmemh_kind : unsigned {
    readmemh_words,    // white space between fields: a word each
    readmemh_prefix,   // a 0x prefix
    readmemh_sign,     // a sign
    readmemh_kept,     // fewer than four numbers: yuvconv keeps values of the line before
    readmemh_width,    // a component of other than two digits
    readmemh_extra,    // more than four fields, or text after them
    readmemh_comment,  // a comment line that does not begin with //
    readmemh_kind_count
};

struct readmemh_count {
    std::uint64_t count = 0;       // lines of that kind
    std::uint64_t first_line = 0;  // the first of them, from 1
};

// Where the lines that begin in a piece begin, as offsets into it, for a
// reader that looks lines up by number: the first `count` of them, from line
// first_line on (count stops at `room`).
struct line_starts {
    std::uint32_t* at = nullptr;
    std::size_t room = 0;
    std::size_t count = 0;
    std::uint64_t first_line = 0;
    // The start of line n, if it is among them.
    const char* find(const char* base, std::uint64_t n) const {
        return n >= first_line && n - first_line < count ? base + at[n - first_line] : nullptr;
    }
};

// The counts of the lines read so far, by kind.
struct readmemh_tally {
    std::uint64_t line = 1;       // the next line
    std::uint64_t in_blocks = 0;  // lines read many at a time
    unsigned seen = 0;            // the kinds counted, a bit each
    readmemh_count counts[readmemh_kind_count];
    // Counts one line of these kinds (a bit each).
    void note(unsigned kinds) {
        for (unsigned k = kinds; k; k &= k - 1) ++counts[__builtin_ctz(k)].count;
        if (kinds & ~seen) first(kinds);
        ++line;
    }
    void first(unsigned kinds) {
        for (unsigned fresh = kinds & ~seen; fresh; fresh &= fresh - 1) counts[__builtin_ctz(fresh)].first_line = line;
        seen |= kinds;
    }
};

// The ways of reading blocks of lines: the widest that the processor has,
// the AVX2 one, the portable one. The tests take each in turn.
enum class readmemh_blocks : unsigned { widest, avx2, portable };

class readmemh_lines {
public:
    // With blocks, runs of lines are read many at a time where the processor
    // allows (in the way given); without, each line alone by kinds_of_line,
    // the authority.
    explicit readmemh_lines(bool blocks = true, readmemh_blocks way = readmemh_blocks::widest);
    // Whether this processor has that way of reading blocks.
    static bool has(readmemh_blocks way);

    // The next piece of the list, in order; with starts, also where its
    // lines begin.
    void add(const char* p, const char* end, line_starts* starts = nullptr);
    // The list has ended (a last line without a newline counts).
    void finish();

    const readmemh_count& of(readmemh_kind k) const { return tally_.counts[k]; }
    bool any() const { return tally_.seen != 0; }
    // The lines read many at a time so far, for the tests.
    std::uint64_t lines_in_blocks() const { return tally_.in_blocks; }

    // What a kind is, and what it does to a $readmemh reading, for the
    // warning: "1 line ... (first: line 3)" follows it.
    static const char* description(readmemh_kind k);

    // The kinds of one line (no newline), a bit each; 0 when $readmemh reads
    // it as yuvconv does.
    static unsigned kinds_of_line(const char* line, std::size_t length);

    // How many bytes from p on are whole blocks of eight lines of the
    // commonest shape, "f_hh_hh_hh\n", as the fast reading takes them (each
    // such line reads to $readmemh as yuvconv reads it).
    static std::size_t plain_blocks(const char* p, const char* end);
    // The bytes a step of plain_blocks takes; 0 where it takes none.
    static std::size_t plain_block_size();

    // The kinds of the whole lines of the 64 bytes at block (which begins a
    // line), as the block reading finds them: a line's kinds and where it
    // begins, for each; returns the bytes of those lines (0: none is whole).
    static std::size_t block_kinds(const char* block, unsigned* kinds, std::uint32_t* starts,
                                   std::size_t& lines);
    // Whether every way this processor has of making a block's byte masks
    // gives the masks of the byte-at-a-time way, for the 64 bytes at block.
    static bool block_masks_agree(const char* block);
    // Whether every way this processor has of reading a block's kinds (its
    // masks, and fields found by pdep or by additions) gives what the
    // byte-at-a-time masks give, for the 64 bytes at block.
    static bool block_kinds_agree(const char* block);
    // Whether the steps of plain lines of every width this processor takes
    // agree on the 704 bytes at p: the widest against the narrower ones.
    static bool plain_steps_agree(const char* p);

private:
    void take_line(const char* p, std::size_t n);
    // The start of a line that the piece ended in; a longer line is judged
    // by its start alone.
    static constexpr std::size_t carry_size = 4096;
    bool blocks_;
    // Reads the blocks of lines from p on; returns where it stopped.
    const char* (*read_blocks_)(const char* p, const char* end, const char* base, line_starts& s, readmemh_tally& t,
                                const std::uint8_t* pairs);
    readmemh_tally tally_;
    std::size_t carried_ = 0;
    bool carry_overflow_ = false;
    char carry_[carry_size];
};

}  // namespace yuvconv::check

#endif  // YUVCONV_CHECK_READMEMH_LINES_H
