// SPDX-License-Identifier: Apache-2.0
#pragma once

// The parts of the runner's reports. A call of runs gives each timed run as it ends and each
// point's statistics once its runs are done; a check or a stress gives each worker's record and
// then its verdict. Every format takes the same parts, in the same order, and writes the parts it
// shows.

#include <cstddef>
#include <memory>
#include <variant>

#include "report/run_context.h"
#include "report/worker_report.h"
#include "runs/run_record.h"
#include "runs/summary.h"
#include "velnor/runner/reporter.h"

namespace velnor::cli {

// One timed run of the context's points[point], as it ends.
struct TimedRun {
  std::size_t point;
  const RunRecord& run;
};

// The statistics of points[point], after its last timed run and its limit.
struct PointDone {
  std::size_t point;
  const PointSummary& summary;
};

// One worker's record of a check or a stress, the CPUs' first, every CPU together last.
struct WorkerDone {
  const WorkerReport& worker;
};

// A check's or a stress's verdict, after every worker's record.
struct CheckDone {
  const CheckVerdict& verdict;
};

using ReportPart = std::variant<TimedRun, PointDone, WorkerDone, CheckDone>;

using RunnerReporter = Reporter<ReportContext, ReportPart>;

}  // namespace velnor::cli
