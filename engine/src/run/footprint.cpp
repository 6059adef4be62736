// SPDX-License-Identifier: Apache-2.0
#include <cstddef>
#include <thread>

#include "blocked/team.h"
#include "blocked/workspace.h"
#include "memory/storage.h"
#include "velnor/run_footprint.h"

namespace velnor {
namespace {

// An AlignedBlock or AlignedArray of that many bytes.
std::uint64_t aligned_bytes(std::uint64_t bytes) {
  return bytes + detail::AlignedArray<std::byte>::kAlignment - 1;
}

// What RunStorage requests for a capacity of m: its vectors, then the columns' block.
std::uint64_t storage_bytes(std::uint64_t m) {
  const auto stride = static_cast<std::uint64_t>(
      detail::ColumnStorage::column_stride(static_cast<std::int64_t>(m) + 1));
  return m * (2 * sizeof(double) + sizeof(std::int32_t) + sizeof(double*)) +
         aligned_bytes(m * stride * sizeof(double));
}

// What BlockedTeam requests for the set's shape: its three vectors (the steps' one reserved
// whatever the count), a workspace and a pivot-row panel per thread, and on more than one thread
// the shared multipliers, two groups' steps and the threads' own records.
std::uint64_t team_bytes(const BlockedShape& shape, std::int32_t threads, std::int32_t capacity) {
  const auto count = static_cast<std::uint64_t>(threads < 1 ? 1 : threads);
  const auto panel = static_cast<std::uint64_t>(
      detail::BlockedTeam::pivot_panel_count(shape.tile_columns, threads, capacity));
  std::uint64_t bytes =
      count * (sizeof(detail::AlignedArray<std::byte>) + aligned_bytes(shape.workspace_bytes) +
               sizeof(detail::AlignedArray<double>) + aligned_bytes(panel * sizeof(double))) +
      2 * sizeof(detail::AlignedBlock<detail::GroupSteps>);
  if (count == 1) return bytes;
  bytes += aligned_bytes(static_cast<std::uint64_t>(detail::BlockedTeam::group_multiplier_count(
                             shape.tile_rows, capacity)) *
                         sizeof(double));
  bytes += 2 * aligned_bytes(sizeof(detail::GroupSteps));
  // The team itself, its thread handles, and each thread's start record (a few words).
  bytes += sizeof(detail::ThreadTeam) + (count - 1) * (sizeof(std::thread) + 64);
  return bytes;
}

}  // namespace

std::uint64_t run_footprint_bytes(std::int32_t n, Solver solver, std::int32_t threads,
                                  const KernelSet& kernels) {
  const std::uint64_t m = n < 0 ? 0 : static_cast<std::uint64_t>(n);
  std::uint64_t bytes = storage_bytes(m);
  if (solver == Solver::blocked) bytes += team_bytes(kernels.blocked_shape, threads, n);
  return bytes;
}

}  // namespace velnor
