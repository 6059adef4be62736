// SPDX-License-Identifier: Apache-2.0
#pragma once

// How every kernel set is put together. The plain loops are the defaults: an instruction set
// writes a struct of vector kernels deriving from PlainVectorKernels and a struct of tile
// kernels deriving from PlainTileKernels, each hiding only the kernels it changes, and its
// kernel_set.h joins them in a KernelPolicy with its support test and its limit kernel. The
// solvers take that policy as their template argument; the engine's registry builds the set's
// table entry and its solvers from it.
//
// A set's kernel_set.h defines VELNOR_KERNEL_TARGET (a target attribute) before including this,
// so that its kernels, and the routines built on them, carry its instruction set and inline its
// kernels into them. Hence internal linkage throughout, and, as for classic/lu.h, include this
// after every standard header.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "sets/reference/plain_loops.h"

#ifdef VELNOR_KERNEL_TARGET
#define VELNOR_WIDER_KERNEL_TARGET true
#else
#define VELNOR_KERNEL_TARGET
#define VELNOR_WIDER_KERNEL_TARGET false
#endif

namespace velnor::detail {
namespace {

struct PlainVectorKernels {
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

// The tile of the blocked factorisation, kRows by up to kColumns, the shape a set's own tile
// kernels are written for. update_columns<k> updates a tile of exactly k columns.
template <std::int32_t kRows = 4, std::int32_t kColumns = 4>
struct PlainTileKernels {
  static constexpr std::int32_t kTileRows = kRows;
  static constexpr std::int32_t kTileColumns = kColumns;
  template <std::int32_t kColumnCount>
  static void update_columns(std::int32_t steps, const double* m, const double* const* u,
                             double* const* c) {
    reference::update_tile<kRows>(steps, m, u, c, kColumnCount);
  }
  static std::uint32_t solve_tile(const double* m, double* const* c, std::int32_t columns) {
    return reference::solve_tile<kRows>(m, c, columns);
  }
};

// The kernel policy the factorisation templates take: a set's vector and tile kernels, and for
// every set one update_tile, which picks the tile kernel written for the column count, and, for
// sets whose vector kernels have a one-pass step (scale_and_update<k> for k = 1 to
// kOnePassColumns), one scale_and_update, which picks the step written for the column count.
template <class Vector, class Tile>
struct KernelPolicy : Vector, Tile {
  static_assert(Tile::kTileColumns >= 1);

  // What solve_tile returns: bit q for a zero entry in row q of the tile, so a bit for every row.
  using RowMask = decltype(Tile::solve_tile(nullptr, nullptr, 0));
  static_assert(std::is_unsigned_v<RowMask> &&
                    std::numeric_limits<RowMask>::digits >= Tile::kTileRows,
                "solve_tile's mask of zero rows has fewer bits than the tile has rows");

  // The whole tile, nearly every call, goes straight to its kernel; a narrow tile at the right
  // edge costs one indexed call, not a chain of tests. columns is 1 to kTileColumns: every caller
  // cuts its column blocks to the tile.
  VELNOR_KERNEL_TARGET static void update_tile(std::int32_t steps, const double* m,
                                               const double* const* u, double* const* c,
                                               std::int32_t columns) {
    if (columns == Tile::kTileColumns) {
      Tile::template update_columns<Tile::kTileColumns>(steps, m, u, c);
    } else {
      kByColumns[static_cast<std::size_t>(columns - 1)](steps, m, u, c);
    }
  }

  // One classic step below its pivot row in one pass, for 1 to kOnePassColumns columns, through
  // one indexed call. Not of the set's target, so that the call inlines into the factorisation.
  static std::int32_t scale_and_update(std::int32_t n, double t, double* x, double* const* y,
                                       const double* u, std::int32_t columns) requires requires {
    Vector::kOnePassColumns;
  }
  {
    using Pass =
        std::int32_t (*)(std::int32_t n, double t, double* x, double* const* y, const double* u);
    static constexpr std::array<Pass, Vector::kOnePassColumns> kPassByColumns =
        passes_by_columns<Pass>(std::make_index_sequence<Vector::kOnePassColumns>{});
    return kPassByColumns[static_cast<std::size_t>(columns - 1)](n, t, x, y, u);
  }

 private:
  using TileKernel = void (*)(std::int32_t steps, const double* m, const double* const* u,
                              double* const* c);
  // The tile kernel written for k + 1 columns at index k, for every width up to the tile's.
  template <std::size_t... k>
  static constexpr std::array<TileKernel, sizeof...(k)> by_columns(std::index_sequence<k...>) {
    return {&Tile::template update_columns<static_cast<std::int32_t>(k + 1)>...};
  }
  static constexpr std::array<TileKernel, Tile::kTileColumns> kByColumns =
      by_columns(std::make_index_sequence<Tile::kTileColumns>{});
  // The one-pass step written for k + 1 columns at index k.
  template <class Pass, std::size_t... k>
  static constexpr std::array<Pass, sizeof...(k)> passes_by_columns(std::index_sequence<k...>) {
    return {&Vector::template scale_and_update<static_cast<std::int32_t>(k + 1)>...};
  }
};

// The plain loops as a policy: the oracle the tests and benchmarks compare with.
using PlainKernels = KernelPolicy<PlainVectorKernels, PlainTileKernels<>>;

}  // namespace
}  // namespace velnor::detail
