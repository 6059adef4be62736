// SPDX-License-Identifier: Apache-2.0
#pragma once

// The blocked factorisation's sizes and working storage. The storage is one plain block of
// bounded size, sized for the tile of the kernel set that runs, so that a run can allocate it
// with its other storage before anything is timed.

#include <cstddef>
#include <cstdint>

#include "velnor/kernel_set.h"

namespace velnor::detail {

// The most steps one delayed update carries; wider ranges are split into groups of this size.
// Longer groups load and store each tile of the trailing matrix less often per step. Measured
// against 128 and 192: at order 1000 (groups of 200) 240 is 2 to 5% faster than 128, and order
// 200 becomes one recursive range instead of two groups, about 4% faster than with 192.
inline constexpr std::int32_t kMaxGroupSteps = 240;
// Ranges of at most this many steps are factored by the classic steps directly.
inline constexpr std::int32_t kLeafWidth = 8;
// Column blocks whose own rows are solved side by side: their chains of dependent steps
// interleave instead of waiting on each other. Two were about 1% faster than four at order 200
// and the same at 1000: the chunk's columns stay closer in cache from its exchanges to its
// update.
inline constexpr std::int32_t kChunkBlocks = 2;
// Packed multipliers: a group's own rows, then as many rows below it as fit; further rows below
// follow in later passes.
inline constexpr std::int32_t kMultiplierCapacity = 2 * 128 * kMaxGroupSteps;
// The multipliers of one later pass, at most 256 KB: with the tiles and pivot-row entries that
// stream past them they stay in a 512 KB second-level cache.
inline constexpr std::int32_t kPassCapacity = 32 * 1024;

// A row below a group that the group's exchanges move, and the last step that moved it.
struct MovedRow {
  std::int32_t row;
  std::int32_t last_step;
};

// Where a group's step lists live.
struct GroupSteps {
  std::int32_t active_steps[std::size_t{kMaxGroupSteps}];
  MovedRow moved_rows[std::size_t{kMaxGroupSteps}];
};

// What the update of one chunk of columns keeps while it runs, for a tile of kTileRows by up to
// kTileColumns: per column block, where its pivot-row entries are and which of its steps hold a
// zero entry.
template <std::int32_t kTileRows, std::int32_t kTileColumns>
struct TileScratch {
  // Copies of pivot-row entries, kMaxGroupSteps per column, for groups with a zero pivot.
  alignas(64) double pivot_row_entries[std::size_t{kChunkBlocks}]
                                      [std::size_t{kMaxGroupSteps * kTileColumns}];
  alignas(64) double edge_tile[std::size_t{kTileRows * kTileColumns}];
  std::int32_t zero_steps[std::size_t{kChunkBlocks}][std::size_t{kMaxGroupSteps}];
  std::int32_t zero_count[std::size_t{kChunkBlocks}];
  // Block b's pivot-row entries: pivot_rows[b][c][s] is active step s's entry of column c.
  const double* pivot_rows[std::size_t{kChunkBlocks}][std::size_t{kTileColumns}];
  bool zero_entries;  // whether a pivot-row entry of the group is zero
  // The group's pivot-row entries gathered by the first pass for the later ones, column after
  // column, each its active steps' entries in order: one long stream where the entries in place
  // are short runs a column apart. Room for pivot_panel_capacity doubles; none when 0.
  double* pivot_panel;
  std::int64_t pivot_panel_capacity;
};

// Everything one thread of the factorisation works in, for that tile: about 520 KB, nearly all
// of it the packed multipliers.
template <std::int32_t kTileRows, std::int32_t kTileColumns>
struct Workspace {
  static_assert(kTileRows >= 1 && kTileColumns >= 1);
  static_assert(kMultiplierCapacity >=
                    ((kMaxGroupSteps + kTileRows - 1) / kTileRows + 1) * kTileRows * kMaxGroupSteps,
                "a group's own rows and one tile of rows below must fit the packed multipliers");
  static_assert(kPassCapacity >= kTileRows * kMaxGroupSteps,
                "one tile of rows must fit a later pass");
  alignas(64) double multipliers[std::size_t{kMultiplierCapacity}];
  GroupSteps steps;
  TileScratch<kTileRows, kTileColumns> scratch;
};

// The workspace and scratch of the kernel policy K's tile.
template <class K>
using WorkspaceOf = Workspace<K::kTileRows, K::kTileColumns>;
template <class K>
using TileScratchOf = TileScratch<K::kTileRows, K::kTileColumns>;

// The blocked shape of K: its tile and the size of its workspace.
template <class K>
constexpr BlockedShape blocked_shape_of() {
  return {K::kTileRows, K::kTileColumns, sizeof(WorkspaceOf<K>)};
}

}  // namespace velnor::detail
