/*
 * Builds the storage a blocked factorisation works in: a workspace per thread and, for two or
 * more, shared storage before the threads themselves.
 */
#include "blocked_team.h"

#include <new>

#include "velnor/allocation_failure.h"

namespace velnor::detail {

std::int64_t BlockedTeam::group_multiplier_count(std::int32_t capacity) {
  const auto rows = [](std::int64_t count) {
    return (count + kMaxTileRows - 1) / kMaxTileRows * kMaxTileRows;
  };
  // Both parts are padded to whole tiles: capacity 1000 gives (240 + 1008) * 240 = 299520 doubles.
  return (rows(kMaxGroupSteps) + rows(capacity)) * kMaxGroupSteps;
}

BlockedTeam::BlockedTeam(std::int32_t threads, std::int32_t capacity) : capacity_(capacity) {
  const std::int32_t count = threads < 1 ? 1 : threads;
  try {
    // With room reserved here, no emplace_back below has to grow its vector.
    workspaces_.reserve(static_cast<std::size_t>(count));
    group_steps_.reserve(2);
  } catch (const std::bad_alloc&) {
    throw AllocationFailure();
  }
  for (std::int32_t i = 0; i < count; ++i) workspaces_.emplace_back();
  // One thread leaves members_ null, so members() must not be called then.
  if (count == 1) return;
  group_multipliers_ = AlignedArray<double>(group_multiplier_count(capacity));
  for (int i = 0; i < 2; ++i) group_steps_.emplace_back();
  try {
    members_ = std::make_unique<ThreadTeam>(count);
  } catch (const std::bad_alloc&) {
    throw AllocationFailure();
  }
}

}  // namespace velnor::detail
