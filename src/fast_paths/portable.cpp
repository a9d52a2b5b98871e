// The portable fast path: eight bytes to a 64-bit word (SWAR), on any
// processor. It is also what the other paths use to check a common line.
#include <array>
#include <bit>
#include <cstring>

#include "byte_words.h"
#include "fast_paths/block_lines.h"

namespace yuvconv {

using namespace fast_paths;

namespace {

using namespace byte_words;

}  // namespace

bool parse_common_line(const char* p, const char* end, common_line& line) {
    const classified_word lo = classify(load_le64(p)), hi = classify(load_le64(p + 8));
    const unsigned f = shape_of(lo.hex | hi.hex << 8, lo.separator | hi.separator << 8);
    if (f == 0) return false;
    const char* nl = line_end(p, f + 9, end);
    if (!nl) return false;
    const auto nibble = [&](unsigned i) {
        return static_cast<unsigned>((i < 8 ? lo.nibbles : hi.nibbles) >> (8 * (i % 8))) & 0xf;
    };
    const auto byte_at = [&](unsigned i) {
        return static_cast<std::uint8_t>(nibble(i) << 4 | nibble(i + 1));
    };
    line.length = static_cast<std::size_t>(nl - p) + 1;
    line.flag = f == 1 ? static_cast<std::uint8_t>(nibble(0)) : byte_at(0);
    line.r = byte_at(f + 1);
    line.g = byte_at(f + 4);
    line.b = byte_at(f + 7);
    return true;
}


namespace {

// The classes of each byte, for the portable path.
enum : std::uint8_t {
    k_hex = 1, k_separator = 2, k_x = 4, k_sign = 8, k_minus = 16, k_zero = 32, k_newline = 64,
};
constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> t{};
    for (int ch = 0; ch < 256; ++ch) {
        if (hex_value(static_cast<char>(ch)) != not_hex) t[ch] |= k_hex;
        if (is_separator(static_cast<char>(ch))) t[ch] |= k_separator;
    }
    t['0'] |= k_zero;
    t['x'] = t['X'] = k_x;
    t['+'] = k_sign;
    t['-'] = k_sign | k_minus;
    t['\n'] = k_newline;
    return t;
}();
// Each byte's value as a hex digit, 0 where it is none.
constexpr std::array<std::uint8_t, 256> hex_nibbles = [] {
    std::array<std::uint8_t, 256> t{};
    for (int ch = 0; ch < 256; ++ch)
        if (hex_value(static_cast<char>(ch)) != not_hex) t[ch] = hex_value(static_cast<char>(ch));
    return t;
}();

// Bit i of the result: bit 0 of byte i of w.
constexpr std::uint64_t gather_low_bits(std::uint64_t w) {
    return ((w & ones) * 0x0102040810204080) >> 56;
}

// Byte i of the result: ff where bit i of the low 8 bits of b is set.
constexpr std::uint64_t spread_low_bits(std::uint64_t b) {
    const std::uint64_t picked = ((b & 0xff) * ones) & 0x8040201008040201;  // byte i: bit i alone
    const std::uint64_t nonzero = (((picked & ~high_bits) + ~high_bits) | picked) & high_bits;
    return (nonzero >> 7) * 0xff;
}
static_assert(spread_low_bits(0x81) == 0xff000000000000ff && spread_low_bits(0x02) == 0xff00);
static_assert(gather_low_bits(0x0100000000000001) == 0x81);

// Bytewise a + b, without carries from byte to byte.
constexpr std::uint64_t add_bytes(std::uint64_t a, std::uint64_t b) {
    return ((a & ~high_bits) + (b & ~high_bits)) ^ ((a ^ b) & high_bits);
}

// The masks of the 64 bytes at p, and the values at the field ends, eight
// bytes to a word: the class bits of each byte gathered into masks, and each
// byte's pair of digits from the two bytes before it.
bool classify_block_portable(const char* p, block_lines& b, std::uint8_t (&values)[spelled_window]) {
    std::uint8_t classes[spelled_window];
    std::uint8_t nibbles[spelled_window + 2] = {};  // two zeros before the first byte's
    for (unsigned i = 0; i < spelled_window; ++i) {
        const auto ch = static_cast<unsigned char>(p[i]);
        classes[i] = byte_classes[ch];
        nibbles[i + 2] = hex_nibbles[ch];
    }
    std::uint64_t bits[7] = {};
    for (unsigned w = 0; w < spelled_window / 8; ++w) {
        const std::uint64_t word = load_le64(reinterpret_cast<const char*>(classes) + 8 * w);
        for (unsigned bit = 0; bit < 7; ++bit) bits[bit] |= gather_low_bits(word >> bit) << (8 * w);
    }
    if (!read_block({bits[0], bits[1], bits[2], bits[3], bits[4], bits[5], bits[6]}, b)) return false;
    for (unsigned w = 0; w < spelled_window / 8; ++w) {
        const auto at = [&](unsigned i) { return load_le64(reinterpret_cast<const char*>(nibbles) + i); };
        const std::uint64_t pairs = at(8 * w + 1) | at(8 * w) << 4;  // digits are below 16: no spill
        const std::uint64_t negative = spread_low_bits(b.negative >> (8 * w));
        const std::uint64_t signed_pairs = add_bytes(pairs ^ negative, negative & ones);  // -x = ~x + 1
        store_le64(values + 8 * w, signed_pairs | spread_low_bits(b.overflow >> (8 * w)));
    }
    return true;
}

void write_portable(std::uint32_t record4, char* o) {
    entry_record record;
    unpack_record(record4, record);
    write_output_line(output_for(record), o);
}

}  // namespace

void portable_run(const char*& p, const char* end, char*& out, char* out_end,
                  entry_record& record) {
    const char* q = p;
    char* o = out;
    common_line line;
    block_lines block;
    std::uint8_t values[spelled_window];
    while (room_for_a_line(q, end, o, out_end)) {
        if (parse_common_line(q, end, line)) {
            record.slots[flag_slot] = line.flag;
            record.slots[r_slot] = line.r;
            record.slots[g_slot] = line.g;
            record.slots[b_slot] = line.b;
            write_output_line(output_for(record), o);
            o += output_line_size;
            q += line.length;
            continue;
        }
        if (static_cast<std::size_t>(end - q) < spelled_window ||
            static_cast<std::size_t>(out_end - o) < spelled_output_room ||
            !classify_block_portable(q, block, values))
            break;
        std::uint32_t record4 = pack_record(record);
        const unsigned taken = take_block_lines(q, block, values, o, record4, write_portable);
        unpack_record(record4, record);
        q += taken;
        if (taken == 0) break;
    }
    p = q;
    out = o;
}

}  // namespace yuvconv
