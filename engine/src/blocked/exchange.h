// SPDX-License-Identifier: Apache-2.0
#pragma once

// A group's row exchanges on the columns it is applied to.

#include <cstdint>

#include "blocked/group.h"

namespace velnor::detail {

// Applies the group's row exchanges, in step order, to the columns [jb, je): every exchange
// before any update, as the delayed columns need.
inline void exchange_rows(const LuTarget& t, const Group& g, std::int32_t jb, std::int32_t je) {
  for (std::int32_t j = jb; j < je; ++j) {
    double* column = t.a[j];
    // The rows an exchange moves lie anywhere in the column, beyond the caches at large orders:
    // each exchange fetches its row of the next column, so that its misses overlap this one's.
    double* next = j + 1 < je ? t.a[j + 1] : column;
    for (std::int32_t k = g.s0; k < g.s1; ++k) {
      const std::int32_t l = t.pivots[k];
      if (l == k) continue;
      __builtin_prefetch(next + l, 1, 3);
      const double swapped = column[l];
      column[l] = column[k];
      column[k] = swapped;
    }
  }
}

}  // namespace velnor::detail
