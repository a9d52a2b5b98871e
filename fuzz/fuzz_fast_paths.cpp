// Every fast path against the exact path. The input is read as lines, and
// lines that the fuzzer makes look common are made more common still: every
// line is also tried with its separators turned into underscores.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert_support.h"

namespace {

void check(const std::string& input) {
    using namespace yuvconv;
    const std::string exact = testing_support::convert_whole(input, fast_path::exact);
    for (const fast_path path : testing_support::available_paths()) {
        // Also the record each path leaves, through a line that reads no field.
        if (testing_support::convert_whole(input + "\n\n", path) !=
            testing_support::convert_whole(input + "\n\n", fast_path::exact))
            std::abort();
        if (testing_support::convert_whole(input, path) != exact) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    check(input);
    for (char& c : input)
        if (c == ' ' || c == '\t') c = '_';
    check(input);
    return 0;
}
