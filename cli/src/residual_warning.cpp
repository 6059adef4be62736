// SPDX-License-Identifier: Apache-2.0
#include "residual_warning.h"

#include <algorithm>
#include <vector>

namespace velnor::cli {

// Goes through the sweep's points in order and writes one line to err for each order where a run
// met no zero pivot and yet found no element above 0. The residual quoted is that of the first
// such run at the order's first such point.
void warn_about_undefined_residuals(std::span<const SweepPoint> points, std::ostream& err) {
  std::vector<std::int32_t> warned_orders;
  for (const SweepPoint& point : points) {
    const auto undefined =
        std::find_if(point.runs.begin(), point.runs.end(), [](const RunRecord& run) {
          // Negated, not written as <= 0.0, so that a NaN counts too.
          return run.details.first_zero_pivot < 0 && !(run.details.largest_element > 0.0);
        });
    if (undefined == point.runs.end() ||
        std::find(warned_orders.begin(), warned_orders.end(), point.order) != warned_orders.end()) {
      continue;
    }
    warned_orders.push_back(point.order);
    err << "velnor-bench: warning: the matrix of order " << point.order
        << " has no positive element, so Norm Res, which divides by the largest, is undefined; "
           "the largest residual is "
        << undefined->details.residual_max << "\n";
  }
}

}  // namespace velnor::cli
