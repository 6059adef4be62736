// SPDX-License-Identifier: Apache-2.0
// SSE2 kernels, two doubles per register: the x86-64 baseline, so every x86-64 processor runs
// them. Each element gets the plain loop's operations in the plain loop's order: the product is
// rounded by its own multiply before a separate add, and only idamax's search order differs,
// with the same answer.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "sets/builder.h"
#include "sets/compiled_kernel_sets.h"
#include "sets/sse2/tile_kernels.h"
#include "sets/sse2/vector_kernels.h"

namespace velnor::detail {

const KernelSet kSse2KernelSet =
    make_kernel_set<Sse2VectorKernels, Sse2TileKernels>("sse2", always_supported);

}  // namespace velnor::detail
