// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <algorithm>
#include <optional>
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

// Returns the share of the limit the median run reached (0.64 for 64 %), or nothing where it is
// no share: above 1 the CPUs ran faster than the limit measured, which was then measured wrong.
std::optional<double> efficiency(double median_mflops, const PointLimit& limit);

// Returns the text report's line, e.g. "Limit: 98,240 Mflop/s on 1 CPU; the median run reached
// 64 %": the smaller limit rounded to whole Mflop/s with its thousands apart, the efficiency to
// whole per cent; where there is no efficiency, that the median run was faster.
std::string limit_line(const PointLimit& limit, double median_mflops);

// Returns the efficiency as the sweep table shows it, "64 %", or "-" when there is none.
std::string efficiency_cell(std::optional<double> efficiency);

// Whether the limits measured before and after a point's runs differ by more than
// kLimitsApart of the smaller: the CPUs' speed changed during the runs.
inline constexpr double kLimitsApart = 0.10;
bool limits_differ_widely(const PointLimit& limit);

// Returns the limit's Mflop/s with its thousands apart, whatever the locale: 98240 -> 98,240.
std::string grouped_mflops(double value);

}  // namespace velnor::cli
