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

class readmemh_lines {
public:
    // The next piece of the list, in order; with starts, also where its
    // lines begin.
    void add(const char* p, const char* end, line_starts* starts = nullptr);
    // The list has ended (a last line without a newline counts).
    void finish();

    const readmemh_count& of(readmemh_kind k) const { return counts_[k]; }
    bool any() const;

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

private:
    void take_line(const char* p, std::size_t n);

    // The start of a line that the piece ended in; a longer line is judged
    // by its start alone.
    static constexpr std::size_t carry_size = 4096;
    std::uint64_t line_ = 1;
    readmemh_count counts_[readmemh_kind_count];
    std::size_t carried_ = 0;
    bool carry_overflow_ = false;
    char carry_[carry_size];
};

}  // namespace yuvconv::check

#endif  // YUVCONV_CHECK_READMEMH_LINES_H
