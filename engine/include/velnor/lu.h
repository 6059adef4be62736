// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

#include "velnor/column_matrix.h"

namespace velnor {

// Factors A in place by Gaussian elimination with partial pivoting, in the classic product form:
// the negated multipliers of step k stay in column k in the row order of that step. Fills the n
// pivots and returns the last step whose pivot was exactly zero (0 when none was). Does nothing
// and returns 0 when n < 1.
std::int32_t dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots);

// Factors A in place exactly as dgefa does, bit for bit, with the work regrouped into tiled
// updates of many columns by many steps. Allocates its workspace, about 520 KB, and throws
// AllocationFailure when it cannot.
std::int32_t blocked_dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots);

// Overwrites b with the solution of A x = b, given the factors and pivots of dgefa. Tests no
// pivot: a zero diagonal entry yields infinities or NaN.
void dgesl(ColumnMatrix a, std::int32_t n, const std::int32_t* pivots, double* b);

// Returns the first step of the factorisation that left these factors whose pivot was zero, or -1
// when none was: the first zero diagonal entry of U, since a zero pivot's step leaves its diagonal
// entry as it found it. The indicator cannot say so when step 0 had the only zero pivot.
std::int32_t first_zero_pivot(ColumnMatrix factors, std::int32_t n);

}  // namespace velnor
