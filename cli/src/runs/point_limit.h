// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <algorithm>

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

}  // namespace velnor::cli
