// SPDX-License-Identifier: Apache-2.0
#pragma once

// The portable tile kernels of the blocked factorisation.

#include <cstddef>
#include <cstdint>

#include "sets/kernel_policy.h"

namespace velnor::detail {
namespace {

// The blocked factorisation's tile, held in local accumulators across the steps so that the
// compiler can keep it in registers.
struct GenericTileKernels : PlainTileKernels<4, 4> {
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
};

}  // namespace
}  // namespace velnor::detail
