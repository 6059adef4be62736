// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace velnor {

// The figures of one benchmark run. A run that completes writes all four; one that fails, none.
struct BenchmarkResult {
  double mflops = 0.0;     // rate of the timed work, rounded half up to thousandths
  double norm_res = 0.0;   // normalised residual, rounded half up to hundredths
  double precision = 0.0;  // 2^-52, the distance from 1.0 to the next larger double
  double time = 0.0;       // seconds spent in the factorisation and the solve
};

}  // namespace velnor
