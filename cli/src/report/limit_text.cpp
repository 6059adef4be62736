// SPDX-License-Identifier: Apache-2.0
#include "report/limit_text.h"

#include <cmath>
#include <string>

#include "report/number_text.h"

namespace velnor::cli {
namespace {

// Puts a point's limit and the median run's share of it into words. Both functions below format
// the share here, rounded to the nearest whole per cent, so 0.637 becomes "64 %".
std::string per_cent(double share) {
  return std::to_string(static_cast<long long>(std::llround(100 * share))) + " %";
}

}  // namespace

std::string limit_line(const PointLimit& limit, double median_mflops) {
  // The count comes from the measurement before the runs, whichever of the two gave the smaller
  // rate.
  const std::int32_t cpus = limit.before.cpus;
  const std::string line = "Limit: " + grouped_whole(limit.smaller()) + " Mflop/s on " +
                           std::to_string(cpus) + (cpus == 1 ? " CPU" : " CPUs");
  if (const std::optional<double> share = efficiency(median_mflops, limit)) {
    return line + "; the median run reached " + per_cent(*share);
  }
  return line + ", which the median run's " + grouped_whole(median_mflops) +
         " exceeds: the limit was measured wrong, and no share is given";
}

std::string efficiency_cell(std::optional<double> share) { return share ? per_cent(*share) : "-"; }

}  // namespace velnor::cli
