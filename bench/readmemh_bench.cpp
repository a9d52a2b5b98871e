// yuvconv-check's $readmemh reading in memory, per line, on 200 000 lines
// of the whole-program benchmark's mixtures (every spelling mixed, and the
// canonical one with its comment lines), in pieces of 128 KiB with their line
// starts as the stimulus reader takes them: each way of reading blocks
// (widest, avx2, portable) beside "exact", each line alone by the authority.
// 15 interleaved repetitions on an AMD EPYC with AVX-512 (minimum, median,
// maximum in ns a line): mixed, widest 2.56/2.61/3.18, avx2 5.88/6.15/7.23,
// portable 25.1/25.9/30.5 (112.5 with its masks a byte at a time), exact
// 96.4/98.6/104.3; canonical, widest 0.43/0.44/0.47, avx2 0.43/0.44/0.44,
// exact 26.1/27.6/32.0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "check/readmemh_lines.h"
#include "lists.h"

namespace {

using namespace yuvconv::check;

constexpr long lines = 200000;

const std::string& list(bool mixed) {
    static const std::array<std::string, 2> lists = [] {
        yuvconv::bench::string_sink canonical, every;
        yuvconv::bench::make_canonical(canonical, lines, 1);
        yuvconv::bench::make_mixed(every, lines, 2);
        return std::array<std::string, 2>{canonical.text, every.text};
    }();
    return lists[mixed ? 1 : 0];
}

void reading(benchmark::State& state, bool mixed, bool blocks, readmemh_blocks way) {
    if (!readmemh_lines::has(way)) {
        state.SkipWithError("not on this processor");
        return;
    }
    const std::string& text = list(mixed);
    constexpr std::size_t piece = 128 * 1024;
    std::vector<std::uint32_t> offsets(piece / 4);
    for (auto _ : state) {
        readmemh_lines r(blocks, way);
        for (std::size_t at = 0; at < text.size(); at += piece) {
            line_starts starts;
            starts.at = offsets.data();
            starts.room = offsets.size();
            r.add(text.data() + at, text.data() + std::min(text.size(), at + piece), &starts);
            benchmark::DoNotOptimize(starts.count);
        }
        r.finish();
        benchmark::DoNotOptimize(r.of(readmemh_words));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * lines);
}

BENCHMARK_CAPTURE(reading, mixed_widest, true, true, readmemh_blocks::widest);
BENCHMARK_CAPTURE(reading, mixed_avx2, true, true, readmemh_blocks::avx2);
BENCHMARK_CAPTURE(reading, mixed_portable, true, true, readmemh_blocks::portable);
BENCHMARK_CAPTURE(reading, mixed_exact, true, false, readmemh_blocks::widest);
BENCHMARK_CAPTURE(reading, canonical_widest, false, true, readmemh_blocks::widest);
BENCHMARK_CAPTURE(reading, canonical_avx2, false, true, readmemh_blocks::avx2);
BENCHMARK_CAPTURE(reading, canonical_portable, false, true, readmemh_blocks::portable);
BENCHMARK_CAPTURE(reading, canonical_exact, false, false, readmemh_blocks::widest);

}  // namespace

BENCHMARK_MAIN();
