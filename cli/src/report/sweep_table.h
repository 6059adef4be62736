// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <ostream>

#include "report/reporter.h"

namespace velnor::cli {

// Writes a sweep as a table, a row per point in the order of the plan: its threads and runs,
// Mflop/s min / q1 / median / q3 / max, the median absolute deviation as a percentage of the
// median, the median in Gflop/s where rates reach 100,000 Mflop/s, the median time and the
// largest Norm Res of its runs.
std::unique_ptr<Reporter> make_sweep_table_reporter(std::ostream& out);

}  // namespace velnor::cli
