// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "runs/point_limit.h"

namespace velnor::cli {

// Returns the text report's line, e.g. "Limit: 98,240 Mflop/s on 1 CPU; the median run reached
// 64 %": the smaller limit rounded to whole Mflop/s with its thousands apart, the efficiency to
// whole per cent.
std::string limit_line(const PointLimit& limit, double median_mflops);

// Returns the efficiency as the sweep table shows it, "64 %", or "-" when it is no number.
std::string efficiency_cell(double efficiency);

}  // namespace velnor::cli
