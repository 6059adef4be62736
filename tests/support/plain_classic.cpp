// SPDX-License-Identifier: Apache-2.0
#include "plain_classic.h"

// After the standard headers, as classic/lu.h asks.
#include "classic/lu.h"
#include "sets/kernel_policy.h"

namespace velnor::testing {

std::int32_t plain_dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots) {
  return detail::classic_dgefa<detail::PlainKernels>(a, n, pivots);
}

void plain_dgesl(ColumnMatrix a, std::int32_t n, const std::int32_t* pivots, double* b) {
  detail::classic_dgesl<detail::PlainKernels>(a, n, pivots, b);
}

}  // namespace velnor::testing
