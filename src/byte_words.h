// Eight bytes to a 64-bit word (SWAR): byte classes and digit values without
// a branch per byte, for the exact scanner and the portable fast path alike.
// Words are loaded little-endian on every machine: byte i of the text is byte
// i of the word.
#ifndef YUVCONV_BYTE_WORDS_H
#define YUVCONV_BYTE_WORDS_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace yuvconv::byte_words {

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t high_bits = 0x8080808080808080;

constexpr std::uint64_t broadcast(unsigned char c) { return ones * c; }

inline std::uint64_t load_le64(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

inline void store_le64(std::uint8_t* p, std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
}

// Bit 7 of each byte set where the byte equals c. Exact: no carries between
// bytes, since the sum never exceeds 0xfe in a byte.
constexpr std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ broadcast(c);
    return ~(((x & ~high_bits) + ~high_bits) | x) & high_bits;
}

// Bit 7 of each byte set where the 7-bit byte lies in [lo, hi]; the caller
// masks out bytes that have bit 7 set.
constexpr std::uint64_t bytes_in_range(std::uint64_t w7, unsigned char lo, unsigned char hi) {
    const std::uint64_t at_least_lo = w7 + broadcast(static_cast<unsigned char>(0x80 - lo));
    const std::uint64_t above_hi = w7 + broadcast(static_cast<unsigned char>(0x7f - hi));
    return at_least_lo & ~above_hi & high_bits;
}

// Gathers bit 7 of each byte into the low 8 bits.
constexpr unsigned gather_high_bits(std::uint64_t m) {
    return static_cast<unsigned>(((m >> 7) * 0x0102040810204080) >> 56);
}

// Bit 7 of each byte set where the byte is a hex digit / a separator.
struct word_classes {
    std::uint64_t hex, separator;
    std::uint64_t nibbles;  // each hex digit's value in the low bits of its byte
};

constexpr word_classes classes_of(std::uint64_t w) {
    const std::uint64_t ascii = ~w & high_bits;
    const std::uint64_t w7 = w & ~high_bits;
    const std::uint64_t digit = bytes_in_range(w7, '0', '9') & ascii;
    const std::uint64_t letter = bytes_in_range(w7 | broadcast(0x20), 'a', 'f') & ascii;
    // White space (tab to carriage return, the newline aside, and the blank)
    // and the underscore.
    const std::uint64_t separator =
        ((bytes_in_range(w7, '\t', '\r') & ascii & ~bytes_equal(w, '\n')) | bytes_equal(w, ' ') |
         bytes_equal(w, '_'));
    // '0'..'9' carry their value in the low nibble, letters their value - 9.
    const std::uint64_t nibbles = (w & broadcast(0x0f)) + (letter >> 7) * 9;
    return {digit | letter, separator, nibbles};
}

// The same, one bit a byte.
struct classified_word {
    unsigned hex, separator;
    std::uint64_t nibbles;
};

constexpr classified_word classify(std::uint64_t w) {
    const word_classes c = classes_of(w);
    return {gather_high_bits(c.hex), gather_high_bits(c.separator), c.nibbles};
}

// How many bytes at the start of the word have bit 7 set in the mask.
constexpr unsigned leading_bytes(std::uint64_t mask) {
    return static_cast<unsigned>(std::countr_zero(~mask & high_bits)) / 8;
}
static_assert(leading_bytes(0) == 0 && leading_bytes(0x8080) == 2 && leading_bytes(high_bits) == 8);

// The value of the first n hex digits of a word of nibbles (the first byte
// the most significant), n up to 8.
constexpr std::uint32_t hex_run_value(std::uint64_t nibbles, unsigned n) {
    if (n == 0) return 0;
    // The digits to the top bytes, the first of them the most significant.
    std::uint64_t v = __builtin_bswap64(nibbles << (8 * (8 - n)));
    v = (v | v >> 4) & 0x00ff00ff00ff00ff;
    v = (v | v >> 8) & 0x0000ffff0000ffff;
    v = (v | v >> 16) & 0xffffffff;
    return static_cast<std::uint32_t>(v);
}


}  // namespace yuvconv::byte_words

#endif  // YUVCONV_BYTE_WORDS_H
