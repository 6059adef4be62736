// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runs/point_key.h"
#include "runs/run_record.h"

namespace velnor::cli {

// Watches the rates of a call's timed runs: runs that spread widely leave their median
// uncertain, which the reader is told in one line once the runs are done.
class SpreadWatch {
 public:
  explicit SpreadWatch(std::span<const PointKey> points);

  void note(std::size_t point, const RunRecord& run);

  // Returns the warning, without its program name, when the runs of any point with three runs or
  // more (two tell no spread from chance) spread widely.
  std::optional<std::string> warning() const;

 private:
  std::span<const PointKey> points_;
  std::vector<std::vector<double>> mflops_;  // of each point
};

}  // namespace velnor::cli
