// SPDX-License-Identifier: Apache-2.0
#pragma once

// The blocked factorisation's sizes and working storage. The storage is one plain block of
// bounded size, the same for every kernel set (sized for the largest tile), so that a run can
// allocate it with its other storage before anything is timed.

#include <cstddef>
#include <cstdint>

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
// The largest tile any kernel set uses; each set's tile is checked against it.
inline constexpr std::int32_t kMaxTileRows = 16;
inline constexpr std::int32_t kMaxTileColumns = 12;
// Packed multipliers: a group's own rows, then as many rows below it as fit; further rows below
// follow in later passes.
inline constexpr std::int32_t kMultiplierCapacity = 2 * 128 * kMaxGroupSteps;
static_assert(kMultiplierCapacity >= ((kMaxGroupSteps + kMaxTileRows - 1) / kMaxTileRows + 1) *
                                         kMaxTileRows * kMaxGroupSteps);
// The multipliers of one later pass, at most 256 KB: with the tiles and pivot-row entries that
// stream past them they stay in a 512 KB second-level cache.
inline constexpr std::int32_t kPassCapacity = 32 * 1024;
static_assert(kPassCapacity >= kMaxTileRows * kMaxGroupSteps);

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

// What the update of one chunk of columns keeps while it runs: per column block, where its
// pivot-row entries are and which of its steps hold a zero entry.
struct TileScratch {
  // Copies of pivot-row entries, kMaxGroupSteps per column, for groups with a zero pivot.
  alignas(64) double pivot_row_entries[std::size_t{kChunkBlocks}]
                                      [std::size_t{kMaxGroupSteps * kMaxTileColumns}];
  alignas(64) double edge_tile[std::size_t{kMaxTileRows * kMaxTileColumns}];
  std::int32_t zero_steps[std::size_t{kChunkBlocks}][std::size_t{kMaxGroupSteps}];
  std::int32_t zero_count[std::size_t{kChunkBlocks}];
  // Block b's pivot-row entries: pivot_rows[b][c][s] is active step s's entry of column c.
  const double* pivot_rows[std::size_t{kChunkBlocks}][std::size_t{kMaxTileColumns}];
  bool zero_entries;  // whether a pivot-row entry of the group is zero
  // The group's pivot-row entries gathered by the first pass for the later ones, column after
  // column, each its active steps' entries in order: one long stream where the entries in place
  // are short runs a column apart. Room for pivot_panel_capacity doubles; none when 0.
  double* pivot_panel;
  std::int64_t pivot_panel_capacity;
};

// Everything one thread of the factorisation works in, about 540 KB.
struct Workspace {
  alignas(64) double multipliers[std::size_t{kMultiplierCapacity}];
  GroupSteps steps;
  TileScratch scratch;
};

}  // namespace velnor::detail
