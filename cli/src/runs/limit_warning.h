// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runs/point_key.h"
#include "runs/point_limit.h"
#include "runs/run_record.h"

namespace velnor::cli {

// Watches what --limit found at each point: a median run faster than its limit, which was then
// measured wrong, and limits before and after the runs that differ widely, which leave the
// efficiency uncertain. Each is told in one line once the runs are done.
class LimitWatch {
 public:
  explicit LimitWatch(std::span<const PointKey> points);

  void note(std::size_t point, const RunRecord& run);
  void limit(std::size_t point, const PointLimit& limit);

  // Returns the warnings, without the program name: the point that differs most of each kind,
  // and how many more do.
  std::vector<std::string> warnings() const;

 private:
  std::span<const PointKey> points_;
  std::vector<std::vector<double>> mflops_;  // of each point's timed runs
  std::vector<std::optional<PointLimit>> limits_;
};

}  // namespace velnor::cli
