// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>

#include "velnor/kernel_set.h"
#include "velnor/run.h"

namespace velnor::cli {

// Everything that tells one point of a plan from another: its runs are alike in all of it.
struct PointKey {
  std::int32_t order = 0;
  Solver solver = Solver::classic;
  const KernelSet* kernels = nullptr;  // the set that runs
  std::int32_t threads = 1;            // of the solver; the classic one has one
  std::optional<std::int32_t> cpu;     // the one CPU its runs are pinned to; none: not pinned

  friend bool operator==(const PointKey&, const PointKey&) = default;
};

}  // namespace velnor::cli
