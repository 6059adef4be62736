// SPDX-License-Identifier: Apache-2.0
#include "report/limit_text.h"

#include <cmath>
#include <string>

#include "report/number_text.h"

namespace velnor::cli {
namespace {

std::string per_cent(double share) {
  if (!std::isfinite(share)) return std::isnan(share) ? "nan" : (share > 0 ? "inf" : "-inf");
  return std::to_string(static_cast<long long>(std::llround(100 * share))) + " %";
}

}  // namespace

std::string limit_line(const PointLimit& limit, double median_mflops) {
  const std::int32_t cpus = limit.before.cpus;
  return "Limit: " + grouped_whole(limit.smaller()) + " Mflop/s on " + std::to_string(cpus) +
         (cpus == 1 ? " CPU" : " CPUs") + "; the median run reached " +
         per_cent(efficiency(median_mflops, limit));
}

std::string efficiency_cell(double share) { return std::isfinite(share) ? per_cent(share) : "-"; }

}  // namespace velnor::cli
