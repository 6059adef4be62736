// SPDX-License-Identifier: Apache-2.0
#pragma once

// The solvers the kernel sets are measured against, each built in a file of its own.

#include <cstdint>
#include <string>
#include <vector>

#include "velnor/column_matrix.h"

namespace velnor::bench {

// A factorisation and solve with the engine's signatures.
struct Solver {
  std::int32_t (*dgefa)(ColumnMatrix a, std::int32_t n, std::int32_t* pivots);
  void (*dgesl)(ColumnMatrix a, std::int32_t n, const std::int32_t* pivots, double* b);
};

// The vector kernels with the engine's signatures.
struct Kernels {
  std::int32_t (*idamax)(std::int32_t n, const double* x, std::int32_t s);
  void (*dscal)(std::int32_t n, double a, double* x, std::int32_t s);
  void (*daxpy)(std::int32_t n, double a, const double* x, std::int32_t sx, double* y,
                std::int32_t sy);
};

// A solver and its kernels under one name, as the tables show it.
struct Contender {
  std::string name;
  Solver solver;
  Kernels kernels;
};

// The plain loops built at plain -O2, and at -O3 -march=native (both -ffp-contract=off).
namespace plain_o2 {
extern const Solver kSolver;
extern const Kernels kKernels;
}  // namespace plain_o2
namespace plain_native {
extern const Solver kSolver;
extern const Kernels kKernels;
}  // namespace plain_native

// OpenBLAS dgetrf + dgetrs, in place on a contiguous column-major matrix of order n, on the
// threads set last by openblas_use_threads (one at first). Fused multiply-adds and another order
// of operations: other bits, shown for scale only.
bool openblas_available();
void openblas_use_threads(std::int32_t threads);
void openblas_factor_and_solve(double* a, std::int32_t n, std::int32_t* pivots, double* b);

// Eigen 3.4's PartialPivLU, in place on a contiguous column-major matrix of order n, built
// with -O3 -march=native: fused multiply-adds and another order too, for scale only.
bool eigen_available();
void eigen_factor_and_solve(double* a, std::int32_t n, std::int32_t* pivots, double* b);

// The same kernels written with Google Highway, one contender per target this processor runs;
// empty when the build has no Highway.
std::vector<Contender> highway_contenders();

}  // namespace velnor::bench
