// The checker's bulk comparison against its exact way: the same report and
// the same outcome for a stimulus list and results near its converted output,
// however the bytes arrive; and the converted output itself always matches.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check/checker.h"
#include "oracle.h"

namespace {

using namespace yuvconv::check;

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

outcome check(const std::string& stimulus, const std::string& results, unsigned most_piece,
              bool bulk) {
    piece_source s(stimulus, most_piece), g(results, most_piece);
    string_sink out;
    check_options options;
    options.bulk = bulk;
    options.max_listed = 50;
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

    std::string results = converted;
    std::size_t place = 0;
    for (std::size_t i = 3 + split; i + 1 < size; i += 2) {
        place += data[i];
        if (results.empty()) break;
        results[place % results.size()] = static_cast<char>(data[i + 1]);
    }
    const outcome bulk = check(stimulus, results, most_piece, true);
    const outcome exact = check(stimulus, results, most_piece, false);
    if (bulk.out != exact.out || bulk.r.what != exact.r.what || bulk.r.compared != exact.r.compared ||
        bulk.r.mismatches != exact.r.mismatches || bulk.r.malformed.line != exact.r.malformed.line)
        std::abort();
    return 0;
}
