// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

#include "runs/point_limit.h"

namespace velnor::cli {

// Returns the text report's line, e.g. "Limit: 98,240 Mflop/s on 1 CPU; the median run reached
// 64 %": the smaller limit rounded to whole Mflop/s with its thousands apart, the efficiency to
// whole per cent; where there is no efficiency, that the median run was faster.
std::string limit_line(const PointLimit& limit, double median_mflops);

// Returns the efficiency as the sweep table shows it, "64 %", or "-" when there is none.
std::string efficiency_cell(std::optional<double> efficiency);

}  // namespace velnor::cli
