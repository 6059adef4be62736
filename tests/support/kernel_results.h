// SPDX-License-Identifier: Apache-2.0
#pragma once

// Whether a kernel's results are the plain loop's, element by element: shared by the identity
// test and the fuzzer.
//
// When two NaNs meet in one add or multiply, IEEE 754 leaves open which one comes out, and the
// compiler may swap the operands of either, in the plain loop too: which NaN a build gives is
// its own choice, not the source's. So where two NaNs met (an invalid operation making one of
// them), any of them is accepted; everywhere else the bits must be the plain loop's.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace velnor::testing {

inline std::uint64_t bits_of(double v) { return std::bit_cast<std::uint64_t>(v); }
inline bool is_nan(double v) { return v != v; }

// The NaN this processor makes of an invalid operation.
inline std::uint64_t default_nan() {
  volatile double infinity = std::numeric_limits<double>::infinity();
  return bits_of(infinity - infinity);
}

inline bool invalid_product(double a, double b) {
  return (a == 0.0 && std::isinf(b)) || (std::isinf(a) && b == 0.0);
}

// Returns whether actual may stand for expected, an element computed from the inputs.
inline bool acceptable(double actual, double expected, std::initializer_list<double> inputs,
                       bool invalid_operation) {
  if (bits_of(actual) == bits_of(expected)) return true;
  if (!is_nan(actual) || !is_nan(expected)) return false;
  int nans_met = invalid_operation ? 1 : 0;
  bool is_one_of_them = invalid_operation && bits_of(actual) == default_nan();
  for (const double input : inputs) {
    if (!is_nan(input)) continue;
    ++nans_met;
    is_one_of_them = is_one_of_them || bits_of(actual) == (bits_of(input) | 0x0008'0000'0000'0000);
  }
  return nans_met >= 2 && is_one_of_them;
}

// Returns the first entry of the size entries after dscal(n, a, x, s) where actual is not the
// plain loop's expected, or -1. x holds the entries before the call.
inline std::ptrdiff_t first_dscal_difference(const double* actual, const double* expected,
                                             const double* x, std::size_t size, double a,
                                             std::int32_t n, std::int32_t s) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto k = static_cast<std::int64_t>(i);
    const bool touched = k >= s && k < std::int64_t{s} + n;
    const bool ok = touched
                        ? acceptable(actual[i], expected[i], {a, x[i]}, invalid_product(a, x[i]))
                        : bits_of(actual[i]) == bits_of(expected[i]);
    if (!ok) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// Returns the first entry of the size entries of y after daxpy(n, a, x, sx, y, sy) where
// actual is not the plain loop's expected, or -1. y holds the entries before the call.
inline std::ptrdiff_t first_daxpy_difference(const double* actual, const double* expected,
                                             const double* x, const double* y, std::size_t size,
                                             double a, std::int32_t n, std::int32_t sx,
                                             std::int32_t sy) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto k = static_cast<std::int64_t>(i);
    bool ok = bits_of(actual[i]) == bits_of(expected[i]);
    if (!ok && k >= sy && k < std::int64_t{sy} + n && a != 0.0) {
      const double xi = x[static_cast<std::size_t>(sx + k - sy)];
      const double product = a * xi;
      const bool invalid_sum =
          std::isinf(y[i]) && std::isinf(product) && std::signbit(y[i]) != std::signbit(product);
      ok = acceptable(actual[i], expected[i], {a, xi, y[i]}, invalid_product(a, xi) || invalid_sum);
    }
    if (!ok) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

}  // namespace velnor::testing
