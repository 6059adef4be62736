// SPDX-License-Identifier: Apache-2.0
#include "velnor/counter.h"

#include <time.h>

namespace velnor {

std::int64_t MonotonicCounter::count() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds are widened before the scaling, so the product is formed in 64 bits whatever the width
  // of time_t.
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t MonotonicCounter::frequency() const { return 1'000'000'000; }

}  // namespace velnor
