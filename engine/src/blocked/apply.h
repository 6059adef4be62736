// SPDX-License-Identifier: Apache-2.0
#pragma once

// Applying a factored group of steps to the columns right of it: for a few column blocks at a
// time, the group's row exchanges, then its own rows (a triangle), then the rows below them
// through the tile kernel.
//
// Include this after every standard header, as classic/lu.h.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blocked/exchange.h"
#include "blocked/group.h"
#include "blocked/packing.h"
#include "blocked/stage_times.h"
#include "blocked/tile_update.h"
#include "blocked/triangle.h"
#include "blocked/workspace.h"

namespace velnor::detail {

template <class K>
struct GroupApplication {
  static constexpr std::int32_t kTileRows = K::kTileRows;
  static constexpr std::int32_t kTileColumns = K::kTileColumns;
  static constexpr std::int32_t kChunkColumns = kChunkBlocks * kTileColumns;
  using Pack = Packing<K>;
  using Update = TileUpdate<K>;

  // The packed size of the group's own rows, where the rows below start.
  static std::int32_t own_rows_size(const Group& g) {
    return Pack::round_up_to_tile(g.s1 - g.s0) * g.active;
  }

  // Applies the group to the chunk of columns [jc, jc_end), at most kChunkColumns wide: its
  // exchanges, its own rows with the multipliers packed at `own`, and rows [s1, s1 + rows_below)
  // with theirs packed at `below`.
  static void apply_to_chunk(const LuTarget& t, const Group& g, TileScratchOf<K>& ws,
                             const double* own, const double* below, std::int32_t rows_below,
                             std::int32_t jc, std::int32_t jc_end) {
    {
      VELNOR_STAGE(Stage::exchanges);
      exchange_rows(t, g, jc, jc_end);
    }
    {
      VELNOR_STAGE(Stage::triangle);
      Triangle<K>::solve_own_rows(t, g, ws, own, jc, jc_end);
    }
    VELNOR_STAGE(Stage::tiles);
    for (std::int32_t jb = jc, b = 0; jb < jc_end; jb += kTileColumns, ++b) {
      const std::int32_t columns = jc_end - jb < kTileColumns ? jc_end - jb : kTileColumns;
      Update::update_rows(t, g, ws, rows_below, columns, below, g.s1, jb, b);
    }
  }

  // The rows of one later pass: their multipliers, at most kPassCapacity, stay in the
  // second-level cache while every column of the range streams past them.
  static std::int32_t pass_rows(const Group& g) {
    return std::min(kMultiplierCapacity, kPassCapacity) / (g.active * kTileRows) * kTileRows;
  }

  // Applies the group to the columns [j0, j1), which hold every step before it: each chunk of
  // columns through its exchanges, its own rows and the first first_rows rows below; then the
  // further rows below in passes over all the columns, the multipliers of the pass of rows
  // [b0, b0 + rows) at multipliers_for(b0, rows).
  template <class PassMultipliers>
  static void apply_in_passes(const LuTarget& t, const Group& g, TileScratchOf<K>& scratch,
                              const double* own, const double* below, std::int32_t first_rows,
                              std::int32_t j0, std::int32_t j1, PassMultipliers&& multipliers_for) {
    scratch.zero_entries = false;
    const std::int32_t panel_end =
        g.s1 + first_rows < t.n ? panel_columns_end(g, scratch, j0, j1) : j0;
    for (std::int32_t jc = j0; jc < j1; jc += kChunkColumns) {
      const std::int32_t jc_end = j1 - jc < kChunkColumns ? j1 : jc + kChunkColumns;
      apply_to_chunk(t, g, scratch, own, below, first_rows, jc, jc_end);
      if (jc < panel_end) keep_pivot_rows(g, scratch, jc - j0, std::min(jc_end, panel_end) - jc);
    }
    const std::int32_t later_rows = pass_rows(g);
    for (std::int32_t b0 = g.s1 + first_rows; b0 < t.n; b0 += later_rows) {
      const std::int32_t rows = t.n - b0 < later_rows ? t.n - b0 : later_rows;
      const double* const multipliers = multipliers_for(b0, rows);
      for (std::int32_t jb = j0; jb < j1; jb += kTileColumns) {
        const std::int32_t columns = j1 - jb < kTileColumns ? j1 - jb : kTileColumns;
        VELNOR_STAGE(Stage::tiles);
        scratch.zero_count[0] = 0;
        // The first pass has looked at every entry; without a zero there, none to look for.
        if (jb < panel_end) {
          Update::find_panel_rows(g, scratch,
                                  scratch.pivot_panel + std::int64_t{jb - j0} * g.active, columns,
                                  0, scratch.zero_entries);
        } else {
          Update::find_pivot_rows(t, g, scratch, 0, g.active, jb, columns, 0, scratch.zero_entries);
        }
        typename Update::NextBlock next;
        const std::int32_t jn = jb + kTileColumns;
        if (jn < j1) {
          next.columns = t.a + jn;
          next.column_count = j1 - jn < kTileColumns ? j1 - jn : kTileColumns;
          if (jn < panel_end) {
            next.entries = scratch.pivot_panel + std::int64_t{jn - j0} * g.active;
            next.entry_count = next.column_count * g.active;
          }
        }
        Update::update_rows(t, g, scratch, rows, columns, multipliers, b0, jb, 0, next);
      }
    }
  }

  // Where the columns end, from j0 on, whose pivot-row entries the panel holds: as many whole
  // column blocks as it has room for, or all of [j0, j1).
  static std::int32_t panel_columns_end(const Group& g, const TileScratchOf<K>& scratch,
                                        std::int32_t j0, std::int32_t j1) {
    const std::int64_t room = scratch.pivot_panel_capacity / g.active;
    if (room >= j1 - j0) return j1;
    return j0 + static_cast<std::int32_t>(room / kTileColumns * kTileColumns);
  }

  // Copies the final pivot-row entries of the chunk just applied, columns [at, at + columns)
  // of the range, into the panel, while they are still in cache.
  static void keep_pivot_rows(const Group& g, TileScratchOf<K>& scratch, std::int32_t at,
                              std::int32_t columns) {
    VELNOR_STAGE(Stage::packing);
    const auto bytes = static_cast<std::size_t>(g.active) * sizeof(double);
    for (std::int32_t c = 0; c < columns; ++c) {
      double* out = scratch.pivot_panel + std::int64_t{at + c} * g.active;
      std::memcpy(out, scratch.pivot_rows[c / kTileColumns][c % kTileColumns], bytes);
    }
  }

  // Applies the group to the columns [j0, j1) in one thread's workspace, packing as it goes: the
  // rows below that fit the buffer beside the own rows go with each chunk, and each later pass
  // is packed in its turn.
  static void apply(const LuTarget& t, const Group& g, WorkspaceOf<K>& ws, std::int32_t j0,
                    std::int32_t j1) {
    if (g.active == 0) return;
    const std::int32_t own_size = own_rows_size(g);
    double* const below = ws.multipliers + own_size;
    const std::int32_t block_rows =
        (kMultiplierCapacity - own_size) / (g.active * kTileRows) * kTileRows;
    const std::int32_t first_rows = t.n - g.s1 < block_rows ? t.n - g.s1 : block_rows;
    {
      VELNOR_STAGE(Stage::packing);
      Pack::pack_own_rows(t, g, ws.multipliers);
      Pack::pack_rows_below(t, g, g.s1, first_rows, below);
    }
    // The own rows are solved before the later passes: those take the whole buffer.
    apply_in_passes(t, g, ws.scratch, ws.multipliers, below, first_rows, j0, j1,
                    [&](std::int32_t b0, std::int32_t rows) {
                      VELNOR_STAGE(Stage::packing);
                      Pack::pack_rows_below(t, g, b0, rows, ws.multipliers);
                      return ws.multipliers;
                    });
  }

  // Applies the group to the columns [j0, j1), every multiplier packed beforehand: the own rows'
  // at own, and those of all rows below, in order, at below.
  static void apply_packed(const LuTarget& t, const Group& g, TileScratchOf<K>& scratch,
                           const double* own, const double* below, std::int32_t j0,
                           std::int32_t j1) {
    const std::int32_t first_rows = std::min(t.n - g.s1, pass_rows(g));
    apply_in_passes(t, g, scratch, own, below, first_rows, j0, j1,
                    [&](std::int32_t b0, std::int32_t) { return below + (b0 - g.s1) * g.active; });
  }
};

}  // namespace velnor::detail
