// SPDX-License-Identifier: Apache-2.0
#pragma once

// A group's row exchanges on the columns it is applied to.

#include <cstdint>

#include "blocked/group.h"

namespace velnor::detail {

// From this order on the rows an exchange moves lie beyond the second-level cache: each exchange
// then fetches its rows of the next two columns, so that their misses overlap these. Below it
// the fetches only cost their instructions (0.7 % at order 200 on Zen 5).
inline constexpr std::int32_t kExchangeFetchOrder = 512;

// Applies the group's row exchanges, in step order, to the columns [jb, je): every exchange
// before any update, as the delayed columns need. Two columns at a time, whose exchanges are
// independent, so that each exchange's pivot is read once for both and their loads and stores
// overlap: the exchanges took 8.5 % of the time at order 200 instead of 13 % one column at a time.
inline void exchange_rows(const LuTarget& t, const Group& g, std::int32_t jb, std::int32_t je) {
  const bool fetch = t.n >= kExchangeFetchOrder;
  std::int32_t j = jb;
  for (; j + 1 < je; j += 2) {
    double* c0 = t.a[j];
    double* c1 = t.a[j + 1];
    double* next0 = j + 3 < je ? t.a[j + 2] : c0;
    double* next1 = j + 3 < je ? t.a[j + 3] : c1;
    for (std::int32_t k = g.s0; k < g.s1; ++k) {
      const std::int32_t l = t.pivots[k];
      if (fetch) {
        __builtin_prefetch(next0 + l, 1, 3);
        __builtin_prefetch(next1 + l, 1, 3);
      }
      const double x0 = c0[l];
      const double x1 = c1[l];
      c0[l] = c0[k];
      c1[l] = c1[k];
      c0[k] = x0;
      c1[k] = x1;
    }
  }
  if (j < je) {
    double* c0 = t.a[j];
    for (std::int32_t k = g.s0; k < g.s1; ++k) {
      const std::int32_t l = t.pivots[k];
      const double x0 = c0[l];
      c0[l] = c0[k];
      c0[k] = x0;
    }
  }
}

}  // namespace velnor::detail
