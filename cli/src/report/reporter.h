// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <span>

#include "report/run_context.h"
#include "runs/point_key.h"
#include "runs/point_limit.h"
#include "runs/run_record.h"

namespace velnor::cli {

// A report written as the runs come: it is told what will run before the first run, given each
// timed run as it ends, and finished once every run is done. What it writes goes to the stream it
// was made with.
class Reporter {
 public:
  virtual ~Reporter() = default;

  // Receives the plan's points, in their order, and the context, before the first run. The points
  // outlive the reporter's use of them.
  virtual void begin(std::span<const PointKey> points, const RunContext& context) = 0;

  // Receives one timed run of points[point].
  virtual void add(std::size_t point, const RunRecord& run) = 0;

  // Receives the limit measured around the timed runs of points[point], after its last run;
  // only a call with --limit measures one, and a report that shows none may ignore it.
  virtual void limit(std::size_t /*point*/, const PointLimit& /*limit*/) {}

  // Writes what remains, once every run is done.
  virtual void end() = 0;
};

}  // namespace velnor::cli
