// SPDX-License-Identifier: Apache-2.0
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
// product first and then the add, with the same u and m, skipping the same ones. How the row
// exchanges are carried to the delayed columns is told in packing.h.
//
// The stages, each in a file of its own beside this one: a group's plan (group.h), the packing
// of its multipliers (packing.h), its row exchanges (exchange.h), its own rows (triangle.h) and
// the tiled update of the rows below (tile_update.h), put together in apply.h; the recursion over
// groups in factorisation.h, and the same on many threads in threaded.h.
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
// tile's run of steps and applied column by column, skipping the zero ones.
//
// Include this after every standard header, as classic/lu.h.

#include <cstdint>
#include <stdexcept>

#include "blocked/factorisation.h"
#include "blocked/team.h"
#include "blocked/threaded.h"
#include "blocked/workspace.h"
#include "memory/storage.h"
#include "velnor/column_matrix.h"

namespace velnor::detail {

// Factors A in place with the result of the classic routine, bit for bit: the same factors in the
// same product form, the same pivots and the same zero-pivot indicator. Allocates its workspace;
// throws AllocationFailure when it cannot.
template <class K>
std::int32_t blocked_dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots) {
  if (n < 1) return 0;
  const AlignedBlock<WorkspaceOf<K>> workspace;
  const std::int64_t panel = std::int64_t{kMaxGroupSteps} * n;
  const AlignedArray<double> pivot_panel(panel);
  workspace.get().scratch.pivot_panel = pivot_panel.get();
  workspace.get().scratch.pivot_panel_capacity = panel;
  return blocked_dgefa_in<K>(a, n, pivots, workspace.get());
}

// Factors A as blocked_dgefa does, on the team's threads and in its workspaces, made beforehand
// for K's shape; throws std::invalid_argument for a team of another.
template <class K>
std::int32_t blocked_dgefa_on(ColumnMatrix a, std::int32_t n, std::int32_t* pivots,
                              BlockedTeam& team) {
  if (team.shape() != blocked_shape_of<K>()) {
    throw std::invalid_argument("a blocked team made for another tile");
  }
  if (n < 1) return 0;
  team.attach_pivot_panels<K>();
  const LuTarget target{a, n, pivots};
  if (!ThreadedFactorisation<K>::worth_threads(target, team)) {
    return blocked_dgefa_in<K>(a, n, pivots, team.workspace<K>(0));
  }
  ThreadedFactorisation<K> factorisation(target, team);
  return finish_factorisation(target, factorisation.factor());
}

}  // namespace velnor::detail
