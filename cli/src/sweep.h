// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "progress_line.h"
#include "report.h"
#include "velnor/run.h"

namespace velnor::cli {

// What one call runs: at each order in turn, for each solver, the warm-up runs and then the
// timed ones.
struct SweepPlan {
  std::vector<std::int32_t> orders;
  std::vector<Solver> solvers;
  std::int32_t runs = 1;
  std::int32_t warmup = 0;
};

// The timed runs of one order and solver.
struct SweepPoint {
  std::int32_t order = 0;
  Solver solver = Solver::classic;
  std::vector<RunRecord> runs;
};

// One run of the benchmark from a fresh record.
using RunOnce = std::function<RunRecord(std::int32_t order, Solver solver)>;

// Runs the plan, order-major, keeping only the timed runs; tells progress, when given, after
// every run. Exceptions of run_once pass through.
std::vector<SweepPoint> run_sweep(const SweepPlan& plan, const RunOnce& run_once,
                                  ProgressLine* progress);

}  // namespace velnor::cli
