// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "report/reporter.h"
#include "runs/point_limit.h"
#include "runs/summary.h"

namespace velnor::cli {

// Turns a call's timed runs into the parts of its report: each timed run as it ends, and each
// point's statistics once its last timed run is done, computed here once for every reporter.
class RunParts {
 public:
  // The reporter, begun already, outlives the parts' use of it.
  RunParts(std::size_t points, RunnerReporter& reporter) : reporter_(reporter), figures_(points) {}

  // Gives a timed run of the point, as it ends.
  void timed_run(std::size_t point, const RunRecord& run) {
    figures_[point].add(run.result);
    reporter_.add(TimedRun{point, run});
  }

  // Gives the statistics of the point, after its last timed run, with the limit measured around
  // its runs, if any.
  void point_done(std::size_t point, const std::optional<PointLimit>& limit) {
    const PointSummary summary = figures_[point].summary(limit);
    figures_[point] = RunFigures();
    reporter_.add(PointDone{point, summary});
  }

 private:
  RunnerReporter& reporter_;
  std::vector<RunFigures> figures_;  // of each point whose runs are under way
};

}  // namespace velnor::cli
