// The classes of the bytes of a colour list, as the C library's scanning of
// "%x" sees them in the C locale: hex digits, the white space and underscores
// that separate fields, signs and the newline. Every reader of lines, exact
// or fast, takes its classes from here.
#ifndef YUVCONV_BYTE_CLASSES_H
#define YUVCONV_BYTE_CLASSES_H

#include <array>
#include <cstdint>

namespace yuvconv {

// Only 0-9, a-f and A-F are hex digits.
inline constexpr std::uint8_t not_hex = 0xff;
inline constexpr std::array<std::uint8_t, 256> hex_values = [] {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = not_hex;
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}();

// A byte's value as a hex digit, or not_hex.
constexpr std::uint8_t hex_value(char c) { return hex_values[static_cast<unsigned char>(c)]; }

// Bytes that separate fields: the C locale's white space, and the underscore,
// which the format counts as a blank. The newline is white space too, but it
// ends the line, so it is not among them.
inline constexpr std::array<bool, 256> separators = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '\v', '\f', '\r', '_'}) table[c] = true;
    return table;
}();

constexpr bool is_separator(char c) { return separators[static_cast<unsigned char>(c)]; }

// One look-up that tells every kind apart: a hex digit's value, blank_class
// for a separator, plus_class and minus_class for the signs, newline_class,
// and not_hex for the rest (the NUL among them).
inline constexpr std::uint8_t blank_class = 0x10;
inline constexpr std::uint8_t plus_class = 0x20;
inline constexpr std::uint8_t minus_class = 0x21;
inline constexpr std::uint8_t newline_class = 0x30;
inline constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> table = hex_values;
    for (int c = 0; c < 256; ++c)
        if (separators[c]) table[c] = blank_class;
    table['+'] = plus_class;
    table['-'] = minus_class;
    table['\n'] = newline_class;
    return table;
}();

constexpr std::uint8_t byte_class(char c) { return byte_classes[static_cast<unsigned char>(c)]; }
constexpr bool is_digit_class(std::uint8_t c) { return c < blank_class; }
constexpr bool is_sign_class(std::uint8_t c) { return (c & 0xfe) == plus_class; }

}  // namespace yuvconv

#endif  // YUVCONV_BYTE_CLASSES_H
