// SPDX-License-Identifier: Apache-2.0
#include "velnor/register_limit.h"

#include "sets/limit_kernels.h"

namespace velnor {
namespace {

// The sets with registers wider than one double; every other set is measured one double at a
// time.
// clang-format off
constexpr const RegisterLimitKernel* kWideLimitKernels[] = {
#if defined(__x86_64__)
    &detail::kSse2LimitKernel,
    &detail::kAvx2LimitKernel,
    &detail::kAvx512LimitKernel,
#elif defined(__aarch64__)
    &detail::kNeonLimitKernel,
#endif
};
// clang-format on

}  // namespace

const RegisterLimitKernel& register_limit_kernel(const KernelSet& set) {
  for (const RegisterLimitKernel* kernel : kWideLimitKernels) {
    if (kernel->name == set.name) return *kernel;
  }
  return detail::kScalarLimitKernel;
}

}  // namespace velnor
