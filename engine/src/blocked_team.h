// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the blocked factorisation needs besides the matrix, made before anything is timed: one
// workspace and pivot-row panel per thread and, for more than one thread, the threads themselves,
// the shared packed multipliers of the group being applied and the plans of two groups.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "blocked_workspace.h"
#include "run_storage.h"
#include "thread_team.h"

namespace velnor::detail {

class BlockedTeam {
 public:
  // Makes the team for the given number of threads (at least one) and matrices of order up to
  // capacity; throws AllocationFailure when the storage cannot be had and ThreadStartFailure when
  // the threads cannot. Given CPUs, the threads are pinned as ThreadTeam's members.
  BlockedTeam(std::int32_t threads, std::int32_t capacity, std::span<const std::int32_t> cpus = {});

  BlockedTeam(const BlockedTeam&) = delete;
  BlockedTeam& operator=(const BlockedTeam&) = delete;

  std::int32_t threads() const { return static_cast<std::int32_t>(workspaces_.size()); }
  std::int32_t capacity() const { return capacity_; }
  Workspace& workspace(std::int32_t member) const {
    return workspaces_[static_cast<std::size_t>(member)].get();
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

  // The doubles group_multipliers holds for matrices of order up to capacity.
  static std::int64_t group_multiplier_count(std::int32_t capacity);
  // The doubles of each member's pivot-row panel: a group's steps by the widest range of columns
  // a member applies it to, all columns on one thread, under a share of them on more.
  static std::int64_t pivot_panel_count(std::int32_t threads, std::int32_t capacity);

 private:
  std::int32_t capacity_;
  std::vector<AlignedBlock<Workspace>> workspaces_;
  std::vector<AlignedArray<double>> pivot_panels_;
  AlignedArray<double> group_multipliers_;
  std::vector<AlignedBlock<GroupSteps>> group_steps_;
  std::atomic<std::int32_t> next_item_[2] = {};
  std::atomic<std::int32_t> items_done_ = 0;
  std::unique_ptr<ThreadTeam> members_;
};

}  // namespace velnor::detail
