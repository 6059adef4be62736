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
// Storage: one workspace of bounded size on the caller's stack, so the factorisation allocates
// nothing and its buffers do not grow with the order.
//
// The kernel policy K provides idamax, dscal and daxpy as for the classic routines, and
// update_tile over a tile of K::kTileRows rows by up to K::kTileColumns columns:
//   for s in 0 .. steps-1, for each column j < columns and row i of the tile:
//     c[j][i] := c[j][i] + u[s * kTileColumns + j] * m[s * kTileRows + i]
// each product rounded before its add and each element's steps in increasing order; and
// solve_tile, the same tile's own kTileRows steps in order, each on the rows below its own:
//   for q in 0 .. kTileRows-1, for each column j < columns with u = c[j][q] not zero, for i > q:
//     c[j][i] := c[j][i] + u * m[q * kTileRows + i]
// update_tile needs no
// zero test: a step whose pivot-row entries hold a zero is taken out of the tile's run of steps
// here and applied column by column, skipping the zero ones.
//
// Include this after every standard header, as classic_lu.h.

#include <cstddef>
#include <cstdint>

#include "velnor/column_matrix.h"

namespace velnor::detail {

template <class K>
class BlockedFactorisation {
 public:
  static constexpr std::int32_t kTileRows = K::kTileRows;
  static constexpr std::int32_t kTileColumns = K::kTileColumns;
  // The most steps one delayed update carries; wider ranges are split into groups of this size.
  static constexpr std::int32_t kMaxGroupSteps = 128;
  // Rows of multipliers packed at a time: a whole group's own rows fit in one block.
  static constexpr std::int32_t kRowBlock =
      (kMaxGroupSteps + kTileRows - 1) / kTileRows * kTileRows;
  // Ranges of at most this many steps are factored by the classic steps directly.
  static constexpr std::int32_t kLeafWidth = 8;

  // About 140 KB for the widest tiles: small beside any thread's stack.
  struct Workspace {
    alignas(64) double multipliers[std::size_t{kRowBlock * kMaxGroupSteps}];
    alignas(64) double pivot_row_entries[std::size_t{kMaxGroupSteps * kTileColumns}];
    alignas(64) double edge_tile[std::size_t{kTileRows * kTileColumns}];
    std::int32_t active_steps[std::size_t{kMaxGroupSteps}];
    std::int32_t moved_rows[std::size_t{2 * kMaxGroupSteps}];
    std::int32_t zero_steps[std::size_t{kMaxGroupSteps}];  // packed steps with a zero entry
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

  // The classic steps, restricted to the columns [c0, c1).
  void classic_steps(std::int32_t c0, std::int32_t c1) {
    const std::int32_t n = n_;
    for (std::int32_t k = c0; k < c1 && k + 1 < n; ++k) {
      double* column_k = a_[k];
      const std::int32_t l = k + K::idamax(n - k, column_k, k);
      pivots_[k] = l;
      if (column_k[l] == 0.0) {
        // A zero pivot skips the whole step: no exchange, no scaling, no update.
        indicator_ = k;
        continue;
      }
      if (l != k) {
        const double swapped = column_k[l];
        column_k[l] = column_k[k];
        column_k[k] = swapped;
      }
      const double t = -1.0 / column_k[k];
      K::dscal(n - k - 1, t, column_k, k + 1);
      for (std::int32_t j = k + 1; j < c1; ++j) {
        double* column_j = a_[j];
        const double pivot_row_entry = column_j[l];
        if (l != k) {
          column_j[l] = column_j[k];
          column_j[k] = pivot_row_entry;
        }
        K::daxpy(n - k - 1, pivot_row_entry, column_k, k + 1, column_j, k + 1);
      }
    }
  }

  // Applies the factored steps [s0, s1) to the columns [j0, j1), which hold every step before s0:
  // first the steps' row exchanges, then the rows of the steps themselves (a triangle, solved
  // tile by tile from the top), then every row below them, a block of rows at a time.
  void apply_steps(std::int32_t s0, std::int32_t s1, std::int32_t j0, std::int32_t j1) {
    // A step whose pivot was zero did nothing, and its column stays unscaled: leave it out.
    std::int32_t active = 0;
    for (std::int32_t k = s0; k < s1; ++k) {
      if (a_[k][k] != 0.0) ws_.active_steps[active++] = k;
    }
    if (active == 0) return;  // nor did any of them exchange rows
    collect_moved_rows(s0, s1);

    pack_own_rows(s0, s1, active);
    for (std::int32_t jb = j0; jb < j1; jb += kTileColumns) {
      const std::int32_t columns = j1 - jb < kTileColumns ? j1 - jb : kTileColumns;
      exchange_rows(s0, s1, jb, columns);
      solve_own_rows(s0, s1, active, jb, columns);
    }

    for (std::int32_t b0 = s1; b0 < n_; b0 += kRowBlock) {
      const std::int32_t rows = n_ - b0 < kRowBlock ? n_ - b0 : kRowBlock;
      pack_rows_below(s0, s1, active, b0, rows);
      for (std::int32_t jb = j0; jb < j1; jb += kTileColumns) {
        const std::int32_t columns = j1 - jb < kTileColumns ? j1 - jb : kTileColumns;
        pack_pivot_rows(active, jb, columns);
        for (std::int32_t t0 = 0; t0 < rows; t0 += kTileRows) {
          const std::int32_t tile_rows = rows - t0 < kTileRows ? rows - t0 : kTileRows;
          update(tile_rows, columns, ws_.multipliers + t0 * active, active, b0 + t0, jb);
        }
      }
    }
  }

  // The rows that the exchanges of steps (s0, s1) move, in increasing order: only these meet
  // multipliers from other rows of their column. The first step's exchange precedes every update
  // of the group, so it moves no multiplier.
  void collect_moved_rows(std::int32_t s0, std::int32_t s1) {
    std::int32_t count = 0;
    std::int32_t* rows = ws_.moved_rows;
    for (std::int32_t k = s0 + 1; k < s1; ++k) {
      const std::int32_t l = pivots_[k];
      if (l == k) continue;
      rows[count++] = k;
      rows[count++] = l;
    }
    // Insertion sort, then drop repeats: a few hundred entries at most.
    for (std::int32_t i = 1; i < count; ++i) {
      const std::int32_t row = rows[i];
      std::int32_t j = i;
      for (; j > 0 && rows[j - 1] > row; --j) rows[j] = rows[j - 1];
      rows[j] = row;
    }
    std::int32_t unique = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      if (unique == 0 || rows[unique - 1] != rows[i]) rows[unique++] = rows[i];
    }
    moved_count_ = unique;
  }

  // Where the multiplier of step k for the element at row r (after the group's exchanges) lives:
  // packed tile by tile, kTileRows values per step.
  double& packed(std::int32_t tile_row, std::int32_t step_index, std::int32_t active) {
    const std::int32_t tile = tile_row / kTileRows;
    return ws_.multipliers[(tile * active + step_index) * kTileRows + tile_row % kTileRows];
  }

  // Packs, for the element that ends the group at row r, the multiplier of each active step of
  // [s0, s1): column k's entry at the row the element occupied at step k, into out[s * kTileRows]
  // for step index s. Walking the steps from the last down, the element's row before each later
  // exchange follows by undoing it. A row of the group itself is final from its own step on and
  // meets only the steps above it.
  void pack_moved_row(std::int32_t s0, std::int32_t s1, std::int32_t active, std::int32_t r,
                      double* out, bool own_row) {
    std::int32_t row = r;
    std::int32_t k = s1 - 1;
    std::int32_t step_index = active - 1;
    if (own_row) {
      for (; step_index >= 0 && ws_.active_steps[step_index] >= r; --step_index) {
        out[step_index * kTileRows] = 0.0;  // never used, but read whole with its neighbours
      }
      k = r - 1;
      row = pivots_[r];  // the element's row before step r's exchange
    }
    if (active == s1 - s0) {
      // No zero pivot in the group: step k is packed at index k - s0.
      for (; k >= s0; --k) {
        out[(k - s0) * kTileRows] = a_[k][row];
        const std::int32_t l = pivots_[k];
        row = row == k ? l : (row == l ? k : row);
      }
      return;
    }
    for (; k >= s0; --k) {
      if (step_index >= 0 && ws_.active_steps[step_index] == k) {
        out[step_index * kTileRows] = a_[k][row];
        --step_index;
      }
      const std::int32_t l = pivots_[k];
      row = row == k ? l : (row == l ? k : row);
    }
  }

  // Packs the multipliers for the group's own rows [s0, s1); every one of them may have moved.
  void pack_own_rows(std::int32_t s0, std::int32_t s1, std::int32_t active) {
    const std::int32_t rows = s1 - s0;
    for (std::int32_t i = 0; i < rows; ++i) {
      pack_moved_row(s0, s1, active, s0 + i, &packed(i, 0, active), true);
    }
    // The last tile's rows past the group are never stored; give them harmless values.
    for (std::int32_t i = rows; i % kTileRows != 0; ++i) {
      for (std::int32_t s = 0; s < active; ++s) packed(i, s, active) = 0.0;
    }
  }

  // Packs the multipliers for rows [b0, b0 + rows), all below the group: a plain copy of each
  // step's column, then the moved rows replaced.
  void pack_rows_below(std::int32_t s0, std::int32_t s1, std::int32_t active, std::int32_t b0,
                       std::int32_t rows) {
    const std::int32_t full_tiles = rows / kTileRows;
    for (std::int32_t s = 0; s < active; ++s) {
      const double* column = a_[ws_.active_steps[s]] + b0;
      for (std::int32_t t = 0; t < full_tiles; ++t) {
        double* out = ws_.multipliers + (t * active + s) * kTileRows;
        const double* in = column + t * kTileRows;
        for (std::int32_t i = 0; i < kTileRows; ++i) out[i] = in[i];
      }
      if (full_tiles * kTileRows < rows) {
        double* out = ws_.multipliers + (full_tiles * active + s) * kTileRows;
        const double* in = column + full_tiles * kTileRows;
        const std::int32_t left = rows - full_tiles * kTileRows;
        for (std::int32_t i = 0; i < kTileRows; ++i) out[i] = i < left ? in[i] : 0.0;
      }
    }
    for (std::int32_t m = 0; m < moved_count_; ++m) {
      const std::int32_t r = ws_.moved_rows[m];
      if (r >= b0 && r < b0 + rows) {
        pack_moved_row(s0, s1, active, r, &packed(r - b0, 0, active), false);
      }
    }
  }

  // The group's row exchanges, in step order, on the columns [jb, jb + columns).
  void exchange_rows(std::int32_t s0, std::int32_t s1, std::int32_t jb, std::int32_t columns) {
    for (std::int32_t c = 0; c < columns; ++c) {
      double* column = a_[jb + c];
      for (std::int32_t k = s0; k < s1; ++k) {
        const std::int32_t l = pivots_[k];
        if (l == k) continue;
        const double swapped = column[l];
        column[l] = column[k];
        column[k] = swapped;
      }
    }
  }

  // Copies the pivot-row entries of the active steps of columns [jb, jb + columns) into the
  // packed buffer, kTileColumns per step, and lists the steps where one of them is zero.
  void pack_pivot_rows(std::int32_t active, std::int32_t jb, std::int32_t columns) {
    zero_count_ = 0;
    for (std::int32_t s = 0; s < active; ++s) pack_pivot_row(s, jb, columns);
  }

  void pack_pivot_row(std::int32_t step_index, std::int32_t jb, std::int32_t columns) {
    const std::int32_t k = ws_.active_steps[step_index];
    double* out = ws_.pivot_row_entries + step_index * kTileColumns;
    bool has_zero = false;
    for (std::int32_t c = 0; c < kTileColumns; ++c) {
      const double u = c < columns ? a_[jb + c][k] : 0.0;
      out[c] = u;
      has_zero = has_zero || (c < columns && u == 0.0);
    }
    if (has_zero) ws_.zero_steps[zero_count_++] = step_index;
  }

  // Solves the group's own rows of columns [jb, jb + columns), one tile of rows at a time from
  // the top: a tile takes the steps above it through the tiled update, with their pivot-row
  // entries already final and packed, then its own steps one by one.
  void solve_own_rows(std::int32_t s0, std::int32_t s1, std::int32_t active, std::int32_t jb,
                      std::int32_t columns) {
    std::int32_t packed_steps = 0;  // steps whose pivot-row entries are final and packed
    zero_count_ = 0;
    for (std::int32_t t0 = 0; s0 + t0 < s1; t0 += kTileRows) {
      const std::int32_t r0 = s0 + t0;
      const std::int32_t tile_rows = s1 - r0 < kTileRows ? s1 - r0 : kTileRows;
      if (packed_steps > 0) {
        update(tile_rows, columns, ws_.multipliers + t0 * active, packed_steps, r0, jb);
      }
      std::int32_t own_end = packed_steps;
      while (own_end < active && ws_.active_steps[own_end] < r0 + tile_rows) ++own_end;
      const double* tile_multipliers = ws_.multipliers + t0 * active;
      if (tile_rows == kTileRows && own_end - packed_steps == kTileRows) {
        double* tile[std::size_t{kTileColumns}];
        for (std::int32_t c = 0; c < columns; ++c) tile[c] = a_[jb + c] + r0;
        K::solve_tile(tile_multipliers + packed_steps * kTileRows, tile, columns);
      } else {
        // A partial tile, or one holding a zero-pivot step: the same steps, one at a time.
        for (std::int32_t s = packed_steps; s < own_end; ++s) {
          const std::int32_t q = ws_.active_steps[s] - r0;
          const double* m = tile_multipliers + s * kTileRows;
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
      for (; packed_steps < own_end; ++packed_steps) pack_pivot_row(packed_steps, jb, columns);
    }
  }

  // Applies the first `steps` packed steps to the tile of rows [r0, r0 + rows) of columns
  // [jb, jb + columns), given the tile's packed multipliers and the packed pivot-row entries.
  void update(std::int32_t rows, std::int32_t columns, const double* multipliers,
              std::int32_t steps, std::int32_t r0, std::int32_t jb) {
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
    const double* u = ws_.pivot_row_entries;
    std::int32_t s = 0;
    for (std::int32_t z = 0; z < zero_count_ && ws_.zero_steps[z] < steps; ++z) {
      const std::int32_t zero_step = ws_.zero_steps[z];
      if (zero_step > s) {
        K::update_tile(zero_step - s, multipliers + s * kTileRows, u + s * kTileColumns, tile,
                       columns);
      }
      // The classic update skips a column at a zero pivot-row entry; so must every element here,
      // or -0 would become +0 and zero times infinity NaN.
      const double* m = multipliers + zero_step * kTileRows;
      for (std::int32_t c = 0; c < columns; ++c) {
        const double entry = u[zero_step * kTileColumns + c];
        if (entry == 0.0) continue;
        for (std::int32_t i = 0; i < kTileRows; ++i) {
          const double p = entry * m[i];
          tile[c][i] = tile[c][i] + p;
        }
      }
      s = zero_step + 1;
    }
    if (steps > s) {
      K::update_tile(steps - s, multipliers + s * kTileRows, u + s * kTileColumns, tile, columns);
    }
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
  std::int32_t zero_count_ = 0;
  std::int32_t indicator_ = 0;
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
