// SPDX-License-Identifier: Apache-2.0
#pragma once

// A group's own rows in the columns it is applied to: a triangle, since row r takes only the
// group's steps above it. Solved one tile of rows at a time from the top, so that each tile
// first takes the steps above it through the tiled update, their pivot-row entries final, then
// its own steps.
//
// Include this after every standard header, as classic/lu.h.

#include <cstdint>

#include "blocked/group.h"
#include "blocked/tile_update.h"
#include "blocked/workspace.h"

namespace velnor::detail {

template <class K>
struct Triangle {
  static constexpr std::int32_t kTileRows = K::kTileRows;
  static constexpr std::int32_t kTileColumns = K::kTileColumns;
  using Update = TileUpdate<K>;

  // Solves the group's own rows of columns [jc, jc_end), at most kChunkBlocks column blocks,
  // with the own rows' multipliers packed at `multipliers`. Leaves each block's pivot-row entries
  // and zero steps in ws for the rows below.
  static void solve_own_rows(const LuTarget& t, const Group& g, TileScratchOf<K>& ws,
                             const double* multipliers_base, std::int32_t jc, std::int32_t jc_end) {
    for (std::int32_t b = 0; b < kChunkBlocks; ++b) ws.zero_count[b] = 0;
    std::int32_t packed_steps = 0;  // steps whose pivot-row entries are final and packed
    for (std::int32_t t0 = 0; g.s0 + t0 < g.s1; t0 += kTileRows) {
      const std::int32_t r0 = g.s0 + t0;
      const std::int32_t tile_rows = g.s1 - r0 < kTileRows ? g.s1 - r0 : kTileRows;
      std::int32_t own_end = packed_steps;
      while (own_end < g.active && g.active_steps[own_end] < r0 + tile_rows) ++own_end;
      const double* multipliers = multipliers_base + t0 * g.active;
      const bool whole = tile_rows == kTileRows && own_end - packed_steps == kTileRows;
      // The blocks' updates first, then their own steps: the short dependent chains of the
      // blocks' own steps sit side by side, where the processor overlaps them.
      if (packed_steps > 0) {
        for (std::int32_t jb = jc, b = 0; jb < jc_end; jb += kTileColumns, ++b) {
          const std::int32_t columns = jc_end - jb < kTileColumns ? jc_end - jb : kTileColumns;
          Update::update(t, ws, tile_rows, columns, multipliers, packed_steps, r0, jb, b);
        }
      }
      typename K::RowMask zero_rows[std::size_t{kChunkBlocks}] = {};
      for (std::int32_t jb = jc, b = 0; jb < jc_end; jb += kTileColumns, ++b) {
        const std::int32_t columns = jc_end - jb < kTileColumns ? jc_end - jb : kTileColumns;
        if (whole) {
          double* tile[std::size_t{kTileColumns}];
          for (std::int32_t c = 0; c < columns; ++c) tile[c] = t.a[jb + c] + r0;
          zero_rows[b] = K::solve_tile(multipliers + packed_steps * kTileRows, tile, columns);
        } else {
          own_steps_one_by_one(t, g, multipliers, packed_steps, own_end, r0, tile_rows, jb,
                               columns);
        }
      }
      for (std::int32_t jb = jc, b = 0; jb < jc_end; jb += kTileColumns, ++b) {
        const std::int32_t columns = jc_end - jb < kTileColumns ? jc_end - jb : kTileColumns;
        // A whole tile's solve has said which of its steps hold a zero: its steps are the
        // active steps from packed_steps on, one per row.
        Update::find_pivot_rows(t, g, ws, packed_steps, own_end, jb, columns, b, !whole);
        if (!whole || zero_rows[b] == 0) continue;
        ws.zero_entries = true;
        for (std::int32_t q = 0; q < kTileRows; ++q) {
          if ((zero_rows[b] >> q & 1U) != 0)
            ws.zero_steps[b][ws.zero_count[b]++] = packed_steps + q;
        }
      }
      packed_steps = own_end;
    }
  }

  // A partial tile, or one holding a zero-pivot step: its own active steps [from, to), one at a
  // time, on the rows below each.
  static void own_steps_one_by_one(const LuTarget& t, const Group& g, const double* multipliers,
                                   std::int32_t from, std::int32_t to, std::int32_t r0,
                                   std::int32_t tile_rows, std::int32_t jb, std::int32_t columns) {
    for (std::int32_t s = from; s < to; ++s) {
      const std::int32_t q = g.active_steps[s] - r0;
      const double* m = multipliers + s * kTileRows;
      for (std::int32_t c = 0; c < columns; ++c) {
        double* column = t.a[jb + c] + r0;
        const double u = column[q];
        if (u == 0.0) continue;
        for (std::int32_t i = q + 1; i < tile_rows; ++i) {
          const double p = u * m[i];
          column[i] = column[i] + p;
        }
      }
    }
  }
};

}  // namespace velnor::detail
