// SPDX-License-Identifier: Apache-2.0
#include <cstddef>
#include <cstdint>

#include "peers.h"

// LAPACK's Fortran interface and OpenBLAS's thread control, declared here so that no
// particular C header is needed.
extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t trans_length);
void openblas_set_num_threads(int threads);
}

namespace velnor::bench {

bool openblas_available() { return true; }

void openblas_use_threads(std::int32_t threads) { openblas_set_num_threads(threads); }

void openblas_factor_and_solve(double* a, std::int32_t n, std::int32_t* pivots, double* b) {
  const int one = 1;
  int info = 0;
  dgetrf_(&n, &n, a, &n, pivots, &info);
  dgetrs_("N", &n, &one, a, &n, pivots, b, &n, &info, 1);
}

}  // namespace velnor::bench
