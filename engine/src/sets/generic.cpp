// SPDX-License-Identifier: Apache-2.0
// Portable kernels: the plain loops unrolled by four. Every element receives the operations of
// the plain loop in the same order, so the results are bitwise the same.

#include <cstddef>
#include <cstdint>

#include "compiled_kernel_sets.h"
#include "generic_tile_kernels.h"
#include "generic_vector_kernels.h"
#include "kernel_set_builder.h"

namespace velnor::detail {

const KernelSet kGenericKernelSet =
    make_kernel_set<GenericVectorKernels, GenericTileKernels>("generic", always_supported);

}  // namespace velnor::detail
