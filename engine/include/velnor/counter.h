// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace velnor {

// A steadily advancing count and its rate, read around the timed work of a run.
class PerformanceCounter {
 public:
  virtual ~PerformanceCounter() = default;
  virtual std::int64_t count() const = 0;
  virtual std::int64_t frequency() const = 0;
};

// The system's monotonic clock in nanoseconds, at 1e9 counts per second.
class MonotonicCounter final : public PerformanceCounter {
 public:
  std::int64_t count() const override;
  std::int64_t frequency() const override;
};

}  // namespace velnor
