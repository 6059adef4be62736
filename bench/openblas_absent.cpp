// SPDX-License-Identifier: Apache-2.0
#include "peers.h"

namespace velnor::bench {

// Answers the OpenBLAS calls without the library: availability is false, the others do nothing.
bool openblas_available() { return false; }

void openblas_use_threads(std::int32_t) {}

void openblas_factor_and_solve(double*, std::int32_t, std::int32_t*, double*) {}

}  // namespace velnor::bench
