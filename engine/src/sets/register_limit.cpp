// SPDX-License-Identifier: Apache-2.0
#include "velnor/register_limit.h"

#include "sets/compiled_kernel_sets.h"

namespace velnor {

// Matches by name, so a set without a wide kernel of the same name gets the scalar one.
const RegisterLimitKernel& register_limit_kernel(const KernelSet& set) {
  for (const RegisterLimitKernel* kernel : detail::kWideLimitKernels) {
    if (kernel->name == set.name) return *kernel;
  }
  return detail::kScalarLimitKernel;
}

}  // namespace velnor
