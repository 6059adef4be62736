#pragma once

// The plain loops of the vector kernels: the definition every faster kernel set must match bit
// for bit, and the oracle of the tests.
//
// Internal linkage on purpose: a translation unit built with other flags (a benchmark peer at
// -march=native, say) gets its own copy, instead of a weak symbol the linker might hand to
// everyone else.

#include <cstdint>

namespace velnor::reference {
namespace {

// The magnitude idamax compares: -v for v < 0, else v, so -0 and NaN stay as they are.
inline double magnitude(double v) { return v < 0.0 ? -v : v; }

inline std::int32_t idamax(std::int32_t n, const double* x, std::int32_t s) {
  if (n < 1) return -1;
  if (n == 1) return 0;
  double best = magnitude(x[s]);
  std::int32_t position = 0;
  for (std::int32_t i = 1; i < n; ++i) {
    const double m = magnitude(x[s + i]);
    if (m > best) {  // strict, and false for NaN: ties and NaN keep the earlier position
      position = i;
      best = m;
    }
  }
  return position;
}

inline void dscal(std::int32_t n, double a, double* x, std::int32_t s) {
  for (std::int32_t i = 0; i < n; ++i) x[s + i] = x[s + i] * a;
}

inline void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y,
                  std::int32_t sy) {
  if (n <= 0) return;
  if (a == 0.0) return;  // +0 and -0 alike; a NaN scalar is applied
  for (std::int32_t i = 0; i < n; ++i) {
    const double p = a * x[sx + i];
    y[sy + i] = y[sy + i] + p;
  }
}

// The kernel policy the factorisation templates take.
struct Kernels {
  static std::int32_t idamax(std::int32_t n, const double* x, std::int32_t s) {
    return reference::idamax(n, x, s);
  }
  static void dscal(std::int32_t n, double a, double* x, std::int32_t s) {
    reference::dscal(n, a, x, s);
  }
  static void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y,
                    std::int32_t sy) {
    reference::daxpy(n, a, x, sx, y, sy);
  }
};

}  // namespace
}  // namespace velnor::reference
