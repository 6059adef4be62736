// SPDX-License-Identifier: Apache-2.0
#pragma once

// Packing a group's multipliers for the tile kernels: tile by tile, kTileRows values per active
// step, each element's multipliers as it meets them.
//
// The classic form never exchanges rows of a column after its own step. A delayed column takes
// all exchanges of a group of steps first; an element then sits in the row it reaches at the end
// of the group, and meets at step k the multiplier of the row it occupied at step k: column k's
// multiplier moved by the group's later exchanges. Those moved copies live only in the packed
// buffers; the matrix keeps the classic form throughout.
//
// Include this after every standard header, as classic/lu.h.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "blocked/group.h"

namespace velnor::detail {

template <class K>
struct Packing {
  static constexpr std::int32_t kTileRows = K::kTileRows;

  // The number of packed rows a range of rows takes: whole tiles.
  static std::int32_t round_up_to_tile(std::int32_t rows) {
    return (rows + kTileRows - 1) / kTileRows * kTileRows;
  }

  // Where the multiplier of active step s for packed row i lives, starting at base.
  static double* packed(double* base, std::int32_t i, std::int32_t s, std::int32_t active) {
    return base + ((i / kTileRows) * active + s) * kTileRows + i % kTileRows;
  }

  // Packs an element's multipliers of the active steps from `step` down to the group's first into
  // out, at kTileRows apart, given the row it occupied at `step`. Walking down, the element's row
  // before each exchange follows by undoing it.
  static void walk_moved_row(const LuTarget& t, const Group& g, std::int32_t step, std::int32_t row,
                             double* out) {
    if (g.consecutive) {
      // No zero pivot in the group: step k is packed at index k - s0.
      for (std::int32_t k = step; k >= g.s0; --k) {
        out[(k - g.s0) * kTileRows] = t.a[k][row];
        const std::int32_t l = t.pivots[k];
        row = row == k ? l : (row == l ? k : row);
      }
      return;
    }
    std::int32_t s = g.active - 1;
    while (s >= 0 && g.active_steps[s] > step) --s;
    for (std::int32_t k = step; k >= g.s0; --k) {
      if (s >= 0 && g.active_steps[s] == k) out[(s--) * kTileRows] = t.a[k][row];
      const std::int32_t l = t.pivots[k];
      row = row == k ? l : (row == l ? k : row);
    }
  }

  // Packs the multipliers for the group's own rows [s0, s1) at base. Row r is final from its own
  // step on and meets only the steps above it, the first of them from the row its step exchanged
  // it with.
  static void pack_own_rows(const LuTarget& t, const Group& g, double* base) {
    const std::int32_t rows = g.s1 - g.s0;
    for (std::int32_t i = 0; i < rows; ++i) {
      const std::int32_t r = g.s0 + i;
      // Only the steps above the row: its entries for its own and later steps are never read,
      // by the update of the tiles (steps above the tile) nor by their solve (rows below each
      // step).
      if (r > g.s0) walk_moved_row(t, g, r - 1, t.pivots[r], packed(base, i, 0, g.active));
    }
    // The last tile's rows past the group are never stored; give them harmless values.
    for (std::int32_t i = rows; i % kTileRows != 0; ++i) {
      for (std::int32_t s = 0; s < g.active; ++s) *packed(base, i, s, g.active) = 0.0;
    }
  }

  // Packs the multipliers for rows [b0, b0 + rows), all below the group, into base: a plain copy
  // of each step's column, then the moved rows replaced from their last exchange down.
  static void pack_rows_below(const LuTarget& t, const Group& g, std::int32_t b0, std::int32_t rows,
                              double* base) {
    const std::int32_t full_tiles = rows / kTileRows;
    const std::int32_t tail = rows - full_tiles * kTileRows;
    for (std::int32_t s = 0; s < g.active; ++s) {
      const double* column = t.a[g.active_steps[s]] + b0;
      double* out = base + s * kTileRows;
      for (std::int32_t i = 0; i < full_tiles; ++i, out += g.active * kTileRows) {
        // A copy of known size, which GCC makes vector moves; the loop it leaves scalar, not
        // knowing that the two never overlap.
        std::memcpy(out, column + i * kTileRows, sizeof(double) * kTileRows);
      }
      if (tail > 0) {
        const double* in = column + full_tiles * kTileRows;
        for (std::int32_t i = 0; i < kTileRows; ++i) out[i] = i < tail ? in[i] : 0.0;
      }
    }
    const MovedRow* const end = g.moved_rows + g.moved_count;
    const MovedRow* first = std::lower_bound(
        g.moved_rows, end, b0, [](const MovedRow& m, std::int32_t row) { return m.row < row; });
    for (const MovedRow* m = first; m < end && m->row < b0 + rows; ++m) {
      // Up to its last exchange the element sat in the row of that step.
      walk_moved_row(t, g, m->last_step - 1, m->last_step, packed(base, m->row - b0, 0, g.active));
    }
  }
};

}  // namespace velnor::detail
