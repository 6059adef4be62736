// SPDX-License-Identifier: Apache-2.0
// Eigen's PartialPivLU, compiled in this file alone with -O3 -march=native: what a C++ user
// would reach for to solve a dense system. It uses fused multiply-adds and its own order of
// operations, so its bits differ; it is here for scale.

#include <Eigen/Dense>
#include <cstdint>

#include "peers.h"

namespace velnor::bench {

bool eigen_available() { return true; }

void eigen_factor_and_solve(double* a, std::int32_t n, std::int32_t* pivots, double* b) {
  (void)pivots;  // Eigen keeps its own permutation
  Eigen::Map<Eigen::MatrixXd> matrix(a, n, n);
  Eigen::Map<Eigen::VectorXd> right_side(b, n);
  // Factors in place in the caller's storage, as dgetrf does.
  const Eigen::PartialPivLU<Eigen::Ref<Eigen::MatrixXd>> lu(matrix);
  right_side = lu.solve(right_side);
}

}  // namespace velnor::bench
