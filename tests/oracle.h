// What the C library's own scanning makes of a line or a list: the reference
// that the converter must match byte for byte. Tests only.
#ifndef YUVCONV_TESTS_ORACLE_H
#define YUVCONV_TESTS_ORACLE_H

#include <algorithm>
#include <cstdio>
#include <string>

#include "colour_conversion.h"
#include "colour_list.h"

namespace yuvconv::testing_support {

// The fields of one data line (without its newline) as sscanf reads them
// once underscores are blanks. The scan ends at a NUL, as a C string does.
inline void sscanf_fields(std::string line, entry_record& record) {
    std::replace(line.begin(), line.end(), '_', ' ');
    unsigned f = record.slots[0], r = record.slots[1], g = record.slots[2], b = record.slots[3];
    (void)std::sscanf(line.c_str(), "%x %x %x %x", &f, &r, &g, &b);
    record.slots[0] = f, record.slots[1] = r, record.slots[2] = g, record.slots[3] = b;
}

// A whole list converted line by line with sscanf and snprintf: whole lines,
// comment lines copied, one output line per data line.
inline std::string reference_list(const std::string& input) {
    entry_record record;
    std::string out;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t nl = input.find('\n', start);
        const bool has_newline = nl != std::string::npos;
        if (!has_newline) nl = input.size();
        const std::string line = input.substr(start, nl - start);
        if (!line.empty() && line[0] == '/') {
            out += line;
            if (has_newline) out += '\n';
        } else {
            sscanf_fields(line, record);
            unsigned flag = record.slots[0] & 0xff, r = record.slots[1] & 0xff,
                     g = record.slots[2] & 0xff, b = record.slots[3] & 0xff;
            unsigned y = r, u = g, v = b;
            if (flag) {
                const auto r8 = static_cast<std::uint8_t>(r), g8 = static_cast<std::uint8_t>(g),
                           b8 = static_cast<std::uint8_t>(b);
                y = y_conv(r8, g8, b8), u = u_conv(r8, g8, b8), v = v_conv(r8, g8, b8);
            }
            char text[16];
            std::snprintf(text, sizeof text, "%02x_%02x_%02x\n", y, u, v);
            out += text;
        }
        start = nl + 1;
    }
    return out;
}

}  // namespace yuvconv::testing_support

#endif
