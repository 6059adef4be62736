// SPDX-License-Identifier: Apache-2.0
#pragma once

// The kernel sets compiled into the engine, each defined in a file of its own under sets/.

#include "velnor/kernel_set.h"

namespace velnor::detail {

extern const KernelSet kReferenceKernelSet;  // the plain loops, kept as the oracle
extern const KernelSet kGenericKernelSet;    // portable C++, unrolled by four
#if defined(__x86_64__)
extern const KernelSet kSse2KernelSet;    // the x86-64 baseline, two doubles per register
extern const KernelSet kAvx2KernelSet;    // four doubles per register, where the processor has AVX2
extern const KernelSet kAvx512KernelSet;  // eight doubles per register, where it has AVX-512F
#elif defined(__aarch64__)
extern const KernelSet kNeonKernelSet;  // Advanced SIMD, two doubles per register
#endif

}  // namespace velnor::detail
