// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velnor::cli {

// What a warning found among a call's runs, each finding once: a finding like an earlier one
// moves that one to the earlier of their points, so that the findings, said in the order of the
// plan's points, come where the reader sees them first, whatever order the runs came in.
template <class Finding>
class Findings {
 public:
  // Notes the finding at the plan's point; same(earlier) tells a finding of the same kind.
  template <class Same>
  void note(std::size_t point, Finding finding, Same same) {
    const auto known = std::find_if(found_.begin(), found_.end(),
                                    [&same](const Found& f) { return same(f.finding); });
    if (known != found_.end()) {
      known->point = std::min(known->point, point);
      return;
    }
    found_.push_back({point, std::move(finding)});
  }

  bool empty() const { return found_.empty(); }

  // Returns the findings in the order of their points.
  std::vector<Finding> in_plan_order() const {
    std::vector<Found> sorted = found_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Found& a, const Found& b) { return a.point < b.point; });
    std::vector<Finding> findings;
    for (const Found& f : sorted) findings.push_back(f.finding);
    return findings;
  }

 private:
  struct Found {
    std::size_t point;  // the first of its kind's points
    Finding finding;
  };
  std::vector<Found> found_;
};

}  // namespace velnor::cli
