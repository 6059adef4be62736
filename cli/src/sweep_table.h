// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <ostream>

#include "reporter.h"

namespace velnor::cli {

// Writes a sweep as a table, a row per point in the order of the plan: its runs, Mflop/s min /
// median / max, the median time and the largest Norm Res of its runs.
std::unique_ptr<Reporter> make_sweep_table_reporter(std::ostream& out);

}  // namespace velnor::cli
