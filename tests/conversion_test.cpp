#include <gtest/gtest.h>
#include "colour_conversion.h"
TEST(x, y) { EXPECT_EQ(y_conv(255, 0, 0), 81); }
