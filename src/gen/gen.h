// yuvconv-gen's parts: the buffered output of list lines, the stimulus
// levels, the coverage report and the canonical rewriting. Every part writes
// through an output_file and reads through the entry stream.
#ifndef YUVCONV_GEN_GEN_H
#define YUVCONV_GEN_GEN_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "colour_list.h"
#include "coverage_bins.h"
#include "entry_stream.h"

namespace yuvconv::gen {

// The generator of random triples, written out so that a seed gives the same
// list on every machine: splitmix64 (Steele, Lea and Flood), each output one
// step of a Weyl sequence through a fixed mixing function.
class splitmix64 {
public:
    explicit splitmix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

// Lines written through a fixed buffer to a descriptor. The first failed
// write is kept (failed(), error()) and everything after it is dropped, so
// that a generator can look once a block.
class output_file {
public:
    explicit output_file(int fd);
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    void put(const char* p, std::size_t n);
    void put(const char* text) { put(text, std::strlen(text)); }
    // "// text\n"
    void comment(const char* text);
    // An entry in the canonical spelling, "%x_%02x_%02x_%02x\n".
    void entry(std::uint32_t flag, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        if (static_cast<std::size_t>(end_ - at_) < longest_entry) flush();
        at_ += write_entry(at_, flag, r, g, b);
    }
    // Writes out the buffer; false (and from then on) after a failed write.
    bool flush();
    bool failed() const { return failed_; }
    int error() const { return error_; }

    static constexpr std::size_t longest_entry = 8 + 3 * 3 + 1;
    // The entry at out; returns its length.
    static std::size_t write_entry(char* out, std::uint32_t flag, std::uint8_t r, std::uint8_t g,
                                   std::uint8_t b) {
        std::size_t n = 0;
        unsigned digits = 1;
        while (digits < 8 && flag >> (4 * digits)) ++digits;
        for (unsigned d = digits; d-- > 0;) out[n++] = output_digits[flag >> (4 * d) & 15];
        for (const std::uint8_t v : {r, g, b}) {
            out[n] = '_';
            out[n + 1] = output_digits[v >> 4];
            out[n + 2] = output_digits[v & 15];
            n += 3;
        }
        out[n++] = '\n';
        return n;
    }

private:
    static constexpr std::size_t buffer_size = 256 * 1024;
    int fd_;
    std::unique_ptr<char[]> buffer_;
    char* at_;
    char* end_;
    bool failed_ = false;
    int error_ = 0;
};

struct level_options {
    std::uint64_t count = 0;         // random: entries
    std::uint64_t seed = 1;          // random
    unsigned per_bin = 4;            // corners: hits of each reachable bin
    unsigned pass_through = 0;       // percent of entries with the flag clear
    const char* command_line = "";   // for the heading comment
};

// The stimulus levels. Each writes a heading comment, then its sections.
void write_exhaustive(output_file& out, const level_options& options);
void write_corners(output_file& out, const level_options& options);
void write_random(output_file& out, const level_options& options);
void write_ramps(output_file& out, const level_options& options);

// Pass-through entries among the converted ones of a level, so that
// `percent` of all entries have the flag clear: after each converted entry,
// as many copies of its triple with the flag clear as keep the share, half
// of them with flag 0 and half with higher bits only (100, 200, ... f00).
class entry_writer {
public:
    entry_writer(output_file& out, unsigned percent) : out_(out), percent_(percent) {}
    void converted(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t flag = 1) {
        out_.entry(flag, r, g, b);
        if (percent_ == 0) return;
        credit_ += percent_;
        while (credit_ >= 100 - percent_) {
            credit_ -= 100 - percent_;
            out_.entry(clear_flag(cleared_++), r, g, b);
        }
    }
    // The n-th flag of a pass-through entry.
    static std::uint32_t clear_flag(std::uint64_t n) {
        return n % 2 == 0 ? 0 : static_cast<std::uint32_t>(0x100 * (1 + (n / 2) % 15));
    }

private:
    output_file& out_;
    unsigned percent_;
    unsigned credit_ = 0;
    std::uint64_t cleared_ = 0;
};

// What reading a stimulus came to.
struct read_result {
    bool read_ok;
    int error;             // errno of a failed read
    bool all_hit = true;   // the coverage report: every reachable bin was hit
};

// The bins that the entries of a stimulus hit, read as yuvconv reads it, for
// the report and for callers that want the counts themselves.
read_result count_bins(byte_source& in, coverage::bin_counts& counts);

// The coverage report of a stimulus: each bin, its hits; the bins never hit.
read_result write_cover(byte_source& in, output_file& out);

// The stimulus rewritten in the canonical spelling, entry for entry, comment
// lines in place (a comment line that begins with a single '/' gets a second
// one, so that $readmemh skips it too).
read_result write_canonical(byte_source& in, output_file& out);

}  // namespace yuvconv::gen

#endif  // YUVCONV_GEN_GEN_H
