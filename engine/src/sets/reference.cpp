// SPDX-License-Identifier: Apache-2.0
// The plain loops as a kernel set of their own: the oracle every other set is tested against,
// selectable so that a run can show what the plain loops give.

#include "compiled_kernel_sets.h"
#include "kernel_set_builder.h"

namespace velnor::detail {

const KernelSet kReferenceKernelSet =
    make_kernel_set<PlainVectorKernels, PlainTileKernels<>>("reference", always_supported);

}  // namespace velnor::detail
