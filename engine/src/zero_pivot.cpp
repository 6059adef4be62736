/*
 * Scans the diagonal for an exact zero; -0 counts, NaN does not.
 */
#include <cstdint>

#include "velnor/lu.h"

namespace velnor {

bool has_zero_pivot(ColumnMatrix factors, std::int32_t n) {
  for (std::int32_t k = 0; k < n; ++k) {
    if (factors[k][k] == 0.0) return true;
  }
  return false;
}

}  // namespace velnor
