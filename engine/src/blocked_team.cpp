#include "blocked_team.h"

#include <new>

#include "velnor/allocation_failure.h"

namespace velnor::detail {

BlockedTeam::BlockedTeam(std::int32_t threads) {
  const std::int32_t count = threads < 1 ? 1 : threads;
  try {
    workspaces_.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    throw AllocationFailure();
  }
  for (std::int32_t i = 0; i < count; ++i) workspaces_.emplace_back();
}

}  // namespace velnor::detail
