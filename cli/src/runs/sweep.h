// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "options/options.h"
#include "runs/point_key.h"
#include "runs/run_record.h"
#include "runs/sweep_schedule.h"
#include "terminal/progress_line.h"
#include "velnor/kernel_set.h"

namespace velnor::cli {

// What one call runs: at each point its warm-up runs and then its timed ones, the points in turn
// or interleaved (see SweepSchedule).
struct SweepPlan {
  std::vector<PointKey> points;
  std::int32_t runs = 1;
  std::int32_t warmup = 0;
  RunOrder order;
};

// Returns the plan of the options: each order in turn, each solver at each order, on the given
// kernel set, the blocked solver on the options' threads and the classic one on one. A sweep is
// interleaved unless the options say otherwise, from their seed or, without one, a seed drawn
// now; a single point runs as it always did.
SweepPlan plan_sweep(const Options& options, const KernelSet& kernels);

// One run of the benchmark from a fresh record.
using RunOnce = std::function<RunRecord(const PointKey& point)>;

// Receives a timed run of plan.points[point].
using TimedRunSink = std::function<void(std::size_t point, const RunRecord& run)>;

// Called just before the first timed run of plan.points[point] (after false) and just after its
// last (after true).
using TimedRunsEdge = std::function<void(std::size_t point, bool after)>;

// Runs the plan in the order of its SweepSchedule, giving only the timed runs to the sink, each
// numbered with its place among them; tells progress, when given, before every run and at the
// end, and edge, when given, around each point's timed runs. Exceptions of run_once, the sink
// and edge pass through.
void run_sweep(const SweepPlan& plan, const RunOnce& run_once, const TimedRunSink& sink,
               ProgressLine* progress, const TimedRunsEdge& edge = {});

}  // namespace velnor::cli
