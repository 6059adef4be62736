// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

namespace velnor {

// The vector kernels of the solver. A vector is a base array and a zero-based start offset over
// consecutive elements; a count of zero or less does nothing. These run the kernel set chosen
// for this processor (see kernel_set.h); every set gives the bits of the plain loops.

// Returns the position, counted from s, of the first element of largest magnitude among
// x[s] ... x[s+n-1]; -1 when n < 1. A NaN never becomes the maximum, except at position 0.
std::int32_t idamax(std::int32_t n, const double* x, std::int32_t s);

// Multiplies x[s] ... x[s+n-1] by a. A zero a still multiplies, so an infinity becomes NaN.
void dscal(std::int32_t n, double a, double* x, std::int32_t s);

// Adds a x[sx+i] to y[sy+i] for i = 0 ... n-1, each product rounded before its add. Does nothing
// when a compares equal to zero.
void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y, std::int32_t sy);

}  // namespace velnor
