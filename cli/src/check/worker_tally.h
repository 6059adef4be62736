// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "report/worker_report.h"
#include "velnor/runner/quantile_sketch.h"

namespace velnor::cli {

// The most mismatches a worker's record keeps in detail; all are counted, and the reports say how
// many were left out.
inline constexpr std::size_t kMismatchDetailsKept = 8;

// What one worker did, as its messages come: pinned to one CPU, or on every CPU together. Its
// memory is the same however long it runs: the rates are summarised as they come, and only the
// first mismatches are kept in detail.
struct WorkerTally {
  std::vector<CpuPlace> places;  // one CPU, or every CPU of the together run
  std::int64_t solves = 0;
  std::int64_t mismatches = 0;
  std::vector<QuantileSketch> rates;             // Mflop/s of the solves, per point
  std::vector<MismatchRecord> mismatch_details;  // the first kMismatchDetailsKept
  std::optional<WorkerFailure> failure;
  double busy_seconds = 0.0;  // of wall time in its jobs, from their sending to their end
};

// Below this share of the median CPU's rate a CPU is listed as slow: throttled, or sharing its
// core with other work. A flag, not a failure.
inline constexpr double kSlowShare = 0.8;

// Adds a solve's rate at the point, and its mismatch, if any, with when it was seen.
void tally_solve(WorkerTally& tally, std::size_t point, double mflops,
                 const MismatchRecord* mismatch);

// Returns the reports of the CPUs' workers, whose lists are the points, with their figures: each
// one's median rate and its rate at each point, the median of its rates against the median
// CPU's, point by point, and its work per second of wall time against the median CPU's, either
// of which names it slow below kSlowShare when it is not alone.
std::vector<WorkerReport> cpu_reports(const std::vector<WorkerTally>& cpus,
                                      std::span<const PointKey> points);

// Returns the report of the worker on every CPU together, whose list is the points.
WorkerReport together_report(const WorkerTally& together, std::span<const PointKey> points);

}  // namespace velnor::cli
