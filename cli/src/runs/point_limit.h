// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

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

// Returns the share of the limit the median run reached (0.64 for 64 %), or nothing where it is
// no share: above 1 the CPUs ran faster than the limit measured, which was then measured wrong.
inline std::optional<double> efficiency(double median_mflops, const PointLimit& limit) {
  const double share = median_mflops / limit.smaller();
  if (!std::isfinite(share) || share > 1.0) return std::nullopt;
  return share;
}

// Limits before and after a point's runs further apart than this share of the smaller say that
// the CPUs' speed changed during the runs.
inline constexpr double kLimitsApart = 0.10;

inline bool limits_differ_widely(const PointLimit& limit) {
  return std::max(limit.before.mflops, limit.after.mflops) > (1.0 + kLimitsApart) * limit.smaller();
}

}  // namespace velnor::cli
