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
  const KernelSet* kernels = nullptr;              // the set that runs
  std::int32_t threads = 1;                        // of the solver; the classic one has one
  std::optional<std::int32_t> cpu = std::nullopt;  // the one CPU its runs are pinned to, if any

  friend bool operator==(const PointKey&, const PointKey&) = default;
};

// Returns the engine's setup of a run at the point: its set, solver and threads, pinned to its
// CPU when it has one. The setup refers to the point's CPU, so the point outlives it.
RunSetup run_setup(const PointKey& point);

}  // namespace velnor::cli
