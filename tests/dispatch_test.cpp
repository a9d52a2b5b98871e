// The path the converter takes by default: the fastest that this processor
// runs, and on every processor but x86 the portable path, which the tests
// and the program must then exercise there.
#include <gtest/gtest.h>

#include "list_converter.h"

namespace yuvconv {
namespace {

TEST(Dispatch, TheBestPathIsTheFastestThisProcessorRuns) {
    fast_path fastest = fast_path::exact;
    for (const fast_path_entry* e : fast_path_table)
        if (e->supported()) fastest = e->path;  // the table lists the fastest last
    EXPECT_EQ(best_fast_path(), fastest);
    EXPECT_TRUE(fast_path_supported(fast_path::portable));
    EXPECT_NE(fast_run_for(fast_path::portable), nullptr);
#ifndef YUVCONV_HAVE_X86
    EXPECT_EQ(best_fast_path(), fast_path::portable);
    EXPECT_FALSE(fast_path_supported(fast_path::ssse3));
    EXPECT_FALSE(fast_path_supported(fast_path::avx2));
#endif
}

}  // namespace
}  // namespace yuvconv
