// SPDX-License-Identifier: Apache-2.0
#pragma once

// Kernel sets for tests only, each a machine gone wrong in one way; no program ships them.

#include "velnor/kernel_set.h"

namespace velnor::testing {

// The plain loops, but every daxpy leaves the last bit of its first element flipped: a machine
// that computes wrongly, and whose figures differ from every other's.
const KernelSet& bit_flip_kernel_set();

// The plain loops, right to the last bit, but every daxpy first spins for two microseconds: a
// machine that computes slowly, by far and the same way every run.
const KernelSet& slow_kernel_set();

}  // namespace velnor::testing
