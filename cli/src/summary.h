// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "velnor/benchmark_result.h"

namespace velnor::cli {

struct Spread {
  double min = 0.0;
  double median = 0.0;  // the mean of the two middle values for an even count
  double max = 0.0;
};

// Returns the spread of at least one value; a NaN counts as larger than any number.
Spread spread_of(std::span<const double> values);

// The figures of one point's timed runs that its summary needs, gathered as the runs come, so
// that a summary keeps three numbers of a run rather than its record.
class RunFigures {
 public:
  void add(const BenchmarkResult& result);

  std::size_t count() const { return mflops_.size(); }
  // Each of at least one run.
  Spread mflops() const { return spread_of(mflops_); }
  Spread time() const { return spread_of(time_); }
  Spread norm_res() const { return spread_of(norm_res_); }

 private:
  std::vector<double> mflops_;
  std::vector<double> time_;
  std::vector<double> norm_res_;
};

}  // namespace velnor::cli
