#include <gtest/gtest.h>

#include <climits>

#include "Faults.h"

// Each case is run on its own and must end in the sanitizer's report.
TEST(SanitizerCheck, OutOfBoundsRead) {
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_NE(sancheck::readPastEnd(bytes, sizeof bytes), -1);
}

TEST(SanitizerCheck, SignedOverflow) { EXPECT_NE(sancheck::addOne(INT32_MAX), 0); }
