// The table of hex digit pairs that the word-sized readings look up
// (block_reader.h), made on first use in zeroed memory of the program's own:
// of its 128 KiB only the rows of second bytes that are digits are written
// and read, where built into the program's constants its pages would be
// mapped in on every run, whichever path runs.
#include <atomic>
#include <cstdint>

#include "fast_paths/block_reader.h"

namespace yuvconv {
namespace {

std::uint16_t table[65536];
std::atomic<int> state{0};  // 0 not made, 1 being made, 2 made

[[gnu::noinline]] void make() {
    int expected = 0;
    if (state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
        for (unsigned second = 0; second < 256; ++second) {
            if (hex_values[second] == not_hex) continue;
            for (unsigned first = 0; first < 256; ++first)
                table[first | second << 8] = static_cast<std::uint16_t>(
                    hex_values[first] == not_hex ? hex_values[second]
                                                 : pair_is_hex | hex_values[first] << 4 | hex_values[second]);
        }
        state.store(2, std::memory_order_release);
    }
    while (state.load(std::memory_order_acquire) != 2) {
        // Another thread makes it: a few microseconds, once.
    }
}

}  // namespace

const std::uint16_t* pair_values() {
    if (state.load(std::memory_order_acquire) != 2) [[unlikely]]
        make();
    return table;
}

}  // namespace yuvconv
