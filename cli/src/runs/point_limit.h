// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <algorithm>
#include <string>

#include "runs/register_limit_probe.h"

namespace velnor::cli {

// The register-only limit of a point's CPUs, measured just before its first timed run and just
// after its last.
struct PointLimit {
  LimitRate before;
  LimitRate after;

  // The limit a point's rate is judged by: the CPUs were at least this fast throughout, as far
  // as the two measurements can tell.
  double smaller() const { return std::min(before.mflops, after.mflops); }
};

// Returns the share of the limit the median run reached (0.64 for 64 %).
inline double efficiency(double median_mflops, const PointLimit& limit) {
  return median_mflops / limit.smaller();
}

// Returns the text report's line, e.g. "Limit: 98,240 Mflop/s on 1 CPU; the median run reached
// 64 %": the smaller limit rounded to whole Mflop/s with its thousands apart, the efficiency to
// whole per cent.
std::string limit_line(const PointLimit& limit, double median_mflops);

// Returns the efficiency as the sweep table shows it, "64 %", or "-" when it is no number.
std::string efficiency_cell(double efficiency);

}  // namespace velnor::cli
