// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>

namespace velnor {

// What one CPU can do at most with a kernel set's instructions: independent multiplies and
// independent adds, never fused, at the set's register width, with every operand held in
// registers. A solver's rate over this rate, measured on the same CPUs at the same time, says
// how near the machine's limit it ran, whatever the machine's load did to the clock. Each kernel
// set carries its own (velnor/kernel_set.h).
struct RegisterLimitKernel {
  std::int32_t doubles;  // doubles per operation: the width of the set's registers
  std::int32_t chains;   // independent chains of multiplies, and as many of adds
  // Runs rounds rounds on the calling thread. values holds 2 × chains × doubles doubles, the
  // multiply chains' then the add chains', lane by lane; each round every multiply chain is
  // multiplied by kLimitMultiplier twice and every add chain has kLimitAddend added twice, each
  // operation rounded on its own, and values receives where the chains ended.
  void (*run)(std::int64_t rounds, double* values);
};

// The chains' constants: a product and a sum that change every value in [1, 2) at each step, so
// that a missing operation shows in the result, and that stay far from overflow for longer than
// any measurement lasts.
inline constexpr double kLimitMultiplier = 1.0 + 0x1p-30;
inline constexpr double kLimitAddend = 0x1p-20;

// Returns how many doubles a kernel's run takes and gives back.
constexpr std::size_t limit_value_count(const RegisterLimitKernel& kernel) {
  return 2 * static_cast<std::size_t>(kernel.chains) * static_cast<std::size_t>(kernel.doubles);
}

// Returns the floating-point operations of one round of a kernel.
constexpr double limit_flops_per_round(const RegisterLimitKernel& kernel) {
  return 2.0 * static_cast<double>(limit_value_count(kernel));
}

}  // namespace velnor
