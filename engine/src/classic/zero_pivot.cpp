// SPDX-License-Identifier: Apache-2.0
#include <cstdint>

#include "velnor/lu.h"

namespace velnor {

// -0.0 counts as zero and NaN does not; n below 1 gives -1.
std::int32_t first_zero_pivot(ColumnMatrix factors, std::int32_t n) {
  for (std::int32_t k = 0; k < n; ++k) {
    if (factors[k][k] == 0.0) return k;
  }
  return -1;
}

}  // namespace velnor
