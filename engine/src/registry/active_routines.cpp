// SPDX-License-Identifier: Apache-2.0
// The public routines, each run on the kernel set this process chose.

#include "velnor/kernel_set.h"
#include "velnor/kernels.h"
#include "velnor/lu.h"
#include "velnor/solvers.h"

namespace velnor {
namespace {

const Solvers& active_solvers() {
  // Bound once, on the first call, and kept for the life of the process, so later calls skip the
  // search in solvers_on. Should that search throw, the static stays unset and the next call
  // repeats it.
  static const Solvers& active = solvers_on(active_kernel_set());
  return active;
}

}  // namespace

std::int32_t idamax(std::int32_t n, const double* x, std::int32_t s) {
  return active_kernel_set().idamax(n, x, s);
}

void dscal(std::int32_t n, double a, double* x, std::int32_t s) {
  active_kernel_set().dscal(n, a, x, s);
}

void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y, std::int32_t sy) {
  active_kernel_set().daxpy(n, a, x, sx, y, sy);
}

std::int32_t dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots) {
  return active_solvers().dgefa(a, n, pivots);
}

std::int32_t blocked_dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots) {
  return active_solvers().blocked_dgefa(a, n, pivots);
}

// Takes the factors in a and the pivots as the factorisation left them, and overwrites b with the
// solution.
void dgesl(ColumnMatrix a, std::int32_t n, const std::int32_t* pivots, double* b) {
  active_solvers().dgesl(a, n, pivots, b);
}

}  // namespace velnor
