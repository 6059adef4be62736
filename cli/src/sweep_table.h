// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ostream>
#include <span>

#include "sweep.h"

namespace velnor::cli {

// Writes a sweep as a table, a row per order and solver: its runs, Mflop/s min / median / max,
// the median time and the largest Norm Res of its runs.
void write_sweep_table(std::ostream& out, std::span<const SweepPoint> points);

}  // namespace velnor::cli
