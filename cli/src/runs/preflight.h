// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "options/options.h"
#include "velnor/kernel_set.h"

namespace velnor::cli {

// Names on err the singular orders --skip-singular left out, the first twenty of them.
void say_skipped_orders(const std::vector<std::int32_t>& skipped, std::ostream& err);

// What a reader should know before the runs start, on err: the singular orders --skip-singular
// left out, more threads than the processors this process may use, and a call expected to run
// for minutes (from a short run at a smaller order, when a rate no core beats does not already
// make it short).
void say_before_running(const Options& options, const KernelSet& kernels, std::ostream& err);

// The floating-point operations of the whole call, warm-up runs included, for each solver: what
// each run performs at the least, a singular order's skipped steps left out.
struct CallWork {
  double classic = 0.0;
  double blocked = 0.0;
};
CallWork call_work(const Options& options);

// Returns the operations per second of one run of the solver at the order, on the call's threads.
using RateProbe = std::function<double(Solver solver, std::int32_t order)>;

// Returns the line that says how long the call will take at the least, at the rates the probe
// measures at a smaller order, and what they are; none when that is under a few minutes or the
// call is too small for the probe to be worth its time.
std::optional<std::string> long_call_notice(const Options& options, const RateProbe& probe);

}  // namespace velnor::cli
