// SPDX-License-Identifier: Apache-2.0
#pragma once

// The classic factorisation and solve over the plain loops: the oracle every kernel set's
// factors are compared with, bit for bit.

#include <cstdint>

#include "velnor/column_matrix.h"

namespace velnor::testing {

// Factors a in place as the classic steps of the plain loops do; returns the indicator.
std::int32_t plain_dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots);

// Solves with the factors of plain_dgefa, b in place.
void plain_dgesl(ColumnMatrix a, std::int32_t n, const std::int32_t* pivots, double* b);

}  // namespace velnor::testing
