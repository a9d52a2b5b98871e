// The entry record that data lines fill and the output line that answers
// each: one record lives for the whole run and is never reset, and every
// data line is answered by "yy_uu_vv\n", converted when the flag's low byte
// is set and passed through when it is clear.
#ifndef YUVCONV_ENTRY_RECORD_H
#define YUVCONV_ENTRY_RECORD_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "colour_conversion.h"

namespace yuvconv {

enum field_slot : std::size_t { flag_slot, r_slot, g_slot, b_slot, slot_count };

// A data line that does not supply a field leaves its slot as the last line
// that did left it. Only the low 8 bits of each slot are used: the exact
// scanner stores the low 32 bits of a field, as the C library does; the fast
// paths store its low byte alone.
struct entry_record {
    std::uint32_t slots[slot_count] = {0, 0, 0, 0};
};

struct output_triple {
    std::uint8_t y, u, v;
};

// Whether a row's limits can ever take effect for components of 0 to 255.
// The sum is linear in R, G and B, so its extremes lie at corners of the RGB
// cube: eight points decide it.
constexpr bool limits_never_bind(const tap_row& row) {
    for (int corner = 0; corner < 8; ++corner) {
        const std::int32_t r = corner & 1 ? 255 : 0, g = corner & 2 ? 255 : 0, b = corner & 4 ? 255 : 0;
        const std::int32_t value = round_q9(row.on_r * r + row.on_g * g + row.on_b * b) + row.offset;
        if (value < row.low || value > row.high) return false;
    }
    return true;
}

// Y, U and V at once, in three multiplications: the three rows side by side
// in 21-bit lanes of one word. Each lane ends as taps . RGB + 256 + 512 x
// offset, whose bits from 9 up are the row's rounded, offset result; since
// the limits never take effect, that lies in 0 to 255, so the lane's total
// lies in [0, 2^17) and no lane borrows from or carries into the next,
// however negative the single products are on the way. Equal to y_conv,
// u_conv and v_conv for every triple (tested on all of them).
namespace packed_rows {
inline constexpr unsigned lane_bits = 21;
inline constexpr unsigned result_at = 9;  // the bit of a lane where its result begins
constexpr std::uint64_t lanes(std::int32_t y, std::int32_t u, std::int32_t v) {
    return static_cast<std::uint64_t>(std::int64_t{y}) +
           (static_cast<std::uint64_t>(std::int64_t{u}) << lane_bits) +
           (static_cast<std::uint64_t>(std::int64_t{v}) << (2 * lane_bits));
}
inline constexpr std::uint64_t on_r = lanes(y_taps.on_r, u_taps.on_r, v_taps.on_r);
inline constexpr std::uint64_t on_g = lanes(y_taps.on_g, u_taps.on_g, v_taps.on_g);
inline constexpr std::uint64_t on_b = lanes(y_taps.on_b, u_taps.on_b, v_taps.on_b);
inline constexpr std::uint64_t constant =
    lanes(256 + 512 * y_taps.offset, 256 + 512 * u_taps.offset, 256 + 512 * v_taps.offset);
static_assert(limits_never_bind(y_taps) && limits_never_bind(u_taps) && limits_never_bind(v_taps),
              "the limits can take effect: the packed rows and the vector paths must apply them");
}  // namespace packed_rows

// Taps that leave R, G and B as they are, in the lanes where the rows leave
// Y, U and V: a clear flag picks these, so that one set of multiplications
// serves both kinds of line, chosen without a branch (lists mix set and
// clear flags in no order that a branch could be predicted by).
struct row_taps {
    std::uint64_t on_r, on_g, on_b, constant;
};
inline constexpr row_taps taps_for_flag[2] = {
    {std::uint64_t{1} << packed_rows::result_at, std::uint64_t{1} << (packed_rows::lane_bits + packed_rows::result_at),
     std::uint64_t{1} << (2 * packed_rows::lane_bits + packed_rows::result_at), 0},
    {packed_rows::on_r, packed_rows::on_g, packed_rows::on_b, packed_rows::constant},
};

// Converted Y, U, V when the flag's low byte is set; R, G, B unchanged when not.
constexpr output_triple output_for(std::uint8_t flag, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    using packed_rows::lane_bits, packed_rows::result_at;
    const row_taps& taps = taps_for_flag[flag != 0];
    const std::uint64_t sums = r * taps.on_r + g * taps.on_g + b * taps.on_b + taps.constant;
    return {static_cast<std::uint8_t>(sums >> result_at), static_cast<std::uint8_t>(sums >> (lane_bits + result_at)),
            static_cast<std::uint8_t>(sums >> (2 * lane_bits + result_at))};
}
static_assert(output_for(1, 255, 0, 0).y == y_conv(255, 0, 0) && output_for(1, 0, 32, 20).u == u_conv(0, 32, 20) &&
              output_for(1, 1, 8, 0).v == v_conv(1, 8, 0));
static_assert(output_for(0, 255, 254, 253).y == 255 && output_for(0, 255, 254, 253).u == 254 &&
              output_for(0, 255, 254, 253).v == 253 && output_for(0, 0, 0, 0).v == 0);

constexpr output_triple output_for(const entry_record& record) {
    const auto low = [&](field_slot s) { return static_cast<std::uint8_t>(record.slots[s]); };
    return output_for(low(flag_slot), low(r_slot), low(g_slot), low(b_slot));
}

// The record's low bytes packed in a word (slot k in byte k), as the fast
// paths carry it from line to line, and back.
inline std::uint32_t pack_record(const entry_record& r) {
    return (r.slots[0] & 0xff) | (r.slots[1] & 0xff) << 8 | (r.slots[2] & 0xff) << 16 | (r.slots[3] & 0xff) << 24;
}
inline void unpack_record(std::uint32_t w, entry_record& r) {
    for (unsigned i = 0; i < slot_count; ++i) r.slots[i] = w >> (8 * i) & 0xff;
}

// The packed record after a data line of `count` fields whose first four,
// packed as the record is, are `fields`: those the line has replace the
// record's bytes; the rest stay.
inline std::uint32_t with_fields(std::uint32_t record4, std::uint32_t fields, unsigned count) {
    const std::uint32_t present = count >= 4 ? 0xffffffff : (std::uint32_t{1} << (8 * count)) - 1;
    return (fields & present) | (record4 & ~present);
}

// "yy_uu_vv\n": two lowercase hex digits per component.
inline constexpr std::size_t output_line_size = 9;

inline constexpr char output_digits[] = "0123456789abcdef";

// Each byte's two digits, the high one first in memory.
inline constexpr std::array<std::uint16_t, 256> output_digit_pairs = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v)
        table[v] = static_cast<std::uint16_t>(static_cast<unsigned char>(output_digits[v >> 4]) |
                                              static_cast<unsigned char>(output_digits[v & 15]) << 8);
    return table;
}();

inline void write_output_line(output_triple t, char* out) {
    // Assembled in a word and stored at once; the layout is that of a
    // little-endian word, so it is stored byte-reversed on big-endian machines.
    std::uint64_t line = std::uint64_t{output_digit_pairs[t.y]} | std::uint64_t{'_'} << 16 |
                         std::uint64_t{output_digit_pairs[t.u]} << 24 | std::uint64_t{'_'} << 40 |
                         std::uint64_t{output_digit_pairs[t.v]} << 48;
    if constexpr (std::endian::native == std::endian::big) line = __builtin_bswap64(line);
    std::memcpy(out, &line, sizeof line);
    out[8] = '\n';
}

// The output line of a packed record: the scalar row that every target's
// format kernel is tested against.
inline void write_record_line(std::uint32_t record4, char* out) {
    write_output_line(output_for(static_cast<std::uint8_t>(record4), static_cast<std::uint8_t>(record4 >> 8),
                                 static_cast<std::uint8_t>(record4 >> 16), static_cast<std::uint8_t>(record4 >> 24)),
                      out);
}

}  // namespace yuvconv

#endif  // YUVCONV_ENTRY_RECORD_H
