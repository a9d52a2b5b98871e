// In-memory throughput of the list converter on the benchmark's lists, for
// each path on its own, so that the cost of the conversion shows apart from
// reading and writing. "earlier_exact" is the exact path as it ran before the
// scanner read whole lines in one go: the byte-at-a-time state machine for
// every line, the conversion unit's three functions and a byte-wise output
// line. It is the yardstick of the scanner's speed, measured alongside.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "colour_list.h"
#include "list_converter.h"
#include "lists.h"

namespace {

using namespace yuvconv;

// The function pointer type spells out three parameters, and a default argument is no part of a
// function's type, so make_canonical with its fourth parameter cannot be passed here directly;
// crlf and canonical below adapt it. Line count and seed fix the text, so a rerun measures the
// same bytes.
std::string made(void (*make)(bench::string_sink&, long, std::uint64_t), long lines,
                 std::uint64_t seed) {
    bench::string_sink s;
    make(s, lines, seed);
    return s.text;
}

void crlf(bench::string_sink& s, long lines, std::uint64_t seed) {
    bench::make_canonical(s, lines, seed, "\r\n");
}
void canonical(bench::string_sink& s, long lines, std::uint64_t seed) {
    bench::make_canonical(s, lines, seed);
}

// Filled during static initialisation, in order of definition within this file. It has to stay
// above registered, whose benchmarks keep pointers to these strings.
const struct {
    const char* name;
    std::string text;
} lists[] = {
    {"canonical", made(canonical, 200000, 1)},
    {"crlf", made(crlf, 200000, 4)},
    {"prefixed", made(bench::make_prefixed<bench::string_sink>, 200000, 5)},
    {"mixed", made(bench::make_mixed<bench::string_sink>, 200000, 2)},
    {"irregular", made(bench::make_irregular<bench::string_sink>, 200000, 6)},
};

// The converter is made anew in each iteration, so no state passes from one run over the list to
// the next. The inner loop ends only once convert has moved in up to end; every call starts again
// at the front of out, overwriting the last piece.
void convert(benchmark::State& state, const std::string& input, fast_path path) {
    std::vector<char> out(1 << 18);
    for (auto _ : state) {
        list_converter converter(path);
        const char* in = input.data();
        const char* const end = in + input.size();
        while (in != end) {
            char* o = out.data();
            converter.convert(in, end, o, out.data() + out.size());
            benchmark::DoNotOptimize(o);
        }
    }
    // Counts input bytes, not output, so lists with longer spellings of the same values show a
    // different rate for equal work per line.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// The earlier exact path (see above).
void convert_earlier(benchmark::State& state, const std::string& input) {
    std::vector<char> out(1 << 18);
    for (auto _ : state) {
        // Declared outside the line loop: a slot that a short line leaves alone still holds an
        // earlier line's value.
        field_scanner scanner;
        entry_record record;
        const char* p = input.data();
        const char* const end = p + input.size();
        char* o = out.data();
        while (p != end) {
            // Tested once before each line, so a line's output must fit in 4096 bytes. A data line
            // needs 9; a comment line is copied whole, at most 23 bytes in these lists.
            if (static_cast<std::size_t>(out.data() + out.size() - o) < 4096) o = out.data();
            if (*p == '/') {
                const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
                const std::size_t n = static_cast<std::size_t>((nl ? nl + 1 : end) - p);
                std::memcpy(o, p, n);
                o += n;
                p += n;
                continue;
            }
            p = scanner.scan(p, end, record);
            scanner.end_line(record);
            // The casts keep the low eight bits, so 0x1ff becomes 0xff. The flag is cut likewise:
            // 0x100 counts as unset, and the components then pass through unconverted.
            const auto r = static_cast<std::uint8_t>(record.slots[r_slot]),
                       g = static_cast<std::uint8_t>(record.slots[g_slot]),
                       b = static_cast<std::uint8_t>(record.slots[b_slot]);
            const bool set = static_cast<std::uint8_t>(record.slots[flag_slot]) != 0;
            const std::uint8_t yuv[3] = {set ? y_conv(r, g, b) : r, set ? u_conv(r, g, b) : g,
                                         set ? v_conv(r, g, b) : b};
            for (int i = 0; i < 3; ++i) {
                *o++ = output_digits[yuv[i] >> 4];
                *o++ = output_digits[yuv[i] & 15];
                *o++ = i < 2 ? '_' : '\n';
            }
            if (p != end) ++p;
        }
        benchmark::DoNotOptimize(o);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Initialising this constant registers the benchmarks before main runs. The lambdas capture the
// text's address and the path by value, as the loop variables are gone when they are called.
const int registered = [] {
    for (const auto& list : lists) {
        const std::string name = list.name;
        const std::string* text = &list.text;
        benchmark::RegisterBenchmark((name + "_best").c_str(), [text](benchmark::State& s) {
            convert(s, *text, best_fast_path());
        });
        for (const fast_path_entry* e : fast_path_table)
            if (e->supported())
                benchmark::RegisterBenchmark((name + "_" + e->name).c_str(), [text, path = e->path](benchmark::State& s) {
                    convert(s, *text, path);
                });
        benchmark::RegisterBenchmark((name + "_earlier_exact").c_str(),
                                     [text](benchmark::State& s) { convert_earlier(s, *text); });
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
