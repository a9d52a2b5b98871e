// The cause finder in memory, per entry, on 200 000 entries of random colours
// (flags 0 and 1 alike): right results through add and through add_matching,
// 1 % random single-bit faults, and a design that floors every sum. "model"
// is the model's value of each entry alone, the yardstick measured alongside.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "check/causes.h"

namespace {

using namespace yuvconv;
using namespace yuvconv::check;

enum design { right, random_faults, floor_rounding };

std::vector<observed_entry> entries(design d) {
    std::vector<observed_entry> out;
    std::uint64_t state = 1;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const auto bits = static_cast<std::uint32_t>(state >> 40);
        observed_entry e{static_cast<std::uint32_t>(i & 1), static_cast<std::uint8_t>(bits),
                         static_cast<std::uint8_t>(bits >> 8),
                         static_cast<std::uint8_t>(bits >> 16), {}, 7};
        yuv_value v = d == floor_rounding ? conversion_variants[0].convert(e.flag, e.r, e.g, e.b)
                                          : model_entry(e.flag, e.r, e.g, e.b);
        if (d == random_faults && i % 100 == 0) v[i % 3] ^= static_cast<std::uint8_t>(1 << i % 8);
        e.got[0] = v[0], e.got[1] = v[1], e.got[2] = v[2];
        out.push_back(e);
    }
    return out;
}

void per_entry(benchmark::State& state, std::size_t count) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void model(benchmark::State& state) {
    const auto list = entries(right);
    for (auto _ : state)
        for (const observed_entry& e : list) {
            const yuv_value v = model_entry(e.flag, e.r, e.g, e.b);
            benchmark::DoNotOptimize(v);
        }
    per_entry(state, list.size());
}

void add(benchmark::State& state, design d) {
    const auto list = entries(d);
    for (auto _ : state) {
        cause_finder f;
        for (const observed_entry& e : list) f.add(e);
        benchmark::DoNotOptimize(f);
    }
    per_entry(state, list.size());
}

// As a checker that has the model's value already gives what matched.
void add_matching(benchmark::State& state, design d) {
    const auto list = entries(d);
    for (auto _ : state) {
        cause_finder f;
        for (const observed_entry& e : list) {
            const yuv_value v = model_entry(e.flag, e.r, e.g, e.b);
            if (v[0] == e.got[0] && v[1] == e.got[1] && v[2] == e.got[2])
                f.add_matching(e.flag, e.r, e.g, e.b);
            else
                f.add(e);
        }
        benchmark::DoNotOptimize(f);
    }
    per_entry(state, list.size());
}

BENCHMARK(model);
BENCHMARK_CAPTURE(add, right, right);
BENCHMARK_CAPTURE(add_matching, right, right);
BENCHMARK_CAPTURE(add, random_faults, random_faults);
BENCHMARK_CAPTURE(add_matching, random_faults, random_faults);
BENCHMARK_CAPTURE(add, floor_rounding, floor_rounding);

}  // namespace

BENCHMARK_MAIN();
