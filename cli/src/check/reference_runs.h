// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "runs/known_answer.h"

namespace velnor::cli {

// Runs the reference loops' classic solve of the order, keeping its system, on each of the CPUs
// (one, or two for an order the table lacks, whose answers must agree), all at once, each on a
// thread of its own pinned to its CPU. The calling thread meanwhile keeps a line on the terminal,
// when err is one, saying what runs and, when estimated_seconds is given, how long it should
// take at the least. Every thread has ended when it returns, so that the caller may fork. The
// runs come back in the order of the CPUs; an allocation that failed is thrown again here.
std::vector<ComputedRun> reference_runs(std::int32_t order, std::span<const std::int32_t> cpus,
                                        std::optional<double> estimated_seconds, std::ostream& err,
                                        bool err_is_terminal);

// Returns the reference loops' operations per second in a classic run at that order, measured
// now on the calling thread: what the preparation's estimate goes by.
double reference_rate(std::int32_t order);

}  // namespace velnor::cli
