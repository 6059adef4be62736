// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the blocked factorisation needs besides the matrix, made before anything is timed: one
// workspace and pivot-row panel per thread and, for more than one thread, the threads themselves,
// the shared packed multipliers of the group being applied and the plans of two groups.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "blocked/workspace.h"
#include "memory/storage.h"
#include "threads/team.h"
#include "velnor/kernel_set.h"

namespace velnor::detail {

class BlockedTeam {
 public:
  // Makes the team for a kernel set's shape, the given number of threads (at least one) and
  // matrices of order up to capacity; throws AllocationFailure when the storage cannot be had and
  // ThreadStartFailure when the threads cannot. Given CPUs, the threads are pinned as
  // ThreadTeam's members.
  BlockedTeam(const BlockedShape& shape, std::int32_t threads, std::int32_t capacity,
              std::span<const std::int32_t> cpus = {});

  BlockedTeam(const BlockedTeam&) = delete;
  BlockedTeam& operator=(const BlockedTeam&) = delete;

  std::int32_t threads() const { return static_cast<std::int32_t>(workspaces_.size()); }
  std::int32_t capacity() const { return capacity_; }
  const BlockedShape& shape() const { return shape_; }
  // A member's workspace, for a policy K of the team's shape.
  template <class K>
  WorkspaceOf<K>& workspace(std::int32_t member) const {
    std::byte* block = workspaces_[static_cast<std::size_t>(member)].get();
    return *std::launder(reinterpret_cast<WorkspaceOf<K>*>(block));
  }
  // Points every member's workspace, for a policy K of the team's shape, at its pivot-row panel:
  // done by the factorisation, the one place that knows the workspaces' type.
  template <class K>
  void attach_pivot_panels() const {
    for (std::int32_t i = 0; i < threads(); ++i) {
      TileScratchOf<K>& scratch = workspace<K>(i).scratch;
      scratch.pivot_panel = pivot_panels_[static_cast<std::size_t>(i)].get();
      scratch.pivot_panel_capacity = pivot_panel_capacity_;
    }
  }

  // For more than one thread only.
  ThreadTeam& members() const { return *members_; }
  // A group's packed multipliers for every row of the largest order: its own rows, then all rows
  // below it.
  double* group_multipliers() const { return group_multipliers_.get(); }
  GroupSteps& group_steps(std::int32_t which) const { return group_steps_[which & 1].get(); }
  // Hands out a phase's items, one fetch at a time.
  std::atomic<std::int32_t>& next_item(std::int32_t phase) { return next_item_[phase & 1]; }
  // Counts the finished items of the phase a member waits for.
  std::atomic<std::int32_t>& items_done() { return items_done_; }

  // The doubles group_multipliers holds for tiles of tile_rows and matrices of order up to
  // capacity.
  static std::int64_t group_multiplier_count(std::int32_t tile_rows, std::int32_t capacity);
  // The doubles of each member's pivot-row panel: a group's steps by the widest range of columns
  // a member applies it to, all columns on one thread, under a share of them on more.
  static std::int64_t pivot_panel_count(std::int32_t tile_columns, std::int32_t threads,
                                        std::int32_t capacity);

 private:
  BlockedShape shape_;
  std::int32_t capacity_;
  // Each a workspace of the shape's, a trivial type whose storage its bytes provide.
  std::vector<AlignedArray<std::byte>> workspaces_;
  std::vector<AlignedArray<double>> pivot_panels_;
  std::int64_t pivot_panel_capacity_ = 0;
  AlignedArray<double> group_multipliers_;
  std::vector<AlignedBlock<GroupSteps>> group_steps_;
  std::atomic<std::int32_t> next_item_[2] = {};
  std::atomic<std::int32_t> items_done_ = 0;
  std::unique_ptr<ThreadTeam> members_;
};

}  // namespace velnor::detail
