// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

#include "velnor/register_limit.h"

namespace velnor::cli {

// The register-only limit of some CPUs at one moment: what they could do at most, in the same
// units as a run's rate.
struct LimitRate {
  double mflops = 0;      // summed over the CPUs
  std::int32_t cpus = 0;  // how many were measured together
  // The kernel set whose register width was measured: the widest this processor runs, whatever
  // set the runs used; empty where no register kernel was run.
  std::string_view kernels{};
};

// A measurement that could not be made: a thread not started, or not let onto its CPU.
class LimitFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Measures the kernel's rate: on the calling thread when cpus is empty, otherwise on one thread
// pinned to each CPU of the list, all at once, their rates summed. Each thread first runs the
// kernel untimed until a core that was idle has reached its clock, then for 100 ms in slices of
// 10 ms, of which the fastest counts: a slice lost to other work on the core does not lower the
// ceiling.
// Throws LimitFailure when a thread cannot be started or pinned.
LimitRate measure_register_limit(const RegisterLimitKernel& kernel,
                                 std::span<const std::int32_t> cpus);

}  // namespace velnor::cli
