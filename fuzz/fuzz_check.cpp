// The checker's bulk comparison against its exact way: the same report and
// the same outcome for a stimulus list and results near its converted output,
// however the bytes arrive; the converted output itself always matches; and
// the entry named for each mismatch is the record that the exact scanner
// leaves after that line, read line by line; and the $readmemh reading of
// the pieces counts what each line read alone gives.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vector>

#include "check/checker.h"
#include "colour_list.h"
#include "oracle.h"

namespace {

using namespace yuvconv::check;
using yuvconv::byte_sink;
using yuvconv::byte_source;

class piece_source final : public byte_source {
public:
    piece_source(const std::string& bytes, unsigned most_piece)
        : bytes_(bytes), most_piece_(most_piece) {}
    ssize_t read(void* buffer, std::size_t length) override {
        state_ = state_ * 1664525u + 1013904223u;
        const std::size_t n =
            std::min({length, bytes_.size() - at_, std::size_t{1} + (state_ >> 16) % most_piece_});
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

private:
    const std::string& bytes_;
    unsigned most_piece_;
    std::size_t at_ = 0;
    std::uint32_t state_ = 0x9e3779b9u;
};

class string_sink final : public byte_sink {
public:
    std::string text;
    ssize_t write(const void* buffer, std::size_t length) override {
        text.append(static_cast<const char*>(buffer), length);
        return static_cast<ssize_t>(length);
    }
};

struct outcome {
    check_result r;
    std::string out;
};

void collect(const mismatch_record& m, void* context) {
    static_cast<std::vector<mismatch_record>*>(context)->push_back(m);
}

// The record after each data line, by the exact scanner over every line.
std::vector<yuvconv::entry_record> records_of(const std::string& list) {
    std::vector<yuvconv::entry_record> records;
    yuvconv::entry_record record;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t nl = list.find('\n', at);
        if (nl == std::string::npos) nl = list.size();
        if (list[at] != '/') {
            yuvconv::scan_fields(list.data() + at, nl - at, record);
            records.push_back(record);
        }
        at = nl + 1;
    }
    return records;
}

outcome check(const std::string& stimulus, const std::string& results, unsigned most_piece,
              bool bulk, std::vector<mismatch_record>* seen = nullptr) {
    piece_source s(stimulus, most_piece), g(results, most_piece);
    string_sink out;
    check_options options;
    options.bulk = bulk;
    options.max_listed = 50;
    // Tried for causes: every entry in 1 + most_piece % 61, so that the bulk
    // comparison runs between them from the first line on.
    options.cause_all = 0;
    options.cause_every = 1 + most_piece % 61;
    options.on_mismatch = seen ? collect : nullptr;
    options.context = seen;
    outcome o;
    o.r = check_lists(s, g, out, options);
    o.out = out.text;
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // The first byte chooses the most bytes a read gives (at times more than
    // the buffers hold); the next two where the stimulus ends. After the
    // stimulus come edits of its converted output: a byte of place, a byte.
    const unsigned most_piece = data[0] & 0x80 ? 1u << 18 : 1u + data[0];
    const std::size_t rest = size - 3;
    const std::size_t split = rest ? (std::size_t{data[1]} << 8 | data[2]) % (rest + 1) : 0;
    const std::string stimulus(reinterpret_cast<const char*>(data) + 3, split);
    const std::string converted = yuvconv::testing_support::reference_list(stimulus);

    const outcome same = check(stimulus, converted, most_piece, true);
    if (same.r.what != check_result::same || same.out != check(stimulus, converted, most_piece, false).out)
        std::abort();
    // The $readmemh reading of the pieces (plain lines taken in blocks)
    // against each line read alone; lines longer than the reading keeps
    // are judged by their start, so only lists without them.
    {
        readmemh_count want[readmemh_kind_count];
        std::uint64_t line = 1;
        bool long_line = false;
        for (std::size_t at = 0; at < stimulus.size(); ++line) {
            std::size_t nl = stimulus.find('\n', at);
            if (nl == std::string::npos) nl = stimulus.size();
            long_line |= nl - at >= 4096;
            for (unsigned k = readmemh_lines::kinds_of_line(stimulus.data() + at, nl - at); k; k &= k - 1) {
                readmemh_count& c = want[__builtin_ctz(k)];
                if (c.count++ == 0) c.first_line = line;
            }
            at = nl + 1;
        }
        for (unsigned k = 0; k < readmemh_kind_count && !long_line; ++k)
            if (same.r.readmemh[k].count != want[k].count || same.r.readmemh[k].first_line != want[k].first_line)
                std::abort();
    }

    std::string results = converted;
    std::size_t place = 0;
    for (std::size_t i = 3 + split; i + 1 < size; i += 2) {
        place += data[i];
        if (results.empty()) break;
        results[place % results.size()] = static_cast<char>(data[i + 1]);
    }
    std::vector<mismatch_record> seen;
    const outcome bulk = check(stimulus, results, most_piece, true, &seen);
    const outcome exact = check(stimulus, results, most_piece, false);
    if (bulk.out != exact.out || bulk.r.what != exact.r.what || bulk.r.compared != exact.r.compared ||
        bulk.r.mismatches != exact.r.mismatches || bulk.r.malformed.line != exact.r.malformed.line)
        std::abort();

    // Each mismatch's entry: its stimulus line's record. Data lines are
    // numbered among all lines: count them to find the entry's index.
    const std::vector<yuvconv::entry_record> records = records_of(stimulus);
    std::vector<std::size_t> entry_of_line;  // by stimulus line, from 1
    std::size_t entries = 0;
    entry_of_line.push_back(0);
    for (std::size_t at = 0; at < stimulus.size();) {
        std::size_t nl = stimulus.find('\n', at);
        if (nl == std::string::npos) nl = stimulus.size();
        entry_of_line.push_back(stimulus[at] != '/' ? entries++ : SIZE_MAX);
        at = nl + 1;
    }
    for (const mismatch_record& m : seen) {
        if (m.stimulus_line >= entry_of_line.size() || entry_of_line[m.stimulus_line] >= records.size())
            std::abort();
        const yuvconv::entry_record& r = records[entry_of_line[m.stimulus_line]];
        if (m.flag != r.slots[0] || m.r != static_cast<std::uint8_t>(r.slots[1]) ||
            m.g != static_cast<std::uint8_t>(r.slots[2]) || m.b != static_cast<std::uint8_t>(r.slots[3]))
            std::abort();
    }
    return 0;
}
