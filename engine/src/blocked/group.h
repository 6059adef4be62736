// SPDX-License-Identifier: Apache-2.0
#pragma once

// The matrix being factored, and the facts about one group of factored steps that every stage of
// its delayed update reads: built once per group, after its steps are factored, and handed to the
// stages.
//
// Include this after every standard header, as classic/lu.h.

#include <algorithm>
#include <cstdint>

#include "blocked/workspace.h"
#include "velnor/column_matrix.h"

namespace velnor::detail {

// The matrix of order n in its columns, and the pivots found so far.
struct LuTarget {
  ColumnMatrix a;
  std::int32_t n;
  std::int32_t* pivots;
};

// The factored steps [s0, s1), to be applied to columns right of them.
struct Group {
  std::int32_t s0 = 0;
  std::int32_t s1 = 0;
  // The steps whose pivot was not zero, in increasing order: a step with a zero pivot did
  // nothing, and its column stays unscaled. Active step s is active_steps[s].
  std::int32_t active = 0;
  const std::int32_t* active_steps = nullptr;
  bool consecutive = true;  // whether every step is active, so that step k is active step k - s0
  // The rows below the group that its exchanges move, by increasing row, each once.
  std::int32_t moved_count = 0;
  const MovedRow* moved_rows = nullptr;
};

// Lists, into storage, the rows below [s0, s1) that the group's exchanges move, each once, with
// the last step that moved it: before that step it meets the multipliers of other rows. The
// group's first exchange precedes every update of the group, so it moves no multiplier. Returns
// how many there are.
inline std::int32_t collect_moved_rows(const LuTarget& t, std::int32_t s0, std::int32_t s1,
                                       MovedRow* rows) {
  std::int32_t count = 0;
  for (std::int32_t k = s1 - 1; k > s0; --k) {
    if (t.pivots[k] >= s1) rows[count++] = {t.pivots[k], k};
  }
  // Of a row's entries, the one kept is its last step.
  std::sort(rows, rows + count, [](const MovedRow& x, const MovedRow& y) {
    return x.row < y.row || (x.row == y.row && x.last_step > y.last_step);
  });
  std::int32_t unique = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (unique == 0 || rows[unique - 1].row != rows[i].row) rows[unique++] = rows[i];
  }
  return unique;
}

// Describes the factored steps [s0, s1), their lists kept in storage. A group without an active
// step has nothing to apply: it exchanged no rows either.
inline Group plan_group(const LuTarget& t, std::int32_t s0, std::int32_t s1, GroupSteps& storage) {
  Group g;
  g.s0 = s0;
  g.s1 = s1;
  for (std::int32_t k = s0; k < s1; ++k) {
    if (t.a[k][k] != 0.0) storage.active_steps[g.active++] = k;
  }
  g.active_steps = storage.active_steps;
  g.consecutive = g.active == s1 - s0;
  if (g.active == 0) return g;
  g.moved_count = collect_moved_rows(t, s0, s1, storage.moved_rows);
  g.moved_rows = storage.moved_rows;
  return g;
}

}  // namespace velnor::detail
