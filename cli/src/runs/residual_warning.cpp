// SPDX-License-Identifier: Apache-2.0
#include "runs/residual_warning.h"

#include <algorithm>

namespace velnor::cli {

// Gathers the runs whose matrix has no positive element, one entry per order, and prints a warning
// line for each once the runs are done. The first such run of an order fixes its residual, and
// later ones can only lower its point; the printing sorts a copy, so the gathered entries keep
// their order.
void UndefinedResiduals::note(std::size_t point, std::int32_t order, const RunRecord& run) {
  // A singular system's residual is undefined for its own reason, warned about apart.
  if (run.details.first_zero_pivot >= 0 || run.details.largest_element > 0.0) return;
  const auto same = [order](const Undefined& u) { return u.order == order; };
  if (const auto known = std::find_if(found_.begin(), found_.end(), same); known != found_.end()) {
    // Runs may arrive out of plan order, as in an interleaved sweep: point 4 noted before point 1
    // leaves 1 here.
    known->point = std::min(known->point, point);
    return;
  }
  found_.push_back({point, order, run.details.residual_max});
}

void UndefinedResiduals::warn(std::ostream& err) const {
  std::vector<Undefined> in_plan_order = found_;
  std::stable_sort(in_plan_order.begin(), in_plan_order.end(),
                   [](const Undefined& a, const Undefined& b) { return a.point < b.point; });
  for (const Undefined& u : in_plan_order) {
    err << "velnor-bench: warning: the matrix of order " << u.order
        << " has no positive element, so Norm Res, which divides by the largest, is undefined; "
           "the largest residual is "
        << u.residual_max << "\n";
  }
}

}  // namespace velnor::cli
