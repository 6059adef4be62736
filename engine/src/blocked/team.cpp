// SPDX-License-Identifier: Apache-2.0
#include "blocked/team.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "velnor/allocation_failure.h"

namespace velnor::detail {

std::int64_t BlockedTeam::group_multiplier_count(std::int32_t tile_rows, std::int32_t capacity) {
  const auto rows = [tile_rows](std::int64_t count) {
    return (count + tile_rows - 1) / tile_rows * tile_rows;
  };
  return (rows(kMaxGroupSteps) + rows(capacity)) * kMaxGroupSteps;
}

std::int64_t BlockedTeam::pivot_panel_count(std::int32_t tile_columns, std::int32_t threads,
                                            std::int32_t capacity) {
  const std::int64_t count = threads < 1 ? 1 : threads;
  if (count == 1) return std::int64_t{kMaxGroupSteps} * capacity;
  // A member's ranges take at most 1 / (2 x members) of the columns left, rounded up to whole
  // chunks (blocked/threaded.h); a wider one reads the rest of its entries in place.
  const std::int64_t columns = capacity / (2 * count) + kChunkBlocks * tile_columns;
  return kMaxGroupSteps * std::min<std::int64_t>(capacity, columns);
}

BlockedTeam::BlockedTeam(const BlockedShape& shape, std::int32_t threads, std::int32_t capacity,
                         std::span<const std::int32_t> cpus)
    : shape_(shape), capacity_(capacity) {
  const std::int32_t count = threads < 1 ? 1 : threads;
  try {
    workspaces_.reserve(static_cast<std::size_t>(count));
    pivot_panels_.reserve(static_cast<std::size_t>(count));
    group_steps_.reserve(2);
  } catch (const std::bad_alloc&) {
    throw AllocationFailure();
  }
  // Each block is written once here, so that the pages' first touch, a fault apiece, falls
  // before the timed interval rather than inside the first run's.
  const auto bytes = static_cast<std::int64_t>(shape.workspace_bytes);
  for (std::int32_t i = 0; i < count; ++i) {
    workspaces_.emplace_back(bytes);
    std::memset(workspaces_.back().get(), 0, shape.workspace_bytes);
  }
  pivot_panel_capacity_ = pivot_panel_count(shape.tile_columns, count, capacity);
  for (std::int32_t i = 0; i < count; ++i) {
    pivot_panels_.emplace_back(pivot_panel_capacity_);
    std::fill_n(pivot_panels_.back().get(), pivot_panel_capacity_, 0.0);
  }
  if (count == 1) return;
  const std::int64_t multipliers = group_multiplier_count(shape.tile_rows, capacity);
  group_multipliers_ = AlignedArray<double>(multipliers);
  std::fill_n(group_multipliers_.get(), multipliers, 0.0);
  for (int i = 0; i < 2; ++i) {
    group_steps_.emplace_back();
    std::memset(&group_steps_.back().get(), 0, sizeof(GroupSteps));
  }
  try {
    members_ = std::make_unique<ThreadTeam>(count, cpus);
  } catch (const std::bad_alloc&) {
    throw AllocationFailure();
  }
}

}  // namespace velnor::detail
