// SPDX-License-Identifier: Apache-2.0
#include "runs/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "report/warnings.h"
#include "velnor/kernel_set.h"

namespace velnor::cli {
namespace {

// --runs 1000000 at a point: its figures hold the same memory from the first run to the last.
TEST(RunFigures, HoldTheSameAfterAMillionRunsAsAfterTheFirst) {
  std::mt19937_64 random(1'000'000);
  std::uniform_real_distribution<double> share(0.0, 1.0);
  RunFigures figures;
  std::size_t held_first = 0;
  constexpr int kRuns = 1'000'000;
  for (int k = 0; k < kRuns; ++k) {
    const double s = share(random);
    const double mflops = 9'000.0 + 2'000.0 * s;
    figures.add({.mflops = mflops, .norm_res = 1.0 + 4.0 * s, .time = 5.4e6 / mflops});
    if (k == 0) held_first = figures.bytes_held();
  }
  EXPECT_EQ(figures.count(), static_cast<std::size_t>(kRuns));
  EXPECT_EQ(figures.bytes_held(), held_first);
  // A block of buckets for each figure, not a million values.
  EXPECT_EQ(held_first, 3 * QuantileSketch::kMaxBuckets * sizeof(std::uint64_t));
  const PointSummary summary = figures.summary(std::nullopt);
  EXPECT_GE(summary.mflops.min, 9'000.0);
  EXPECT_LE(summary.mflops.max, 11'000.0);
  EXPECT_NEAR(summary.mflops.median, 10'000.0, 10.0);
}

// Checks the statistics over repeated runs and the warning built on them. The first test gives
// spread_of small samples whose figures can be worked out by hand, including infinities and a NaN.
// The second feeds rates run by run into a SpreadWatch under the index of their point, then reads
// the one warning that covers all points. Exact comparison works because the expected values are
// exact in binary.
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
  // Quartiles sit at rank q * (n - 1) of the sorted values. For 1, 2, 3, 4 the first is at rank
  // 0.75, giving 1.75, and the third at 2.25, giving 3.25. For 10, 10, 10, 40 the third is 10 +
  // 0.25 * 30 = 17.5.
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
  // Comparing with NaN by < is false both ways, which breaks the ordering std::sort requires, so
  // it needs a place of its own.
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

// Returns what the spread warning says of the points' runs, given their statistics in the order
// of `arrival`, as an interleaved sweep finishes its points.
std::string spread_warning(const std::vector<PointKey>& points,
                           const std::vector<std::vector<double>>& mflops,
                           const std::vector<std::size_t>& arrival) {
  std::ostringstream err;
  const std::unique_ptr<RunnerReporter> warning = make_spread_warning(err);
  warning->begin({.run = {}, .points = points});
  for (const std::size_t p : arrival) {
    RunFigures figures;
    for (const double rate : mflops[p]) figures.add(run_at(rate).result);
    const PointSummary summary = figures.summary(std::nullopt);
    warning->add(PointDone{p, summary});
  }
  warning->end();
  return err.str();
}

// One line for the call when any point's runs spread beyond 5 % (median absolute deviation of
// the median); points of fewer than three runs say nothing.
TEST(SpreadWarning, WarnsOnceWhenAPointsRunsSpreadWidely) {
  const std::vector<PointKey> one = {{200, Solver::classic, &active_kernel_set(), 1, std::nullopt}};
  const struct {
    std::vector<double> mflops;
    const char* warning;  // empty: none
  } single_cases[] = {
      {{100.0, 104.0, 96.0, 100.0, 105.0}, ""},  // 4 %
      {{100.0, 106.0, 94.0, 100.0, 90.0},
       "velnor-bench: warning: the runs' Mflop/s spread widely (median "
       "absolute deviation 6.0% of the median; above 5%): more "
       "warm-up runs (--warmup) or a quieter machine may "
       "steady them\n"},
      {{100.0, 50.0}, ""},
  };
  for (const auto& c : single_cases) {
    EXPECT_EQ(spread_warning(one, {c.mflops}, {0}), c.warning) << c.mflops.size();
  }
  const KernelSet* kernels = &active_kernel_set();
  const std::vector<PointKey> three = {{100, Solver::classic, kernels, 1, std::nullopt},
                                       {100, Solver::blocked, kernels, 2, std::nullopt},
                                       {300, Solver::blocked, kernels, 2, std::nullopt}};
  EXPECT_EQ(
      spread_warning(three, {{100.0, 110.0, 90.0}, {100.0, 101.0, 99.0}, {100.0, 130.0, 70.0}},
                     {0, 1, 2}),
      "velnor-bench: warning: at 2 of 3 points the runs' Mflop/s spread widely (median "
      "absolute deviation up to 30.0% of the median, at order 300 blocked; above 5%): more "
      "warm-up runs (--warmup) or a quieter machine may steady them\n");
  // Of two points as wide, the first in the plan is named, whichever finished first.
  EXPECT_EQ(
      spread_warning(three, {{100.0, 130.0, 70.0}, {100.0, 101.0, 99.0}, {100.0, 130.0, 70.0}},
                     {2, 1, 0}),
      "velnor-bench: warning: at 2 of 3 points the runs' Mflop/s spread widely (median "
      "absolute deviation up to 30.0% of the median, at order 100 classic; above 5%): more "
      "warm-up runs (--warmup) or a quieter machine may steady them\n");
}

}  // namespace
}  // namespace velnor::cli
