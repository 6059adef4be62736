// SPDX-License-Identifier: Apache-2.0
#include "velnor/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bits.h"

namespace velnor {
namespace {

TEST(RoundFigure, RoundsHalfUpOnTheDoubleProduct) {
  const struct {
    double value, scale, expected;
  } cases[] = {
      {1.005, 100.0, 1.0},  // 1.005 * 100 is 100.49999999999999
      {1.235, 100.0, 1.24},
      {3.4503158858531684, 100.0, 3.45},
      {1.4285026721636562, 100.0, 1.43},
      {0.4368792546350025, 100.0, 0.44},
      {0.0, 100.0, 0.0},
      {2.7066666666666666, 1000.0, 2.707},
      {5.413333333333333, 1000.0, 5.413},
      {10.826666666666666, 1000.0, 10.827},
      {-1.5, 100.0, -1.49},               // truncation toward zero of -149.5
      {21474836.47, 100.0, 21474836.47},  // the largest figure with a 32-bit scaled value
  };
  for (const auto& c : cases) {
    EXPECT_SAME_BITS(round_figure(c.value, c.scale), c.expected) << c.value << " at " << c.scale;
  }
}

// These have no 32-bit scaled value; a raw conversion would give -2147483648 on x86.
TEST(RoundFigure, PassesValuesWithoutA32BitImageThroughUnrounded) {
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[] = {inf, -inf, 21474836.48, 3.0e9, -21474836.5, -1.0e300};
  for (double value : cases) EXPECT_SAME_BITS(round_figure(value, 100.0), value) << value;
  EXPECT_TRUE(std::isnan(round_figure(std::numeric_limits<double>::quiet_NaN(), 100.0)));
}

}  // namespace
}  // namespace velnor
