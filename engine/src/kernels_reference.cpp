/*
 * Binds the plain loops, and the classic and blocked factorisation templates instantiated over
 * them, into the kernel set named "reference", whose support test always passes.
 */
#include "blocked_lu.h"
#include "classic_lu.h"
#include "kernel_sets.h"
#include "reference_kernels.h"

namespace velnor::detail {
namespace {

bool always_supported() { return true; }

}  // namespace

const KernelSet kReferenceKernelSet = {
    "reference",
    always_supported,
    reference::idamax,
    reference::dscal,
    reference::daxpy,
    classic_dgefa<reference::Kernels>,
    classic_dgesl<reference::Kernels>,
    blocked_dgefa<reference::Kernels>,
    blocked_dgefa_on<reference::Kernels>,
};

}  // namespace velnor::detail
