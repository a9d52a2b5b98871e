#include "colour_list.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace yuvconv {

// The C library reads a field as: an optional sign, an optional "0x" (taken
// only after a leading 0, and consumed even when no digit follows, which
// leaves the number 0), then hex digits, converted as strtoul does: too many
// digits give all ones, a minus sign negates modulo 2^64, and the low 32 bits
// are stored.
void field_scanner::store(entry_record& record) {
    const std::uint64_t value = overflow_ ? ~std::uint64_t{0}
                                          : negative_ ? std::uint64_t{0} - value_ : value_;
    record.slots[field_] = static_cast<std::uint32_t>(value);
    ++field_;
}

const char* field_scanner::scan(const char* p, const char* end, entry_record& record) {
    while (p != end) {
        switch (state_) {
        case state::space: {
            while (p != end && is_separator(*p)) ++p;
            if (p == end || *p == '\n') return p;
            const char c = *p;
            negative_ = false;
            overflow_ = false;
            value_ = 0;
            if (c == '+' || c == '-') {
                negative_ = c == '-';
                state_ = state::sign;
                ++p;
            } else if (c == '0') {
                state_ = state::zero;
                ++p;
            } else if (hex_value(c) != not_hex) {
                state_ = state::digits;
            } else {
                state_ = state::rest;  // not a number (a NUL ends the scan too)
            }
            break;
        }
        case state::sign:
            if (*p == '0') {
                state_ = state::zero;
                ++p;
            } else if (hex_value(*p) != not_hex) {
                state_ = state::digits;
            } else {
                if (*p == '\n') return p;
                state_ = state::rest;  // a sign alone does not convert
            }
            break;
        case state::zero:
            if ((*p | 0x20) == 'x') ++p;
            state_ = state::digits;
            break;
        case state::digits: {
            std::uint64_t value = value_;
            bool overflow = overflow_;
            std::uint8_t d;
            while (p != end && (d = hex_value(*p)) != not_hex) {
                overflow |= (value >> 60) != 0;
                value = value << 4 | d;
                ++p;
            }
            value_ = value;
            overflow_ = overflow;
            if (p == end) return p;
            store(record);
            state_ = field_ == slot_count ? state::rest : state::space;
            break;
        }
        case state::rest: {
            const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            return nl ? static_cast<const char*>(nl) : end;
        }
        }
    }
    return p;
}

void field_scanner::end_line(entry_record& record) {
    if (state_ == state::zero || state_ == state::digits) store(record);
    state_ = state::space;
    field_ = 0;
}

const char* field_scanner::scan_whole_line(const char* p, const char* end,
                                           entry_record& record) const {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!nl) {
        // The line goes on past end: the fields that a scan would have stored
        // by then, and no more.
        field_scanner().scan(p, end, record);
        return nullptr;
    }
    return scan_line(p, static_cast<const char*>(nl), record);
}

[[gnu::noinline]] const char* line_states::scan_line_apart(const char* line, const char* last_newline, std::uint32_t& record4) {
    entry_record record;
    unpack_record(record4, record);
    const char* const nl = field_scanner::scan_line(line, last_newline, record);
    record4 = pack_record(record);
    return nl;
}

namespace {

std::atomic<line_states::low_byte_table> made_low_bytes{nullptr};

// Out of line, so that the making leaves the readings' code as it is.
[[gnu::noinline]] line_states::low_byte_table make_low_bytes() {
    auto* table = static_cast<std::uint8_t*>(std::calloc(65536, 1));
    if (table == nullptr) return nullptr;
    const auto digit = [](unsigned c) {
        const std::uint8_t v = hex_value(static_cast<char>(c));
        return v == not_hex ? 0u : unsigned{v};
    };
    for (unsigned last = 0; last < 256; ++last) {
        if (hex_value(static_cast<char>(last)) == not_hex) continue;
        for (unsigned before = 0; before < 256; ++before)
            table[before | last << 8] = static_cast<std::uint8_t>(digit(before) << 4 | digit(last));
    }
    line_states::low_byte_table kept = nullptr;
    if (made_low_bytes.compare_exchange_strong(kept, table, std::memory_order_acq_rel)) return table;
    std::free(table);
    return kept;
}

// read_lines, built with the count of spelling changes and without it. The
// readings are out of line, so that the exact path and the portable path that
// calls them run the same code, laid out once.
template <bool counted>
std::size_t read_lines_by_states(const char*& p, const char* last_newline, char*& out, entry_record& record,
                                 std::size_t most, line_states::spelling_changes* changes) {
    using namespace line_states;
    const low_byte_table low_bytes = low_bytes_of_last_two();
    if (low_bytes == nullptr) return scan_lines(p, last_newline, out, record, most);
    const char* q = p;
    char* o = out;
    std::size_t n = 0;
    std::uint32_t record4 = pack_record(record);
    alignas(64) const char* at[most_marks * 8];
    const auto mark = [&](std::size_t j) -> const char*& { return at[8 * j]; };
    // Until lines of this call set them, marks of the first four fields
    // whose bytes can be read.
    for (unsigned j = 0; j < 2 * slot_count; ++j) mark(j) = q + 1;
    while (n != most && q <= last_newline && *q != '/') {
        const char* const line = q;
        const char* const last = std::min(last_newline, line + (most_marks - 3));
        std::uint64_t s = before_field;
        std::size_t marks = 0;
        // Two bytes a turn, the bound tested once for both.
        const auto step = [&]() {
            const unsigned char c = static_cast<unsigned char>(*q);
            s = steps[c] >> (s & 63);
            *reinterpret_cast<const char**>(reinterpret_cast<char*>(at) + marks) = q;
            marks += s & mark_bit;
            return c == '\n';
        };
        for (;;) {
            if (step()) break;
            ++q;
            if (step() || q >= last) break;
            ++q;
        }
        // Whether the first four fields fit this reading: each difference is
        // negative where a field is too long for it, and the first where the
        // line is. A line of fewer fields leaves marks of earlier lines after
        // its own, whose bytes lie in the input: they are read, not used.
        std::ptrdiff_t fits = static_cast<std::ptrdiff_t>(*q == '\n') - 1;
        for (unsigned f = 0; f < slot_count; ++f) fits |= (mark(2 * f) + longest_field) - mark(2 * f + 1);
        if (fits < 0) [[unlikely]] {
            q = scan_line_apart(line, last_newline, record4);
        } else {
            std::uint32_t fields = 0;
            for (unsigned f = 0; f < slot_count; ++f) {
                const unsigned char* const start = reinterpret_cast<const unsigned char*>(mark(2 * f));
                const std::uint32_t value = low_bytes[little_endian_pair(mark(2 * f + 1) - 2)];
                const std::uint32_t minus = minus_mask[start[-1]];
                fields |= (((value ^ minus) - minus) & 0xff) << (8 * f);
            }
            record4 = with_fields(record4, fields, marks / mark_bit / 2);
            if constexpr (counted) {
                line_marks m;
                for (unsigned j = 0; j < 2 * slot_count; ++j) m.at[j] = mark(j);
                changes->add(m, line, marks / mark_bit, q);
            }
        }
        write_output_line(output_for(static_cast<std::uint8_t>(record4), static_cast<std::uint8_t>(record4 >> 8),
                                     static_cast<std::uint8_t>(record4 >> 16), static_cast<std::uint8_t>(record4 >> 24)),
                          o);
        o += output_line_size;
        ++n;
        ++q;
    }
    unpack_record(record4, record);
    p = q;
    out = o;
    return n;
}

}  // namespace

line_states::low_byte_table line_states::low_bytes_of_last_two() {
    const low_byte_table made = made_low_bytes.load(std::memory_order_acquire);
    return made != nullptr ? made : make_low_bytes();
}

std::size_t line_states::read_lines(const char*& p, const char* last_newline, char*& out, entry_record& record,
                                    std::size_t most, spelling_changes* changes) {
    return changes ? read_lines_by_states<true>(p, last_newline, out, record, most, changes)
                   : read_lines_by_states<false>(p, last_newline, out, record, most, nullptr);
}

std::size_t scan_lines(const char*& p, const char* last_newline, char*& out, entry_record& record, std::size_t most) {
    const char* q = p;
    char* o = out;
    std::size_t n = 0;
    while (n != most && q <= last_newline && *q != '/') {
        q = field_scanner::scan_line(q, last_newline, record) + 1;
        write_output_line(output_for(record), o);
        o += output_line_size;
        ++n;
    }
    p = q;
    out = o;
    return n;
}

void scan_fields(const char* line, std::size_t length, entry_record& record) {
    field_scanner scanner;
    scanner.scan(line, line + length, record);  // stops at a newline: the line ends there
    scanner.end_line(record);
}

}  // namespace yuvconv
