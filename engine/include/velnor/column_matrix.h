// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace velnor {

// A square matrix held by columns: entry i of column j is element (i, j). Each column of a matrix
// of order n holds n + 1 doubles, of which the last is never read or written. The order travels
// beside the matrix as a separate argument; routines never re-point a column.
using ColumnMatrix = double* const*;

}  // namespace velnor
