// SPDX-License-Identifier: Apache-2.0
// The plain loops, built with the flags of this file's target: compiled twice, into the
// namespace VELNOR_PLAIN_LOOPS_NAMESPACE each time. The loops have internal linkage, so these
// copies stay apart from the engine's.

#include <cstdint>

#include "peers.h"
// After the standard headers, as classic/lu.h asks.
#include "classic/lu.h"
#include "sets/kernel_policy.h"

namespace velnor::bench::VELNOR_PLAIN_LOOPS_NAMESPACE {
namespace {

std::int32_t dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots) {
  return detail::classic_dgefa<detail::PlainKernels>(a, n, pivots);
}

void dgesl(ColumnMatrix a, std::int32_t n, const std::int32_t* pivots, double* b) {
  detail::classic_dgesl<detail::PlainKernels>(a, n, pivots, b);
}

}  // namespace

const Solver kSolver = {dgefa, dgesl};
const Kernels kKernels = {reference::idamax, reference::dscal, reference::daxpy};

}  // namespace velnor::bench::VELNOR_PLAIN_LOOPS_NAMESPACE
