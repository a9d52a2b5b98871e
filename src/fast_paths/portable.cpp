// The portable path: the block reader over masks made a word at a time, the
// runs of fixed shapes a line at a time, output lines one at a time in a word.
// No vector instruction: it runs on any processor, and is the fast path of
// every machine that has no layer of its own.
#include <array>
#include <cstdint>

#include "fast_paths/block_reader.h"

namespace yuvconv {
namespace {

// Each byte's classes from one look-up, class k in byte k of a word: eight
// bytes' look-ups, each already moved to its place in its word of eight,
// or-ed together give class k of those eight bytes in byte k, and an 8 x 8
// transposition of the bytes of eight such words gives each class's mask.
enum : unsigned { c_hex, c_separator, c_x, c_sign, c_minus, c_zero, c_newline };

constexpr std::array<std::array<std::uint64_t, 256>, 8> placed_classes = [] {
    std::array<std::array<std::uint64_t, 256>, 8> t{};
    for (unsigned ch = 0; ch < 256; ++ch) {
        const char c = static_cast<char>(ch);
        const auto bit = [](unsigned k) { return std::uint64_t{1} << (8 * k); };
        std::uint64_t v = 0;
        if (hex_value(c) != not_hex) v |= bit(c_hex);
        if (is_separator(c)) v |= bit(c_separator);
        if (c == 'x' || c == 'X') v |= bit(c_x);
        if (c == '+' || c == '-') v |= bit(c_sign);
        if (c == '-') v |= bit(c_minus);
        if (c == '0') v |= bit(c_zero);
        if (c == '\n') v |= bit(c_newline);
        for (unsigned i = 0; i < 8; ++i) t[i][ch] = v << i;
    }
    return t;
}();

struct portable_layer : word_runs {
    static block_masks classify(const char* p) {
        std::uint64_t w[8];
        for (unsigned g = 0; g < 8; ++g) {
            std::uint64_t v = 0;
            for (unsigned i = 0; i < 8; ++i) v |= placed_classes[i][static_cast<unsigned char>(p[8 * g + i])];
            w[g] = v;  // byte k: class k of bytes 8g to 8g + 7
        }
        // Transposed: word k, byte g, is class k of bytes 8g to 8g + 7. Halves,
        // quarters and bytes swapped between words 4, 2 and 1 apart.
        for (unsigned g = 0; g < 4; ++g) {
            const std::uint64_t a = w[g], b = w[g + 4];
            w[g] = (a & 0x00000000ffffffff) | b << 32;
            w[g + 4] = a >> 32 | (b & 0xffffffff00000000);
        }
        for (unsigned g : {0u, 1u, 4u, 5u}) {
            const std::uint64_t a = w[g], b = w[g + 2];
            w[g] = (a & 0x0000ffff0000ffff) | (b & 0x0000ffff0000ffff) << 16;
            w[g + 2] = (a >> 16 & 0x0000ffff0000ffff) | (b & 0xffff0000ffff0000);
        }
        for (unsigned g : {0u, 2u, 4u, 6u}) {
            const std::uint64_t a = w[g], b = w[g + 1];
            w[g] = (a & 0x00ff00ff00ff00ff) | (b & 0x00ff00ff00ff00ff) << 8;
            w[g + 1] = (a >> 8 & 0x00ff00ff00ff00ff) | (b & 0xff00ff00ff00ff00);
        }
        return {w[c_hex], w[c_separator], w[c_x], w[c_sign], w[c_minus], w[c_zero], w[c_newline]};
    }
    static void format(const std::uint32_t* records, std::size_t n, char* out) {
        for (std::size_t i = 0; i < n; ++i) write_record_line(records[i], out + i * output_line_size);
    }
    static void values(const char* q, const block_lines& b, std::uint8_t* values) { word_values(q, b, values); }
};

bool always() { return true; }

}  // namespace

const fast_path_entry portable_path{fast_path::portable,
                                    "portable",
                                    always,
                                    convert_lines<portable_layer>,
                                    portable_layer::classify,
                                    portable_layer::format,
                                    fixed_runs_alone<portable_layer, char>,
                                    read_entries<portable_layer>,
                                    fixed_runs_alone<portable_layer, entry_record>};

}  // namespace yuvconv
