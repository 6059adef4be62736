// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "run_record.h"

namespace velnor::cli {

// Norm Res divides by the matrix's largest element, its largest signed value; at order 1 the one
// element is negative, that value is 0 and Norm Res 0 / 0, although the system is solved
// exactly. Said once per order, beside the singular systems' warning, once the runs are done.
class UndefinedResiduals {
 public:
  void note(std::int32_t order, const RunRecord& run);
  void warn(std::ostream& err) const;

 private:
  struct Undefined {
    std::int32_t order;
    double residual_max;
  };
  std::vector<Undefined> found_;
};

}  // namespace velnor::cli
