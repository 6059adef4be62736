// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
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
// for minutes (from a short run at a smaller order when a generous rate already says so).
void say_before_running(const Options& options, const KernelSet& kernels, std::ostream& err);

// The floating-point operations of the whole call, warm-up runs included, for each solver.
struct CallWork {
  double classic = 0.0;
  double blocked = 0.0;
};
CallWork call_work(const Options& options);

// Returns the line that says how long a call will take at the least, at these rates in
// operations per second; none when that is under a few minutes.
std::optional<std::string> long_call_notice(const CallWork& work, double classic_rate,
                                            double blocked_rate, const std::string& measured_by);

}  // namespace velnor::cli
