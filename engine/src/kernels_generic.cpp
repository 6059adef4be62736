// Portable kernels: the plain loops unrolled by four. Every element receives the operations of
// the plain loop in the same order, so the results are bitwise the same.

#include <cstddef>
#include <cstdint>

#include "blocked_lu.h"
#include "classic_lu.h"
#include "kernel_sets.h"
#include "reference_kernels.h"

namespace velnor::detail {
namespace {

struct GenericKernels {
  static std::int32_t idamax(std::int32_t n, const double* x, std::int32_t s) {
    if (n < 1) return -1;
    if (n == 1) return 0;
    const double* v = x + s;
    double best = reference::magnitude(v[0]);
    std::int32_t position = 0;
    std::int32_t i = 1;
    // The comparisons stay sequential: each one depends on the best so far.
    for (; i + 4 <= n; i += 4) {
      for (std::int32_t u = 0; u < 4; ++u) {
        const double m = reference::magnitude(v[i + u]);
        if (m > best) {
          position = i + u;
          best = m;
        }
      }
    }
    for (; i < n; ++i) {
      const double m = reference::magnitude(v[i]);
      if (m > best) {
        position = i;
        best = m;
      }
    }
    return position;
  }

  static void dscal(std::int32_t n, double a, double* x, std::int32_t s) {
    double* v = x + s;
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      v[i] = v[i] * a;
      v[i + 1] = v[i + 1] * a;
      v[i + 2] = v[i + 2] * a;
      v[i + 3] = v[i + 3] * a;
    }
    for (; i < n; ++i) v[i] = v[i] * a;
  }

  static void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y,
                    std::int32_t sy) {
    if (n <= 0 || a == 0.0) return;
    const double* xv = x + sx;
    double* yv = y + sy;
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      yv[i] = yv[i] + a * xv[i];
      yv[i + 1] = yv[i + 1] + a * xv[i + 1];
      yv[i + 2] = yv[i + 2] + a * xv[i + 2];
      yv[i + 3] = yv[i + 3] + a * xv[i + 3];
    }
    for (; i < n; ++i) yv[i] = yv[i] + a * xv[i];
  }

  // The blocked factorisation's tile, held in local accumulators across the steps so that the
  // compiler can keep it in registers.
  static constexpr std::int32_t kTileRows = 4;
  static constexpr std::int32_t kTileColumns = 4;

  template <std::int32_t kColumns>
  static void update_columns(std::int32_t steps, const double* m, const double* const* u,
                             double* const* c) {
    double tile[std::size_t{kColumns}][std::size_t{kTileRows}];
    for (std::int32_t j = 0; j < kColumns; ++j) {
      for (std::int32_t i = 0; i < kTileRows; ++i) tile[j][i] = c[j][i];
    }
    for (std::int32_t s = 0; s < steps; ++s, m += kTileRows) {
      for (std::int32_t j = 0; j < kColumns; ++j) {
        for (std::int32_t i = 0; i < kTileRows; ++i) tile[j][i] = tile[j][i] + u[j][s] * m[i];
      }
    }
    for (std::int32_t j = 0; j < kColumns; ++j) {
      for (std::int32_t i = 0; i < kTileRows; ++i) c[j][i] = tile[j][i];
    }
  }

  static void update_tile(std::int32_t steps, const double* m, const double* const* u,
                          double* const* c, std::int32_t columns) {
    switch (columns) {
      case 1:
        return update_columns<1>(steps, m, u, c);
      case 2:
        return update_columns<2>(steps, m, u, c);
      case 3:
        return update_columns<3>(steps, m, u, c);
      default:
        return update_columns<4>(steps, m, u, c);
    }
  }

  // A tile's own steps depend on each other row by row; the plain loop serves.
  static std::uint32_t solve_tile(const double* m, double* const* c, std::int32_t columns) {
    return reference::solve_tile<kTileRows>(m, c, columns);
  }
};

bool always_supported() { return true; }

}  // namespace

const KernelSet kGenericKernelSet = {
    "generic",
    always_supported,
    GenericKernels::idamax,
    GenericKernels::dscal,
    GenericKernels::daxpy,
    classic_dgefa<GenericKernels>,
    classic_dgesl<GenericKernels>,
    blocked_dgefa<GenericKernels>,
    blocked_dgefa_on<GenericKernels>,
};

}  // namespace velnor::detail
