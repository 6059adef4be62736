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

// Calls the kernel written for `columns` columns, from 1 to kCount: kernel_for<columns>(), with
// one arm a count, each a direct call. The compiler makes the arms one indexed jump and, where
// the caller inlines everything, inlines each arm's kernel, which a table of pointers would keep
// out.
template <std::int32_t kCount, class KernelFor>
[[gnu::always_inline]] inline auto by_column_count(std::int32_t columns, KernelFor kernel_for) {
  return [&]<std::int32_t... k>(std::integer_sequence<std::int32_t, k...>) {
    using Result = decltype(kernel_for.template operator()<kCount>());
    if constexpr (std::is_void_v<Result>) {
      static_cast<void>(
          ((columns == k + 1 && (kernel_for.template operator()<k + 1>(), true)) || ...));
    } else {
      Result result{};
      static_cast<void>((
          (columns == k + 1 && ((result = kernel_for.template operator()<k + 1>()), true)) || ...));
      return result;
    }
  }
  (std::make_integer_sequence<std::int32_t, kCount>{});
}

// Vector kernels that hold one-pass kernels, scale_and_update<k> and daxpy_columns<k> for k = 1
// to kOnePassColumns: each a classic step's work on k columns in one pass over the rows.
template <class Vector>
concept OnePassKernels = requires {
  Vector::kOnePassColumns;
};

// Tile kernels that hold update_short_columns<k>: a tile of fewer than kTileRows rows, given
// its row count, updated in place.
template <class Tile>
concept ShortTileKernels = requires(std::int32_t n, const double* m, const double* const* u,
                                    double* const* c) {
  Tile::template update_short_columns<1>(n, m, u, c, n);
};

// The kernel policy the factorisation templates take: a set's vector and tile kernels, and the
// dispatch of those written once per column count. update_tile picks the tile kernel for a count
// of columns; for sets with one-pass kernels, scale_and_update and daxpy_columns pick theirs.
// Every caller cuts its columns to the tile, or to kOnePassColumns.
template <class Vector, class Tile>
struct KernelPolicy : Vector, Tile {
  static_assert(Tile::kTileColumns >= 1);

  // What solve_tile returns: bit q for a zero entry in row q of the tile, so a bit for every row.
  using RowMask = decltype(Tile::solve_tile(nullptr, nullptr, 0));
  static_assert(std::is_unsigned_v<RowMask> &&
                    std::numeric_limits<RowMask>::digits >= Tile::kTileRows,
                "solve_tile's mask of zero rows has fewer bits than the tile has rows");

  // The whole tile, nearly every call, goes straight to its kernel; a narrow tile at the right
  // edge costs one indexed jump, not a chain of tests.
  VELNOR_KERNEL_TARGET static void update_tile(std::int32_t steps, const double* m,
                                               const double* const* u, double* const* c,
                                               std::int32_t columns) {
    if (columns == Tile::kTileColumns) {
      Tile::template update_columns<Tile::kTileColumns>(steps, m, u, c);
      return;
    }
    by_column_count<Tile::kTileColumns>(
        columns, [&]<std::int32_t k> { Tile::template update_columns<k>(steps, m, u, c); });
  }

  // A tile of `rows` rows, fewer than kTileRows, in place, for sets with short-tile kernels.
  VELNOR_KERNEL_TARGET static void update_short_tile(
      std::int32_t steps, const double* m, const double* const* u, double* const* c,
      std::int32_t columns, std::int32_t rows) requires ShortTileKernels<Tile> {
    by_column_count<Tile::kTileColumns>(columns, [&]<std::int32_t k> {
      Tile::template update_short_columns<k>(steps, m, u, c, rows);
    });
  }

  // The one-pass kernels, not of the set's target, so that their dispatch inlines into the
  // factorisation.
  static std::int32_t scale_and_update(std::int32_t n, double t, double* x, double* const* y,
                                       const double* u,
                                       std::int32_t columns) requires OnePassKernels<Vector> {
    return by_column_count<Vector::kOnePassColumns>(columns, [&]<std::int32_t k> {
      return Vector::template scale_and_update<k>(n, t, x, y, u);
    });
  }

  static void daxpy_columns(std::int32_t n, const double* x, double* const* y, const double* u,
                            std::int32_t columns) requires OnePassKernels<Vector> {
    by_column_count<Vector::kOnePassColumns>(
        columns, [&]<std::int32_t k> { Vector::template daxpy_columns<k>(n, x, y, u); });
  }
};

// The plain loops as a policy: the oracle the tests and benchmarks compare with.
using PlainKernels = KernelPolicy<PlainVectorKernels, PlainTileKernels<>>;

}  // namespace
}  // namespace velnor::detail
