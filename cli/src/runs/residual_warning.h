// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "runs/run_record.h"

namespace velnor::cli {

// Norm Res divides by the matrix's largest element, its largest signed value; at order 1 the one
// element is negative, that value is 0 and Norm Res 0 / 0, although the system is solved
// exactly. Said once per order, beside the singular systems' warning, once the runs are done.
class UndefinedResiduals {
 public:
  // Notes a timed run of the plan's point at that order.
  void note(std::size_t point, std::int32_t order, const RunRecord& run);
  // Says each order once, in the order of the plan's points.
  void warn(std::ostream& err) const;

 private:
  struct Undefined {
    std::size_t point;  // the first of its order's points
    std::int32_t order;
    double residual_max;
  };
  std::vector<Undefined> found_;
};

}  // namespace velnor::cli
