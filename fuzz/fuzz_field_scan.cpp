// The field scan against the C library's sscanf, on arbitrary bytes: the text
// up to the first newline is one line's text, read a piece at a time, in one
// go as a whole line, and in one go with more lines after it; and by the
// state machine of lines whose spelling changes, after a line, at the end of
// a block of its own size and with more lines after it (that reading keeps
// the low byte of each field).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "colour_list.h"
#include "oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, line.find('\n'));
    // Every reading starts from the same record, which a line that supplies
    // fewer than four fields leaves partly as it was.
    const yuvconv::entry_record start{{0x12345678, 0x9abcdef0, 0x0fedcba9, 0x87654321}};
    yuvconv::entry_record ours = start, theirs = start, whole = start, before_more = start;
    yuvconv::scan_fields(line.data(), line.size(), ours);
    yuvconv::testing_support::sscanf_fields(line, theirs);
    if (std::memcmp(ours.slots, theirs.slots, sizeof ours.slots) != 0) std::abort();
    // Read in one go as a whole line, and cut short of its newline.
    const yuvconv::field_scanner scanner;
    yuvconv::entry_record cut = whole, by_scan = whole;
    if (scanner.scan_whole_line(line.data(), line.data() + line.size(), cut) != nullptr) std::abort();
    yuvconv::field_scanner().scan(line.data(), line.data() + line.size(), by_scan);
    if (std::memcmp(cut.slots, by_scan.slots, sizeof cut.slots) != 0) std::abort();
    line += '\n';
    if (scanner.scan_whole_line(line.data(), line.data() + line.size(), whole) !=
        line.data() + line.size() - 1)
        std::abort();
    if (std::memcmp(whole.slots, theirs.slots, sizeof whole.slots) != 0) std::abort();
    // Read with more lines after it, whose digits and separators a reading
    // past the line's newline would take for fields.
    const std::string more = line + "12 34_56\t0x78 9_a bc\n";
    if (yuvconv::field_scanner::scan_line(more.data(), more.data() + more.size() - 1, before_more) !=
        more.data() + line.size() - 1)
        std::abort();
    if (std::memcmp(before_more.slots, theirs.slots, sizeof before_more.slots) != 0) std::abort();
    if (line[0] == '/') return 0;  // a comment line, which the line readings leave to the converter
    for (const std::string& lines : {"\n" + line, "\n" + more}) {
        const std::unique_ptr<char[]> block(new char[lines.size()]);
        std::memcpy(block.get(), lines.data(), lines.size());
        yuvconv::entry_record by_states = start;
        const char* p = block.get() + 1;
        char out[yuvconv::output_line_size];
        char* o = out;
        if (yuvconv::line_states::read_lines(p, block.get() + lines.size() - 1, o, by_states, 1, nullptr) != 1 ||
            p != block.get() + 1 + line.size())
            std::abort();
        for (std::size_t i = 0; i < yuvconv::slot_count; ++i)
            if (by_states.slots[i] != (theirs.slots[i] & 0xff)) std::abort();
    }
    return 0;
}
