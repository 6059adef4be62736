#pragma once

// The blocked factorisation: the classic steps regrouped so that most of the work is a
// register-tiled update of many columns by many steps at once, giving the classic factors, pivots
// and indicator bit for bit.
//
// Why it is exact. In the classic order every element a(i, j) right of and below step k receives
// a(i, j) := a(i, j) + u * m, the product rounded before the add, with u the step's pivot-row
// entry of column j and m the multiplier of the row the element occupies at step k; a zero u
// skips the update. Delaying a column's updates and applying them later, tile by tile, gives the
// same bits as long as each element still receives its updates in increasing step order, the
// product first and then the add, with the same u and m, skipping the same ones.
//
// Row exchanges. The classic form never exchanges rows of a column after its own step. A delayed
// column takes all exchanges of a group of steps first; an element then sits in the row it reaches
// at the end of the group, and meets at step k the multiplier of the row it occupied at step k:
// column k's multiplier moved by the group's later exchanges. Those moved copies live only in the
// packed buffers below; the matrix keeps the classic form throughout.
//
// Storage: one workspace of bounded size (about 520 KB for the widest tiles) on the caller's
// stack, so that the factorisation allocates nothing and no buffer grows with the order.
//
// The kernel policy K provides idamax, dscal and daxpy as for the classic routines, and two tile
// kernels over K::kTileRows rows by up to K::kTileColumns columns, each product rounded before
// its add and each element's steps in increasing order:
//   update_tile: for s in 0 .. steps-1, for each column j < columns and row i of the tile:
//     c[j][i] := c[j][i] + u[j][s] * m[s * kTileRows + i]
//   where u[j] holds column j's pivot-row entries, one per step: in place in the matrix when the
//   steps are consecutive rows, as they are unless a pivot was zero, else a packed copy
//   solve_tile, the tile's own kTileRows steps, each on the rows below its own, returning the
//   rows q whose entry c[j][q] is zero in some column j (bit q), for the zero test below: for q in
//   0 .. kTileRows-1, for each column j < columns with u = c[j][q] not zero, for i > q:
//     c[j][i] := c[j][i] + u * m[q * kTileRows + i]
// update_tile needs no zero test: a step whose pivot-row entries hold a zero is taken out of the
// tile's run of steps here and applied column by column, skipping the zero ones.
//
// Include this after every standard header, as classic_lu.h.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "classic_lu.h"
#include "velnor/column_matrix.h"

namespace velnor::detail {

template <class K>
class BlockedFactorisation {
 public:
  static constexpr std::int32_t kTileRows = K::kTileRows;
  static constexpr std::int32_t kTileColumns = K::kTileColumns;
  // The most steps one delayed update carries; wider ranges are split into groups of this size.
  // Longer groups load and store each tile of the trailing matrix less often per step. Measured
  // against 128 and 192: at order 1000 (groups of 200) 240 is 2 to 5% faster than 128, and order
  // 200 becomes one recursive range instead of two groups, about 4% faster than with 192.
  static constexpr std::int32_t kMaxGroupSteps = 240;
  // Ranges of at most this many steps are factored by the classic steps directly.
  static constexpr std::int32_t kLeafWidth = 8;
  // Column blocks whose own rows are solved side by side: their chains of dependent steps
  // interleave instead of waiting on each other. Two were about 1% faster than four at order 200
  // and the same at 1000: the chunk's columns stay closer in cache from its exchanges to its
  // update.
  static constexpr std::int32_t kChunkBlocks = 2;
  // Packed multipliers: a group's own rows, then as many rows below it as fit; further rows below
  // follow in later passes.
  static constexpr std::int32_t kMultiplierCapacity = 2 * 128 * kMaxGroupSteps;
  static_assert(kMultiplierCapacity >=
                ((kMaxGroupSteps + kTileRows - 1) / kTileRows + 1) * kTileRows * kMaxGroupSteps);
  // The multipliers of one later pass, at most 256 KB: with the tiles and pivot-row entries that
  // stream past them they stay in a 512 KB second-level cache.
  static constexpr std::int32_t kPassCapacity = 32 * 1024;
  static_assert(kPassCapacity >= kTileRows * kMaxGroupSteps);

  // A row below a group that the group's exchanges move, and the last step that moved it.
  struct MovedRow {
    std::int32_t row;
    std::int32_t last_step;
  };

  struct Workspace {
    alignas(64) double multipliers[std::size_t{kMultiplierCapacity}];
    // Copies of pivot-row entries, kMaxGroupSteps per column, for groups with a zero pivot.
    alignas(64) double pivot_row_entries[std::size_t{kChunkBlocks}]
                                        [std::size_t{kMaxGroupSteps * kTileColumns}];
    alignas(64) double edge_tile[std::size_t{kTileRows * kTileColumns}];
    std::int32_t active_steps[std::size_t{kMaxGroupSteps}];
    std::int32_t zero_steps[std::size_t{kChunkBlocks}][std::size_t{kMaxGroupSteps}];
    std::int32_t zero_count[std::size_t{kChunkBlocks}];
    MovedRow moved_rows[std::size_t{kMaxGroupSteps}];
  };

  BlockedFactorisation(ColumnMatrix a, std::int32_t n, std::int32_t* pivots, Workspace& workspace)
      : a_(a), n_(n), pivots_(pivots), ws_(workspace) {}

  // Performs the steps k in [c0, c1), k < n - 1, on columns [c0, c1), which hold every step
  // before c0 already; columns from c1 on are left for later.
  void factor_columns(std::int32_t c0, std::int32_t c1) {
    const std::int32_t width = c1 - c0;
    if (width <= kLeafWidth) {
      classic_steps(c0, c1);
      return;
    }
    if (width <= kMaxGroupSteps) {
      const std::int32_t mid = c0 + left_width(width);
      factor_columns(c0, mid);
      apply_steps(c0, mid, mid, c1);
      factor_columns(mid, c1);
      return;
    }
    // Equal groups, each applied to everything right of it before the next is factored.
    const std::int32_t groups = (width + kMaxGroupSteps - 1) / kMaxGroupSteps;
    std::int32_t g0 = c0;
    for (std::int32_t g = 1; g <= groups; ++g) {
      const std::int32_t g1 = c0 + static_cast<std::int32_t>(std::int64_t{width} * g / groups);
      factor_columns(g0, g1);
      if (g1 < c1) apply_steps(g0, g1, g1, c1);
      g0 = g1;
    }
  }

  // The last step whose pivot was zero, among the steps performed so far; 0 when none was.
  std::int32_t indicator() const { return indicator_; }

 private:
  // Splits a range in two, the left part a whole number of tile rows where that leaves a right
  // part, so that the left part's own rows make whole tiles.
  static std::int32_t left_width(std::int32_t width) {
    const std::int32_t half = (width / 2 + kTileRows - 1) / kTileRows * kTileRows;
    return half < width ? half : width / 2;
  }

  static std::int32_t round_up_to_tile(std::int32_t rows) {
    return (rows + kTileRows - 1) / kTileRows * kTileRows;
  }

  // The classic steps, restricted to the columns [c0, c1).
  void classic_steps(std::int32_t c0, std::int32_t c1) {
    for (std::int32_t k = c0; k < c1 && k + 1 < n_; ++k) {
      if (!classic_step<K>(a_, n_, k, c1, pivots_)) indicator_ = k;
    }
  }

  // Applies the factored steps [s0, s1) to the columns [j0, j1), which hold every step before s0.
  // For a few column blocks at a time: the steps' row exchanges, then the steps' own rows (a
  // triangle, solved tile by tile from the top), then the rows below them that fit the packed
  // buffer beside the own rows; further rows below follow in blocks, over all columns.
  void apply_steps(std::int32_t s0, std::int32_t s1, std::int32_t j0, std::int32_t j1) {
    // A step whose pivot was zero did nothing, and its column stays unscaled: leave it out.
    std::int32_t active = 0;
    for (std::int32_t k = s0; k < s1; ++k) {
      if (a_[k][k] != 0.0) ws_.active_steps[active++] = k;
    }
    if (active == 0) return;  // nor did any of them exchange rows
    group_start_ = s0;
    consecutive_ = active == s1 - s0;
    zero_entries_ = false;
    collect_moved_rows(s0, s1);

    const std::int32_t own_size = round_up_to_tile(s1 - s0) * active;
    double* const below = ws_.multipliers + own_size;
    const std::int32_t block_rows =
        (kMultiplierCapacity - own_size) / (active * kTileRows) * kTileRows;
    const std::int32_t first_rows = n_ - s1 < block_rows ? n_ - s1 : block_rows;
    pack_own_rows(s0, s1, active);
    pack_rows_below(s0, s1, active, s1, first_rows, below);

    const std::int32_t chunk_columns = kChunkBlocks * kTileColumns;
    for (std::int32_t jc = j0; jc < j1; jc += chunk_columns) {
      const std::int32_t jc_end = j1 - jc < chunk_columns ? j1 : jc + chunk_columns;
      exchange_rows(s0, s1, jc, jc_end);
      solve_own_rows(s0, s1, active, jc, jc_end);
      for (std::int32_t jb = jc, b = 0; jb < jc_end; jb += kTileColumns, ++b) {
        const std::int32_t columns = jc_end - jb < kTileColumns ? jc_end - jb : kTileColumns;
        update_rows(first_rows, columns, below, active, s1, jb, b);
      }
    }

    // The own rows are solved: later blocks take the whole buffer.
    const std::int32_t later_rows =
        std::min(kMultiplierCapacity, kPassCapacity) / (active * kTileRows) * kTileRows;
    for (std::int32_t b0 = s1 + first_rows; b0 < n_; b0 += later_rows) {
      const std::int32_t rows = n_ - b0 < later_rows ? n_ - b0 : later_rows;
      pack_rows_below(s0, s1, active, b0, rows, ws_.multipliers);
      for (std::int32_t jb = j0; jb < j1; jb += kTileColumns) {
        const std::int32_t columns = j1 - jb < kTileColumns ? j1 - jb : kTileColumns;
        ws_.zero_count[0] = 0;
        // The first pass has looked at every entry; without a zero there, none to look for.
        find_pivot_rows(0, active, jb, columns, 0, zero_entries_);
        update_rows(rows, columns, ws_.multipliers, active, b0, jb, 0);
      }
    }
  }

  // Applies every packed step to rows [r0, r0 + rows) of columns [jb, jb + columns), tile by
  // tile, with the pivot-row entries packed for block b.
  void update_rows(std::int32_t rows, std::int32_t columns, const double* multipliers,
                   std::int32_t active, std::int32_t r0, std::int32_t jb, std::int32_t b) {
    std::int32_t t0 = 0;
    if (ws_.zero_count[b] == 0) {
      // The common case, every whole tile straight through the kernel: the pointers only move
      // down by a tile, and the per-tile work of update() would cost as much as a short kernel.
      const double* u[std::size_t{kTileColumns}];
      double* tile[std::size_t{kTileColumns}];
      for (std::int32_t c = 0; c < columns; ++c) {
        u[c] = pivot_rows_[b][c];
        tile[c] = a_[jb + c] + r0;
      }
      for (; t0 + kTileRows <= rows; t0 += kTileRows) {
        K::update_tile(active, multipliers + t0 * active, u, tile, columns);
        for (std::int32_t c = 0; c < columns; ++c) tile[c] += kTileRows;
      }
    }
    for (; t0 < rows; t0 += kTileRows) {
      const std::int32_t tile_rows = rows - t0 < kTileRows ? rows - t0 : kTileRows;
      update(tile_rows, columns, multipliers + t0 * active, active, r0 + t0, jb, b);
    }
  }

  // The rows below the group that its exchanges move, each once, with the last step that moved
  // it: before that step it meets the multipliers of other rows. The group's first exchange
  // precedes every update of the group, so it moves no multiplier.
  void collect_moved_rows(std::int32_t s0, std::int32_t s1) {
    std::int32_t count = 0;
    MovedRow* rows = ws_.moved_rows;
    for (std::int32_t k = s1 - 1; k > s0; --k) {
      if (pivots_[k] >= s1) rows[count++] = {pivots_[k], k};
    }
    // Of a row's entries, the one kept is its last step.
    std::sort(rows, rows + count, [](const MovedRow& x, const MovedRow& y) {
      return x.row < y.row || (x.row == y.row && x.last_step > y.last_step);
    });
    std::int32_t unique = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      if (unique == 0 || rows[unique - 1].row != rows[i].row) rows[unique++] = rows[i];
    }
    moved_count_ = unique;
  }

  // Where the multiplier of active step s for packed row i lives: tile by tile, kTileRows values
  // per step, starting at base.
  static double* packed(double* base, std::int32_t i, std::int32_t s, std::int32_t active) {
    return base + ((i / kTileRows) * active + s) * kTileRows + i % kTileRows;
  }

  // Packs an element's multipliers of the active steps from `step` down to s0 into out, at
  // kTileRows apart, given the row it occupied at `step`. Walking down, the element's row before
  // each exchange follows by undoing it.
  void walk_moved_row(std::int32_t s0, std::int32_t s1, std::int32_t active, std::int32_t step,
                      std::int32_t row, double* out) {
    if (active == s1 - s0) {
      // No zero pivot in the group: step k is packed at index k - s0.
      for (std::int32_t k = step; k >= s0; --k) {
        out[(k - s0) * kTileRows] = a_[k][row];
        const std::int32_t l = pivots_[k];
        row = row == k ? l : (row == l ? k : row);
      }
      return;
    }
    std::int32_t s = active - 1;
    while (s >= 0 && ws_.active_steps[s] > step) --s;
    for (std::int32_t k = step; k >= s0; --k) {
      if (s >= 0 && ws_.active_steps[s] == k) out[(s--) * kTileRows] = a_[k][row];
      const std::int32_t l = pivots_[k];
      row = row == k ? l : (row == l ? k : row);
    }
  }

  // Packs the multipliers for the group's own rows [s0, s1). Row r is final from its own step on
  // and meets only the steps above it, the first of them from the row its step exchanged it with.
  void pack_own_rows(std::int32_t s0, std::int32_t s1, std::int32_t active) {
    double* const base = ws_.multipliers;
    const std::int32_t rows = s1 - s0;
    for (std::int32_t i = 0; i < rows; ++i) {
      const std::int32_t r = s0 + i;
      // Only the steps above the row: its entries for its own and later steps are never read,
      // by the update of the tiles (steps above the tile) nor by their solve (rows below each
      // step).
      if (r > s0) walk_moved_row(s0, s1, active, r - 1, pivots_[r], packed(base, i, 0, active));
    }
    // The last tile's rows past the group are never stored; give them harmless values.
    for (std::int32_t i = rows; i % kTileRows != 0; ++i) {
      for (std::int32_t s = 0; s < active; ++s) *packed(base, i, s, active) = 0.0;
    }
  }

  // Packs the multipliers for rows [b0, b0 + rows), all below the group, into base: a plain copy
  // of each step's column, then the moved rows replaced from their last exchange down.
  void pack_rows_below(std::int32_t s0, std::int32_t s1, std::int32_t active, std::int32_t b0,
                       std::int32_t rows, double* base) {
    const std::int32_t full_tiles = rows / kTileRows;
    const std::int32_t tail = rows - full_tiles * kTileRows;
    for (std::int32_t s = 0; s < active; ++s) {
      const double* column = a_[ws_.active_steps[s]] + b0;
      double* out = base + s * kTileRows;
      for (std::int32_t t = 0; t < full_tiles; ++t, out += active * kTileRows) {
        // A copy of known size, which GCC makes vector moves; the loop it leaves scalar, not
        // knowing that the two never overlap.
        std::memcpy(out, column + t * kTileRows, sizeof(double) * kTileRows);
      }
      if (tail > 0) {
        const double* in = column + full_tiles * kTileRows;
        for (std::int32_t i = 0; i < kTileRows; ++i) out[i] = i < tail ? in[i] : 0.0;
      }
    }
    const MovedRow* moved = ws_.moved_rows;
    const MovedRow* first =
        std::lower_bound(moved, moved + moved_count_, b0,
                         [](const MovedRow& m, std::int32_t row) { return m.row < row; });
    for (const MovedRow* m = first; m < moved + moved_count_ && m->row < b0 + rows; ++m) {
      // Up to its last exchange the element sat in the row of that step.
      walk_moved_row(s0, s1, active, m->last_step - 1, m->last_step,
                     packed(base, m->row - b0, 0, active));
    }
  }

  // The group's row exchanges, in step order, on the columns [jb, je).
  void exchange_rows(std::int32_t s0, std::int32_t s1, std::int32_t jb, std::int32_t je) {
    for (std::int32_t j = jb; j < je; ++j) {
      double* column = a_[j];
      for (std::int32_t k = s0; k < s1; ++k) {
        const std::int32_t l = pivots_[k];
        if (l == k) continue;
        const double swapped = column[l];
        column[l] = column[k];
        column[k] = swapped;
      }
    }
  }

  // Points block b at the pivot-row entries of columns [jb, jb + columns) and lists the active
  // steps in [s_begin, s_end) where one of them is zero. The entries are final by now. Without a
  // zero pivot the steps are consecutive rows and the kernel reads them in place, which saves
  // copying them again for every block of rows; otherwise the steps of [s_begin, s_end) are
  // copied.
  void find_pivot_rows(std::int32_t s_begin, std::int32_t s_end, std::int32_t jb,
                       std::int32_t columns, std::int32_t b, bool look_for_zeros = true) {
    const double** rows = pivot_rows_[b];
    for (std::int32_t c = 0; c < columns; ++c) {
      const double* column = a_[jb + c];
      if (consecutive_) {
        rows[c] = column + group_start_;
        continue;
      }
      double* out = ws_.pivot_row_entries[b] + c * kMaxGroupSteps;
      for (std::int32_t s = s_begin; s < s_end; ++s) out[s] = column[ws_.active_steps[s]];
      rows[c] = out;
    }
    if (!look_for_zeros) return;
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
    zero_entries_ = true;
    for (std::int32_t s = s_begin; s < s_end; ++s) {
      bool zero = false;
      for (std::int32_t c = 0; c < columns; ++c) zero = zero || rows[c][s] == 0.0;
      if (zero) ws_.zero_steps[b][ws_.zero_count[b]++] = s;
    }
  }

  // Solves the group's own rows of columns [jc, jc_end), one tile of rows at a time from the top
  // and, within it, one column block after another: a tile takes the steps above it through the
  // tiled update, their pivot-row entries final and packed, then its own steps.
  void solve_own_rows(std::int32_t s0, std::int32_t s1, std::int32_t active, std::int32_t jc,
                      std::int32_t jc_end) {
    for (std::int32_t b = 0; b < kChunkBlocks; ++b) ws_.zero_count[b] = 0;
    std::int32_t packed_steps = 0;  // steps whose pivot-row entries are final and packed
    for (std::int32_t t0 = 0; s0 + t0 < s1; t0 += kTileRows) {
      const std::int32_t r0 = s0 + t0;
      const std::int32_t tile_rows = s1 - r0 < kTileRows ? s1 - r0 : kTileRows;
      std::int32_t own_end = packed_steps;
      while (own_end < active && ws_.active_steps[own_end] < r0 + tile_rows) ++own_end;
      const double* multipliers = ws_.multipliers + t0 * active;
      const bool whole = tile_rows == kTileRows && own_end - packed_steps == kTileRows;
      // The blocks' updates first, then their own steps: the short dependent chains of the
      // blocks' own steps sit side by side, where the processor overlaps them.
      if (packed_steps > 0) {
        for (std::int32_t jb = jc, b = 0; jb < jc_end; jb += kTileColumns, ++b) {
          const std::int32_t columns = jc_end - jb < kTileColumns ? jc_end - jb : kTileColumns;
          update(tile_rows, columns, multipliers, packed_steps, r0, jb, b);
        }
      }
      std::uint32_t zero_rows[std::size_t{kChunkBlocks}] = {};
      for (std::int32_t jb = jc, b = 0; jb < jc_end; jb += kTileColumns, ++b) {
        const std::int32_t columns = jc_end - jb < kTileColumns ? jc_end - jb : kTileColumns;
        if (whole) {
          double* tile[std::size_t{kTileColumns}];
          for (std::int32_t c = 0; c < columns; ++c) tile[c] = a_[jb + c] + r0;
          zero_rows[b] = K::solve_tile(multipliers + packed_steps * kTileRows, tile, columns);
        } else {
          // A partial tile, or one holding a zero-pivot step: the same steps, one at a time.
          for (std::int32_t s = packed_steps; s < own_end; ++s) {
            const std::int32_t q = ws_.active_steps[s] - r0;
            const double* m = multipliers + s * kTileRows;
            for (std::int32_t c = 0; c < columns; ++c) {
              double* column = a_[jb + c] + r0;
              const double u = column[q];
              if (u == 0.0) continue;
              for (std::int32_t i = q + 1; i < tile_rows; ++i) {
                const double p = u * m[i];
                column[i] = column[i] + p;
              }
            }
          }
        }
      }
      for (std::int32_t jb = jc, b = 0; jb < jc_end; jb += kTileColumns, ++b) {
        const std::int32_t columns = jc_end - jb < kTileColumns ? jc_end - jb : kTileColumns;
        // A whole tile's solve has said which of its steps hold a zero: its steps are the
        // active steps from packed_steps on, one per row.
        find_pivot_rows(packed_steps, own_end, jb, columns, b, !whole);
        if (!whole || zero_rows[b] == 0) continue;
        zero_entries_ = true;
        for (std::int32_t q = 0; q < kTileRows; ++q) {
          if ((zero_rows[b] >> q & 1U) != 0)
            ws_.zero_steps[b][ws_.zero_count[b]++] = packed_steps + q;
        }
      }
      packed_steps = own_end;
    }
  }

  // Applies the first `steps` packed steps to the tile of rows [r0, r0 + rows) of columns
  // [jb, jb + columns), given the tile's packed multipliers and block b's pivot-row entries.
  void update(std::int32_t rows, std::int32_t columns, const double* multipliers,
              std::int32_t steps, std::int32_t r0, std::int32_t jb, std::int32_t b) {
    double* tile[std::size_t{kTileColumns}];
    const bool whole = rows == kTileRows;
    for (std::int32_t c = 0; c < columns; ++c) {
      if (whole) {
        tile[c] = a_[jb + c] + r0;
        continue;
      }
      // A partial tile runs through a whole one in the workspace; its extra rows are dropped.
      tile[c] = ws_.edge_tile + c * kTileRows;
      for (std::int32_t i = 0; i < kTileRows; ++i) tile[c][i] = i < rows ? a_[jb + c][r0 + i] : 0.0;
    }
    const double* const* entries = pivot_rows_[b];
    // The kernel over steps [from, to).
    const auto run = [&](std::int32_t from, std::int32_t to) {
      const double* u[std::size_t{kTileColumns}];
      for (std::int32_t c = 0; c < columns; ++c) u[c] = entries[c] + from;
      K::update_tile(to - from, multipliers + from * kTileRows, u, tile, columns);
    };
    const std::int32_t* zero_steps = ws_.zero_steps[b];
    std::int32_t s = 0;
    for (std::int32_t z = 0; z < ws_.zero_count[b] && zero_steps[z] < steps; ++z) {
      const std::int32_t zero_step = zero_steps[z];
      if (zero_step > s) run(s, zero_step);
      // The classic update skips a column at a zero pivot-row entry; so must every element here,
      // or -0 would become +0 and zero times infinity NaN.
      const double* m = multipliers + zero_step * kTileRows;
      for (std::int32_t c = 0; c < columns; ++c) {
        const double entry = entries[c][zero_step];
        if (entry == 0.0) continue;
        for (std::int32_t i = 0; i < kTileRows; ++i) {
          const double p = entry * m[i];
          tile[c][i] = tile[c][i] + p;
        }
      }
      s = zero_step + 1;
    }
    if (steps > s) run(s, steps);
    if (!whole) {
      for (std::int32_t c = 0; c < columns; ++c) {
        for (std::int32_t i = 0; i < rows; ++i) a_[jb + c][r0 + i] = tile[c][i];
      }
    }
  }

  ColumnMatrix a_;
  std::int32_t n_;
  std::int32_t* pivots_;
  Workspace& ws_;
  std::int32_t moved_count_ = 0;
  std::int32_t indicator_ = 0;
  // The group being applied: its first step, and whether its active steps are consecutive.
  std::int32_t group_start_ = 0;
  bool consecutive_ = true;
  bool zero_entries_ = false;  // whether a pivot-row entry of the group is zero
  // Block b's pivot-row entries: pivot_rows_[b][c][s] is active step s's entry of column c.
  const double* pivot_rows_[std::size_t{kChunkBlocks}][std::size_t{kTileColumns}] = {};
};

// Factors A in place with the result of the classic routine, bit for bit: the same factors in the
// same product form, the same pivots and the same zero-pivot indicator.
template <class K>
std::int32_t blocked_dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots) {
  if (n < 1) return 0;
  typename BlockedFactorisation<K>::Workspace workspace;
  BlockedFactorisation<K> factorisation(a, n, pivots, workspace);
  factorisation.factor_columns(0, n);
  pivots[n - 1] = n - 1;
  std::int32_t indicator = factorisation.indicator();
  if (a[n - 1][n - 1] == 0.0) indicator = n - 1;
  return indicator;
}

}  // namespace velnor::detail
