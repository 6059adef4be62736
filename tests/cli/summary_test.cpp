// SPDX-License-Identifier: Apache-2.0
#include "summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velnor::cli {
namespace {

TEST(SpreadOf, GivesMinMedianMax) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> values;
    double min, median, max;
  };
  const Case cases[] = {
      {{5.0}, 5.0, 5.0, 5.0},
      {{3.0, 1.0, 2.0}, 1.0, 2.0, 3.0},
      {{4.0, 1.0, 3.0, 2.0}, 1.0, 2.5, 4.0},  // even count: mean of the middle two
      {{2.0, std::numeric_limits<double>::infinity(), 1.0},
       1.0,
       2.0,
       std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    const Spread s = spread_of(c.values);
    EXPECT_EQ(s.min, c.min);
    EXPECT_EQ(s.median, c.median);
    EXPECT_EQ(s.max, c.max);
  }
  const std::vector<double> with_nan = {nan, 1.0, 2.0};
  const Spread s = spread_of(with_nan);  // a NaN sorts last and must not break the sort
  EXPECT_EQ(s.min, 1.0);
  EXPECT_EQ(s.median, 2.0);
  EXPECT_TRUE(std::isnan(s.max));
}

}  // namespace
}  // namespace velnor::cli
