// SPDX-License-Identifier: Apache-2.0
#pragma once

// The blocked factorisation of a range of columns in one thread: groups of steps, each factored
// recursively and then applied to the columns right of it.
//
// Include this after every standard header, as classic/lu.h.

#include <cstddef>
#include <cstdint>

#include "blocked/apply.h"
#include "blocked/group.h"
#include "blocked/stage_times.h"
#include "blocked/workspace.h"
#include "classic/lu.h"
#include "velnor/column_matrix.h"

namespace velnor::detail {

// The steps of a range of columns, factored recursively in one thread's workspace.
template <class K>
class BlockedFactorisation {
 public:
  static constexpr std::int32_t kTileRows = K::kTileRows;
  static_assert(kMaxGroupSteps % kTileRows == 0,
                "a group rounded up to whole tiles must stay within the workspace's steps");

  BlockedFactorisation(const LuTarget& target, WorkspaceOf<K>& workspace)
      : t_(target), ws_(workspace) {}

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
    const std::int32_t groups = group_count(width);
    for (std::int32_t g = 0; g < groups; ++g) {
      const std::int32_t g0 = group_start(c0, width, groups, g);
      const std::int32_t g1 = group_start(c0, width, groups, g + 1);
      {
        VELNOR_GROUP_FACTOR_LAP();
        factor_columns(g0, g1);
      }
      if (g1 < c1) apply_steps(g0, g1, g1, c1);
    }
  }

  // The last step whose pivot was zero, among the steps performed so far; 0 when none was.
  std::int32_t indicator() const { return indicator_; }

  // How many groups of nearly equal width a range of width columns is cut into, and where group
  // g starts: every group but the last a whole number of tile rows from c0, so that with c0 on a
  // cache line the tiles below each group start on one too. A tile that straddles lines takes a
  // third line of every column and splits its loads and stores: at order 2500, groups of 227 steps
  // updated the rows below 6 to 8 % slower than with their rows moved onto lines
  // (docs/performance.md). A group is thus at most the even width rounded up to whole tiles.
  static std::int32_t group_count(std::int32_t width) {
    return (width + kMaxGroupSteps - 1) / kMaxGroupSteps;
  }
  static std::int32_t group_start(std::int32_t c0, std::int32_t width, std::int32_t groups,
                                  std::int32_t g) {
    if (g == groups) return c0 + width;
    const std::int64_t even = std::int64_t{width} * g / groups;
    return c0 + static_cast<std::int32_t>(even / kTileRows * kTileRows);
  }

 private:
  // Splits a range in two, the left part about a quarter of it and a whole number of tile rows
  // where that leaves a right part, so that the left part's own rows make whole tiles. The left
  // part's own rows are a triangle, solved at a lower rate than the tiles below, and its
  // multipliers are packed for every row below: a narrower left part moves work from both to the
  // tiles. A quarter was about 4 % faster than halves at order 200 (docs/performance.md).
  static std::int32_t left_width(std::int32_t width) {
    const std::int32_t quarter = (width / 4 + kTileRows - 1) / kTileRows * kTileRows;
    return quarter < width ? quarter : width / 2;
  }

  // The classic steps, restricted to the columns [c0, c1).
  void classic_steps(std::int32_t c0, std::int32_t c1) {
    VELNOR_STAGE(Stage::panel);
    if constexpr (requires { K::kOnePassColumns; }) {
      one_pass_steps(c0, c1);
    } else {
      for (std::int32_t k = c0; k < c1 && k + 1 < t_.n; ++k) {
        if (!classic_step<K>(t_.a, t_.n, k, c1, t_.pivots)) indicator_ = k;
      }
    }
  }

  // The same steps through the kernel set's one-pass kernels: each step's scaling and updates in
  // one pass, which also finds the next step's pivot where it updated the next column.
  void one_pass_steps(std::int32_t c0, std::int32_t c1) {
    static_assert(kLeafWidth - 1 <= K::kOnePassColumns);
    std::int32_t found = -1;
    for (std::int32_t k = c0; k < c1 && k + 1 < t_.n; ++k) {
      if (!one_pass_step<K>(t_.a, t_.n, k, c1, t_.pivots, found)) indicator_ = k;
    }
  }

  // Applies the factored steps [s0, s1) to the columns [j0, j1), which hold every step before s0.
  void apply_steps(std::int32_t s0, std::int32_t s1, std::int32_t j0, std::int32_t j1) {
    const Group g = plan_group(t_, s0, s1, ws_.steps);
    GroupApplication<K>::apply(t_, g, ws_, j0, j1);
  }

  LuTarget t_;
  WorkspaceOf<K>& ws_;
  std::int32_t indicator_ = 0;
};

// The classic routine's last step: the last pivot, and the indicator it may set.
inline std::int32_t finish_factorisation(const LuTarget& t, std::int32_t indicator) {
  t.pivots[t.n - 1] = t.n - 1;
  return t.a[t.n - 1][t.n - 1] == 0.0 ? t.n - 1 : indicator;
}

// Factors A in place with the result of the classic routine, bit for bit, in the given
// workspace.
template <class K>
std::int32_t blocked_dgefa_in(ColumnMatrix a, std::int32_t n, std::int32_t* pivots,
                              WorkspaceOf<K>& workspace) {
  if (n < 1) return 0;
  const LuTarget target{a, n, pivots};
  BlockedFactorisation<K> factorisation(target, workspace);
  factorisation.factor_columns(0, n);
  return finish_factorisation(target, factorisation.indicator());
}

}  // namespace velnor::detail
