#pragma once

// What the blocked factorisation needs besides the matrix, made before anything is timed: one
// workspace per thread.

#include <cstdint>
#include <vector>

#include "blocked_workspace.h"
#include "run_storage.h"

namespace velnor::detail {

class BlockedTeam {
 public:
  // Allocates the workspaces for the given number of threads, at least one; throws
  // AllocationFailure when it cannot.
  explicit BlockedTeam(std::int32_t threads);

  BlockedTeam(const BlockedTeam&) = delete;
  BlockedTeam& operator=(const BlockedTeam&) = delete;

  std::int32_t threads() const { return static_cast<std::int32_t>(workspaces_.size()); }
  Workspace& workspace(std::int32_t member) const {
    return workspaces_[static_cast<std::size_t>(member)].get();
  }

 private:
  std::vector<AlignedBlock<Workspace>> workspaces_;
};

}  // namespace velnor::detail
