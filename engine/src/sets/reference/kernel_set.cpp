// SPDX-License-Identifier: Apache-2.0
// The plain loops as a kernel set of their own: the oracle every other set is tested against,
// selectable so that a run can show what the plain loops give.

#include "sets/builder.h"
#include "sets/compiled_kernel_sets.h"

namespace velnor::detail {

const KernelSet kReferenceKernelSet =
    make_kernel_set<PlainVectorKernels, PlainTileKernels<>>("reference", always_supported);

}  // namespace velnor::detail
