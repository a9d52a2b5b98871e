// The entry stream and the coverage counter: the same bytes in one piece and
// in pieces cut anywhere give the same records and comment bytes (comments
// skipped, the same records), those of the C library's reading line by line;
// so does each fast path's reading of records, from any record; the counter
// agrees with the bins' generic predicate, in one run and in short runs.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert_support.h"
#include "coverage_bins.h"
#include "entry_stream.h"
#include "oracle.h"

namespace {

class pieces_source final : public yuvconv::byte_source {
public:
    pieces_source(const std::string& text, unsigned most_piece) : text_(text), most_(most_piece) {}
    ssize_t read(void* buffer, std::size_t length) override {
        state_ = state_ * 1664525u + 1013904223u;
        std::size_t n = most_ == 0 ? length : 1 + (state_ >> 16) % most_;
        n = std::min({n, length, text_.size() - at_});
        std::memcpy(buffer, text_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

private:
    const std::string& text_;
    unsigned most_;
    std::size_t at_ = 0;
    std::uint32_t state_ = 0x9e3779b9u;
};

struct read_back {
    std::vector<yuvconv::entry_record> entries;
    std::string comments;
};

read_back read_all(const std::string& text, unsigned most_piece,
                   yuvconv::entry_stream::comments mode = yuvconv::entry_stream::comments::handed_over) {
    pieces_source source(text, most_piece);
    yuvconv::entry_stream stream(source, mode);
    read_back out;
    for (;;) {
        const auto step = stream.next();
        if (step == yuvconv::entry_stream::step::entries)
            out.entries.insert(out.entries.end(), stream.entries(), stream.entries() + stream.entry_count());
        else if (step == yuvconv::entry_stream::step::comment)
            out.comments.append(stream.comment_data(), stream.comment_size());
        else if (step == yuvconv::entry_stream::step::end)
            return out;
        else
            std::abort();
    }
}

bool same(const read_back& a, const read_back& b) {
    if (a.comments != b.comments || a.entries.size() != b.entries.size()) return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        if (std::memcmp(a.entries[i].slots, b.entries[i].slots, sizeof a.entries[i].slots) != 0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the cutting; the rest is the list.
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    read_back want;
    yuvconv::entry_record record;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t nl = text.find('\n', start);
        const bool has_newline = nl != std::string::npos;
        if (!has_newline) nl = text.size();
        const std::string line = text.substr(start, nl - start);
        if (!line.empty() && line[0] == '/') {
            want.comments += line + (has_newline ? "\n" : "");
        } else {
            yuvconv::testing_support::sscanf_fields(line, record);
            want.entries.push_back(record);
        }
        start = nl + 1;
    }
    if (!same(read_all(text, 0), want) || !same(read_all(text, 1u + data[0]), want)) std::abort();
    // Comments skipped: the same entries, and no comment.
    read_back entries_alone = want;
    entries_alone.comments.clear();
    if (!same(read_all(text, 1u + data[0], yuvconv::entry_stream::comments::skipped), entries_alone)) std::abort();
    // Each path's reading of records, alone with the exact scanner, from the
    // first record and from one that keeps a wide value.
    for (const yuvconv::fast_path path : yuvconv::testing_support::available_paths()) {
        read_back by_path;
        by_path.comments = want.comments;
        by_path.entries = yuvconv::testing_support::read_records(text, path, {});
        if (!same(by_path, want)) std::abort();
        const yuvconv::entry_record wide{{0xffffff80, 0x1ff, 3, 0xffffffff}};
        const auto from_wide = yuvconv::testing_support::read_records(text, path, wide);
        const auto exact = yuvconv::testing_support::read_records(text, yuvconv::fast_path::exact, wide);
        if (from_wide.size() != exact.size() ||
            (!exact.empty() && std::memcmp(from_wide.data(), exact.data(), exact.size() * sizeof exact[0]) != 0))
            std::abort();
    }

    using namespace yuvconv::coverage;
    bin_counter counter;
    counter.add(want.entries.data(), want.entries.size());
    const bin_counts counts = counter.counts();
    for (std::size_t bin = 0; bin < bin_count; ++bin) {
        std::uint64_t n = 0;
        for (const auto& e : want.entries)
            n += entry_in_bin(static_cast<bin_id>(bin), e.slots[0], static_cast<std::uint8_t>(e.slots[1]),
                              static_cast<std::uint8_t>(e.slots[2]), static_cast<std::uint8_t>(e.slots[3]));
        if (counts.hits[bin] != n) std::abort();
    }
    // Each kernel, the entries in short runs whose lengths the input's bytes
    // give, counts taken between them: the same counts as in one run.
    for (const auto kernel : {bin_counter::kernel::portable, bin_counter::kernel::avx2}) {
        if (!bin_counter::supported(kernel)) continue;
        bin_counter in_runs;
        for (std::size_t at = 0, k = 0; at < want.entries.size(); ++k) {
            // Now and then an empty run.
            const std::size_t len =
                k % 7 == 6 ? 0 : std::min<std::size_t>(want.entries.size() - at, 1 + data[k % size] % 22);
            in_runs.add(kernel, want.entries.data() + at, len);
            at += len;
            if (k % 3 == 0 && in_runs.counts().entries != at) std::abort();
        }
        const bin_counts got = in_runs.counts();
        if (got.entries != counts.entries || got.hits != counts.hits) std::abort();
    }
    return 0;
}
