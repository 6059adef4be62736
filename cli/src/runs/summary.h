// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "runs/point_limit.h"
#include "velnor/benchmark_result.h"
#include "velnor/runner/quantile_sketch.h"
#include "velnor/runner/statistics.h"

namespace velnor::cli {

// Runs of one point whose median absolute deviation exceeds this share of their median spread
// widely. On this project's shared Zen 3 machine, runs pinned to a quiet core stayed within 1 to
// 3.5 %, and runs beside other work spread 5 to 20 %.
inline constexpr double kWideSpread = 0.05;

// Returns whether the Mflop/s of a point's runs spread widely.
bool spreads_widely(const Spread& mflops);

// From a rate of this many Mflop/s on, the summaries give Gflop/s too: figures of six digits
// before the point are hard to read at a glance.
inline constexpr double kGflopsShownFrom = 100'000.0;

// Returns the percentage that part is of whole, for a reader of spreads.
double percent_of(double part, double whole);

// The statistics of one point's timed runs, computed once for every report and warning.
struct PointSummary {
  std::size_t runs = 0;
  Spread mflops;
  Spread time;
  Spread norm_res;
  std::optional<PointLimit> limit;  // measured around the runs, with --limit
};

// The figures of one point's timed runs that its summary needs, summarised as the runs come, so
// that a point of a million runs takes no more memory than one of a thousand: exact up to
// QuantileSketch::kExactValues runs, and past that within its relative accuracy.
class RunFigures {
 public:
  void add(const BenchmarkResult& result);

  std::size_t count() const { return static_cast<std::size_t>(mflops_.count()); }
  // Returns the summary of at least one run.
  PointSummary summary(const std::optional<PointLimit>& limit) const;
  // Returns the bytes its summaries hold, the same from the first run on.
  std::size_t bytes_held() const;

 private:
  QuantileSketch mflops_;
  QuantileSketch time_;
  QuantileSketch norm_res_;
};

}  // namespace velnor::cli
