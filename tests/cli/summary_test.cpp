// SPDX-License-Identifier: Apache-2.0
#include "runs/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "runs/spread_warning.h"
#include "velnor/kernel_set.h"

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
  // Quartiles between the closest ranks, interpolated; the deviation from the median.
  struct SpreadCase {
    std::vector<double> values;
    double q1, q3, mad;
  };
  const SpreadCase spread_cases[] = {
      {{5.0}, 5.0, 5.0, 0.0},
      {{1.0, 2.0, 3.0, 4.0, 5.0}, 2.0, 4.0, 1.0},
      {{4.0, 1.0, 3.0, 2.0}, 1.75, 3.25, 1.0},      // deviations 1.5, 0.5, 0.5, 1.5
      {{10.0, 10.0, 10.0, 40.0}, 10.0, 17.5, 0.0},  // one outlier moves neither q1 nor the mad
      {{1.0, 2.0, std::numeric_limits<double>::infinity()},
       1.5,
       std::numeric_limits<double>::infinity(),
       1.0},
  };
  for (const SpreadCase& c : spread_cases) {
    const Spread s = spread_of(c.values);
    EXPECT_EQ(s.q1, c.q1) << c.values.size();
    EXPECT_EQ(s.q3, c.q3) << c.values.size();
    EXPECT_EQ(s.mad, c.mad) << c.values.size();
  }
  const std::vector<double> with_nan = {nan, 1.0, 2.0};
  const Spread s = spread_of(with_nan);  // a NaN sorts last and must not break the sort
  EXPECT_EQ(s.min, 1.0);
  EXPECT_EQ(s.median, 2.0);
  EXPECT_TRUE(std::isnan(s.max));
}

}  // namespace
}  // namespace velnor::cli

namespace velnor::cli {
namespace {

RunRecord run_at(double mflops) {
  RunRecord run;
  run.result.mflops = mflops;
  return run;
}

// One line for the call when any point's runs spread beyond 5 % (median absolute deviation of
// the median); points of fewer than three runs say nothing.
TEST(SpreadWatch, WarnsOnceWhenAPointsRunsSpreadWidely) {
  const std::vector<PointKey> one = {{200, Solver::classic, &active_kernel_set(), 1, std::nullopt}};
  const struct {
    std::vector<double> mflops;
    const char* warning;  // null: none
  } single_cases[] = {
      {{100.0, 104.0, 96.0, 100.0, 105.0}, nullptr},  // 4 %
      {{100.0, 106.0, 94.0, 100.0, 90.0},
       "warning: the runs' Mflop/s spread widely (median "
       "absolute deviation 6.0% of the median; above 5%): more "
       "warm-up runs (--warmup) or a quieter machine may "
       "steady them"},
      {{100.0, 50.0}, nullptr},
  };
  for (const auto& c : single_cases) {
    SpreadWatch watch(one);
    for (const double mflops : c.mflops) watch.note(0, run_at(mflops));
    const std::optional<std::string> warning = watch.warning();
    EXPECT_EQ(warning.has_value(), c.warning != nullptr) << c.mflops.size();
    if (warning && c.warning) {
      EXPECT_EQ(*warning, c.warning);
    }
  }
  const KernelSet* kernels = &active_kernel_set();
  const std::vector<PointKey> three = {{100, Solver::classic, kernels, 1, std::nullopt},
                                       {100, Solver::blocked, kernels, 2, std::nullopt},
                                       {300, Solver::blocked, kernels, 2, std::nullopt}};
  SpreadWatch watch(three);
  for (const double mflops : {100.0, 110.0, 90.0}) watch.note(0, run_at(mflops));
  for (const double mflops : {100.0, 101.0, 99.0}) watch.note(1, run_at(mflops));
  for (const double mflops : {100.0, 130.0, 70.0}) watch.note(2, run_at(mflops));
  EXPECT_EQ(watch.warning(),
            "warning: at 2 of 3 points the runs' Mflop/s spread widely (median absolute deviation "
            "up to 30.0% of the median, at order 300 blocked; above 5%): more warm-up runs "
            "(--warmup) or a quieter machine may steady them");
}

}  // namespace
}  // namespace velnor::cli
