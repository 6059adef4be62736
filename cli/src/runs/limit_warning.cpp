// SPDX-License-Identifier: Apache-2.0
#include "runs/limit_warning.h"

#include <cmath>

#include "options/options.h"
#include "runs/summary.h"

namespace velnor::cli {
namespace {

// Gathers the rates of each point's runs and the limit measured around them, both kept under the
// point's index, and turns them into at most two warnings. Runs are appended as they are noted,
// while a point's limit replaces any earlier one. The warnings are worked out from both without
// changing them, so a point counts only once it has a run and a limit. One warning is for medians
// above the limit, the other for limits far apart; each names the most extreme point and counts
// the others.
std::string point_name(const PointKey& point) {
  return "order " + std::to_string(point.order) + " (" + solver_name(point.solver) + " solver)";
}

// ", and at 2 more points", or nothing.
std::string more_points(std::size_t found) {
  // The count includes the point already named, so 3 gives "2 more points".
  if (found < 2) return {};
  return ", and at " + std::to_string(found - 1) + (found == 2 ? " more point" : " more points");
}

}  // namespace

LimitWatch::LimitWatch(std::span<const PointKey> points)
    : points_(points), mflops_(points.size()), limits_(points.size()) {}

void LimitWatch::note(std::size_t point, const RunRecord& run) {
  mflops_[point].push_back(run.result.mflops);
}

void LimitWatch::limit(std::size_t point, const PointLimit& limit) { limits_[point] = limit; }

std::vector<std::string> LimitWatch::warnings() const {
  std::size_t faster = 0;
  std::size_t fastest = 0;
  double fastest_share = 0.0;
  std::size_t apart = 0;
  std::size_t widest = 0;
  double widest_ratio = 0.0;
  for (std::size_t p = 0; p < limits_.size(); ++p) {
    if (!limits_[p] || mflops_[p].empty()) continue;
    const PointLimit& limit = *limits_[p];
    const double median = spread_of(mflops_[p]).median;
    // An infinite or NaN median says nothing about the limit, so it raises no warning.
    if (!efficiency(median, limit) && std::isfinite(median)) {
      const double share = median / limit.smaller();
      // The count's old value of 0 lets the first point in whatever its share; on a tie the
      // earlier point stays.
      if (faster++ == 0 || share > fastest_share) {
        fastest = p;
        fastest_share = share;
      }
    }
    if (limits_differ_widely(limit)) {
      // Limits of 1,000 before and 1,100 after give 1.1, which the warning prints as 10 %.
      const double ratio = std::max(limit.before.mflops, limit.after.mflops) / limit.smaller();
      if (apart++ == 0 || ratio > widest_ratio) {
        widest = p;
        widest_ratio = ratio;
      }
    }
  }
  std::vector<std::string> warnings;
  if (faster > 0) {
    const PointLimit& limit = *limits_[fastest];
    warnings.push_back("warning: " + point_name(points_[fastest]) +
                       " ran faster than the limit measured on its CPUs (median " +
                       grouped_mflops(spread_of(mflops_[fastest]).median) + " against " +
                       grouped_mflops(limit.smaller()) + " Mflop/s)" + more_points(faster) +
                       ": the limit was measured wrong, and no efficiency is given");
  }
  if (apart > 0) {
    const PointLimit& limit = *limits_[widest];
    warnings.push_back(
        "warning: the limits measured before and after the runs of " + point_name(points_[widest]) +
        " differ by " + std::to_string(std::llround(100.0 * (widest_ratio - 1.0))) + " % (" +
        grouped_mflops(limit.before.mflops) + " and " + grouped_mflops(limit.after.mflops) +
        " Mflop/s)" + more_points(apart) +
        ": the CPUs' speed changed during the runs, and the efficiency is uncertain");
  }
  return warnings;
}

}  // namespace velnor::cli
