// SPDX-License-Identifier: Apache-2.0
#include "peers.h"

namespace velnor::bench {

// Fills in for Eigen: the false answer keeps libraries() from listing the empty solver.
bool eigen_available() { return false; }

void eigen_factor_and_solve(double*, std::int32_t, std::int32_t*, double*) {}

}  // namespace velnor::bench
