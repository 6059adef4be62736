// SPDX-License-Identifier: Apache-2.0
// Portable kernels: the plain loops unrolled by four. Every element receives the operations of
// the plain loop in the same order, so the results are bitwise the same.

#include <cstddef>
#include <cstdint>

#include "sets/builder.h"
#include "sets/compiled_kernel_sets.h"
#include "sets/generic/tile_kernels.h"
#include "sets/generic/vector_kernels.h"

namespace velnor::detail {

const KernelSet kGenericKernelSet =
    make_kernel_set<GenericVectorKernels, GenericTileKernels>("generic", always_supported);

}  // namespace velnor::detail
