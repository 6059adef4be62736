// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

#include "velnor/column_matrix.h"
#include "velnor/kernel_set.h"

namespace velnor {
namespace detail {
class BlockedTeam;
}

// The factorisations and the solve built on one kernel set: the same algorithms for every set,
// each compiled once per set with that set's kernels inline in its loops.
struct Solvers {
  const KernelSet& kernels;  // the set they are built on
  // The classic factorisation and solve (velnor/lu.h's dgefa and dgesl).
  std::int32_t (*dgefa)(ColumnMatrix a, std::int32_t n, std::int32_t* pivots);
  void (*dgesl)(ColumnMatrix a, std::int32_t n, const std::int32_t* pivots, double* b);
  // The blocked factorisation: dgefa's result bit for bit, faster.
  std::int32_t (*blocked_dgefa)(ColumnMatrix a, std::int32_t n, std::int32_t* pivots);
  // The same, in the workspaces and on the threads a run made before its timed interval, for
  // the set's shape; throws std::invalid_argument for a team of another shape.
  std::int32_t (*blocked_dgefa_on)(ColumnMatrix a, std::int32_t n, std::int32_t* pivots,
                                   detail::BlockedTeam& team);
};

// Returns the solvers built on a set: for a set of this build (kernel_sets()), those compiled with
// it; for a set a program made itself, those it gave add_solvers. Throws std::invalid_argument
// for any other set.
const Solvers& solvers_on(const KernelSet& set);

// Makes solvers_on(solvers.kernels) return these: for a program that makes kernel sets of its own
// (the tests' sets that fail on purpose), once each, before anything runs on them.
void add_solvers(const Solvers& solvers);

}  // namespace velnor
