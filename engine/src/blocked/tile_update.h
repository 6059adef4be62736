// SPDX-License-Identifier: Apache-2.0
#pragma once

// The tiled update: rows of a few columns take a run of a group's packed steps through the tile
// kernel, each element its steps in increasing order, the product rounded before its add. A step
// whose pivot-row entry is zero in one of the columns is taken out of the run and applied column
// by column, skipping the zero ones, as the classic update skips a column.
//
// Include this after every standard header, as classic/lu.h.

#include <cstdint>

#include "blocked/group.h"
#include "blocked/stage_times.h"
#include "blocked/workspace.h"

namespace velnor::detail {

// From this order on the matrix outgrows a 32 MB third-level cache, and each tile of a column
// block fetches the next tile's rows while it runs; below it the fetches only took load slots from
// the kernel: without them the tiles ran 1.6 % faster at order 200 and 1.2 % at 1000 on Zen 5.
inline constexpr std::int32_t kTileFetchOrder = 2048;

template <class K>
struct TileUpdate {
  static constexpr std::int32_t kTileRows = K::kTileRows;
  static constexpr std::int32_t kTileColumns = K::kTileColumns;

  // Points block b at the pivot-row entries of columns [jb, jb + columns) and lists the active
  // steps in [s_begin, s_end) where one of them is zero. The entries are final by now. Without a
  // zero pivot the steps are consecutive rows and the kernel reads them in place, which saves
  // copying them again for every block of rows; otherwise the steps of [s_begin, s_end) are
  // copied.
  static void find_pivot_rows(const LuTarget& t, const Group& g, TileScratchOf<K>& ws,
                              std::int32_t s_begin, std::int32_t s_end, std::int32_t jb,
                              std::int32_t columns, std::int32_t b, bool look_for_zeros = true) {
    const double** rows = ws.pivot_rows[b];
    for (std::int32_t c = 0; c < columns; ++c) {
      const double* column = t.a[jb + c];
      if (g.consecutive) {
        rows[c] = column + g.s0;
        continue;
      }
      double* out = ws.pivot_row_entries[b] + c * kMaxGroupSteps;
      for (std::int32_t s = s_begin; s < s_end; ++s) out[s] = column[g.active_steps[s]];
      rows[c] = out;
    }
    if (look_for_zeros) list_zero_steps(ws, s_begin, s_end, columns, b);
  }

  // Points block b at its columns' entries of every active step in the panel, the first at
  // `entries`, and lists the steps where one of them is zero if look_for_zeros.
  static void find_panel_rows(const Group& g, TileScratchOf<K>& ws, const double* entries,
                              std::int32_t columns, std::int32_t b, bool look_for_zeros) {
    for (std::int32_t c = 0; c < columns; ++c) ws.pivot_rows[b][c] = entries + c * g.active;
    if (look_for_zeros) list_zero_steps(ws, 0, g.active, columns, b);
  }

  // Lists the steps in [s_begin, s_end) where one of block b's pivot-row entries is zero.
  static void list_zero_steps(TileScratchOf<K>& ws, std::int32_t s_begin, std::int32_t s_end,
                              std::int32_t columns, std::int32_t b) {
    const double* const* rows = ws.pivot_rows[b];
    // Zeros are rare: one quick pass finds whether there are any, written so that GCC vectorises
    // it (a compare and an and per register).
    // A tile's own steps, the usual range, get a loop of fixed length that GCC unrolls.
    double none = 1.0;
    for (std::int32_t c = 0; c < columns; ++c) {
      const double* u = rows[c] + s_begin;
      if (s_end - s_begin == kTileRows) {
        for (std::int32_t s = 0; s < kTileRows; ++s) none = u[s] == 0.0 ? 0.0 : none;
      } else {
        for (std::int32_t s = 0; s < s_end - s_begin; ++s) none = u[s] == 0.0 ? 0.0 : none;
      }
    }
    if (none != 0.0) return;
    ws.zero_entries = true;
    for (std::int32_t s = s_begin; s < s_end; ++s) {
      bool zero = false;
      for (std::int32_t c = 0; c < columns; ++c) zero = zero || rows[c][s] == 0.0;
      if (zero) ws.zero_steps[b][ws.zero_count[b]++] = s;
    }
  }

  // Applies the first `steps` packed steps to the tile of rows [r0, r0 + rows) of columns
  // [jb, jb + columns), given the tile's packed multipliers and block b's pivot-row entries.
  static void update(const LuTarget& t, TileScratchOf<K>& ws, std::int32_t rows,
                     std::int32_t columns, const double* multipliers, std::int32_t steps,
                     std::int32_t r0, std::int32_t jb, std::int32_t b) {
    double* tile[std::size_t{kTileColumns}];
    const bool whole = rows == kTileRows;
    // A set with short-tile kernels updates a partial tile in place.
    constexpr bool kShortInPlace = ShortTileKernels<K>;
    const bool in_place = whole || kShortInPlace;
    for (std::int32_t c = 0; c < columns; ++c) {
      if (in_place) {
        tile[c] = t.a[jb + c] + r0;
        continue;
      }
      // A partial tile runs through a whole one in the workspace; its extra rows are dropped.
      tile[c] = ws.edge_tile + c * kTileRows;
      for (std::int32_t i = 0; i < kTileRows; ++i) {
        tile[c][i] = i < rows ? t.a[jb + c][r0 + i] : 0.0;
      }
    }
    const double* const* entries = ws.pivot_rows[b];
    // The kernel over steps [from, to).
    const auto run = [&](std::int32_t from, std::int32_t to) {
      const double* u[std::size_t{kTileColumns}];
      for (std::int32_t c = 0; c < columns; ++c) u[c] = entries[c] + from;
      if constexpr (kShortInPlace) {
        if (!whole) {
          K::update_short_tile(to - from, multipliers + from * kTileRows, u, tile, columns, rows);
          return;
        }
      }
      K::update_tile(to - from, multipliers + from * kTileRows, u, tile, columns);
    };
    const std::int32_t* zero_steps = ws.zero_steps[b];
    std::int32_t s = 0;
    for (std::int32_t z = 0; z < ws.zero_count[b] && zero_steps[z] < steps; ++z) {
      const std::int32_t zero_step = zero_steps[z];
      if (zero_step > s) run(s, zero_step);
      // The classic update skips a column at a zero pivot-row entry; so must every element here,
      // or -0 would become +0 and zero times infinity NaN.
      const double* m = multipliers + zero_step * kTileRows;
      for (std::int32_t c = 0; c < columns; ++c) {
        const double entry = entries[c][zero_step];
        if (entry == 0.0) continue;
        for (std::int32_t i = 0; i < rows; ++i) {
          const double p = entry * m[i];
          tile[c][i] = tile[c][i] + p;
        }
      }
      s = zero_step + 1;
    }
    if (steps > s) run(s, steps);
    if (!in_place) {
      for (std::int32_t c = 0; c < columns; ++c) {
        for (std::int32_t i = 0; i < rows; ++i) t.a[jb + c][r0 + i] = tile[c][i];
      }
    }
  }

  // What the block after this one reads first, to be fetched while this one runs: its pivot-row
  // entries, contiguous in the panel, and the top of its columns.
  struct NextBlock {
    const double* entries = nullptr;
    std::int32_t entry_count = 0;
    double* const* columns = nullptr;
    std::int32_t column_count = 0;
  };

  // Applies every packed step of the group to rows [r0, r0 + rows) of columns
  // [jb, jb + columns), tile by tile, with the pivot-row entries found for block b.
  static void update_rows(const LuTarget& t, const Group& g, TileScratchOf<K>& ws,
                          std::int32_t rows, std::int32_t columns, const double* multipliers,
                          std::int32_t r0, std::int32_t jb, std::int32_t b,
                          const NextBlock& next = {}) {
    VELNOR_TILE_FLOPS(2.0 * g.active * rows * columns);
    std::int32_t t0 = 0;
    if (ws.zero_count[b] == 0) {
      // The common case, every whole tile straight through the kernel: the pointers only move
      // down by a tile, and the per-tile work of update() would cost as much as a short kernel.
      const double* u[std::size_t{kTileColumns}];
      double* tile[std::size_t{kTileColumns}];
      for (std::int32_t c = 0; c < columns; ++c) {
        u[c] = ws.pivot_rows[b][c];
        tile[c] = t.a[jb + c] + r0;
      }
      // A set's kernel for a column of whole tiles saves a call per tile; where the next block
      // is to be fetched meanwhile, the tiles go one by one, the fetches between them.
      if constexpr (requires { K::update_six_column_tiles; }) {
        if (columns == kTileColumns && rows >= kTileRows && next.entry_count == 0 &&
            next.column_count == 0) {
          K::update_six_column_tiles(g.active, multipliers, u, tile, rows / kTileRows);
          t0 = rows / kTileRows * kTileRows;
        }
      }
      // The next block's entries a slice per tile, so that the fetches spread over the block; the
      // top of its columns with the last tiles, late enough to stay in cache until it starts.
      constexpr std::int32_t kLine = 64 / sizeof(double);
      const std::int32_t tiles = rows / kTileRows;
      const std::int32_t slice =
          tiles > 0 ? (next.entry_count + tiles * kLine - 1) / (tiles * kLine) * kLine : 0;
      std::int32_t fetched = 0;
      for (std::int32_t i = 0; t0 + kTileRows <= rows; t0 += kTileRows, ++i) {
        for (const std::int32_t end = fetched + slice; fetched < end && fetched < next.entry_count;
             fetched += kLine) {
          __builtin_prefetch(next.entries + fetched, 0, 2);
        }
        if (i + 2 == tiles) {
          for (std::int32_t c = 0; c < next.column_count; ++c) {
            for (std::int32_t e = 0; e < 3 * kLine && e < rows; e += kLine) {
              __builtin_prefetch(next.columns[c] + r0 + e, 1, 3);
            }
          }
        }
        if (t.n >= kTileFetchOrder && t0 + 2 * kTileRows <= rows) {
          for (std::int32_t c = 0; c < columns; ++c) {
            for (std::int32_t e = 0; e < kTileRows; e += kLine) {
              __builtin_prefetch(tile[c] + kTileRows + e, 1, 3);
            }
          }
        }
        K::update_tile(g.active, multipliers + t0 * g.active, u, tile, columns);
        for (std::int32_t c = 0; c < columns; ++c) tile[c] += kTileRows;
      }
    }
    for (; t0 < rows; t0 += kTileRows) {
      const std::int32_t tile_rows = rows - t0 < kTileRows ? rows - t0 : kTileRows;
      update(t, ws, tile_rows, columns, multipliers + t0 * g.active, g.active, r0 + t0, jb, b);
    }
  }
};

}  // namespace velnor::detail
