// In-memory throughput of the list converter on the benchmark's two shapes of
// list, with the fast path and without, so that the cost of the conversion
// itself shows apart from reading and writing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "colour_list.h"
#include "list_converter.h"

namespace {

std::string canonical_list(int lines) {
    std::string s;
    unsigned x = 12345;
    for (int i = 0; i < lines; ++i) {
        x = x * 1103515245 + 12345;
        char line[16];
        std::snprintf(line, sizeof line, "%x_%02x_%02x_%02x\n", (x >> 28) % 10 != 0,
                      (x >> 4) & 0xff, (x >> 12) & 0xff, (x >> 20) & 0xff);
        s += line;
    }
    return s;
}

std::string mixed_list(int lines) {
    std::string s;
    unsigned x = 999;
    const char* seps[] = {" ", "\t", "_", "  ", "_ "};
    for (int i = 0; i < lines; ++i) {
        x = x * 1103515245 + 12345;
        char line[64];
        std::snprintf(line, sizeof line, "%s%X%s0x%x%s%02X%s%x\n", (x & 7) ? "" : " ", 1u,
                      seps[(x >> 3) % 5], (x >> 6) & 0xff, seps[(x >> 9) % 5], (x >> 12) & 0xff,
                      seps[(x >> 15) % 5], (x >> 20) & 0xff);
        s += line;
    }
    return s;
}

void convert(benchmark::State& state, const std::string& input, yuvconv::fast_path path) {
    std::vector<char> out(1 << 18);
    for (auto _ : state) {
        yuvconv::list_converter converter(path);
        const char* in = input.data();
        const char* const end = in + input.size();
        while (in != end) {
            char* o = out.data();
            converter.convert(in, end, o, out.data() + out.size());
            benchmark::DoNotOptimize(o);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

const std::string canonical = canonical_list(200000);
const std::string mixed = mixed_list(200000);

using yuvconv::fast_path;

void canonical_best(benchmark::State& s) { convert(s, canonical, yuvconv::best_fast_path()); }
void canonical_portable(benchmark::State& s) { convert(s, canonical, fast_path::portable); }
void canonical_exact(benchmark::State& s) { convert(s, canonical, fast_path::none); }
void mixed_best(benchmark::State& s) { convert(s, mixed, yuvconv::best_fast_path()); }
void mixed_portable(benchmark::State& s) { convert(s, mixed, fast_path::portable); }
void mixed_exact(benchmark::State& s) { convert(s, mixed, fast_path::none); }

BENCHMARK(canonical_best);
BENCHMARK(canonical_portable);
BENCHMARK(canonical_exact);
BENCHMARK(mixed_best);
BENCHMARK(mixed_portable);
BENCHMARK(mixed_exact);

}  // namespace

BENCHMARK_MAIN();
