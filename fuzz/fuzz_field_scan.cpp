// The field scan against the C library's sscanf, on arbitrary bytes: the text
// up to the first newline is one line's text, read a piece at a time, in one
// go as a whole line, and in one go with more lines after it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    return 0;
}
