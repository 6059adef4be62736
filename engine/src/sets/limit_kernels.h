// SPDX-License-Identifier: Apache-2.0
#pragma once

// The register kernels behind register_limit_kernel, each in the file of its instruction set.

#include "velnor/register_limit.h"

namespace velnor::detail {

extern const RegisterLimitKernel kScalarLimitKernel;
#if defined(__x86_64__)
extern const RegisterLimitKernel kSse2LimitKernel;
extern const RegisterLimitKernel kAvx2LimitKernel;
extern const RegisterLimitKernel kAvx512LimitKernel;
#elif defined(__aarch64__)
extern const RegisterLimitKernel kNeonLimitKernel;
#endif

}  // namespace velnor::detail
