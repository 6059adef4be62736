// SPDX-License-Identifier: Apache-2.0
#pragma once

// A kernel set's table entry and the solvers built on it, both from the set's kernel policy (its
// kernel_set.h): the one place where the algorithms meet a set's kernels. The file CMake writes
// for each set includes the set's kernel_set.h first, so that VELNOR_KERNEL_TARGET is the set's
// target here too, and then this.

#include <cstdint>
#include <string_view>

#include "blocked/lu.h"
#include "blocked/workspace.h"
#include "classic/lu.h"
#include "velnor/column_matrix.h"
#include "velnor/kernel_set.h"
#include "velnor/register_limit.h"
#include "velnor/solvers.h"

#ifndef VELNOR_WIDER_KERNEL_TARGET
#error "the set's kernel_set.h comes first, with its kernel policy and target"
#endif

namespace velnor::detail {
namespace {

// The classic routines of a set with a wider instruction set, with its kernels inlined into their
// loops: flatten inlines the template and, inside a function of the set's instruction set, the
// kernels it calls. Sets at the baseline take the templates as they are, as GCC inlines them.
template <class K>
[[gnu::flatten]] VELNOR_KERNEL_TARGET std::int32_t flat_classic_dgefa(ColumnMatrix a,
                                                                      std::int32_t n,
                                                                      std::int32_t* pivots) {
  return classic_dgefa<K>(a, n, pivots);
}

template <class K>
[[gnu::flatten]] VELNOR_KERNEL_TARGET void flat_classic_dgesl(ColumnMatrix a, std::int32_t n,
                                                              const std::int32_t* pivots,
                                                              double* b) {
  classic_dgesl<K>(a, n, pivots, b);
}

// The table entry of the set whose kernel policy is K: its kernels, its block sizes and its limit
// kernel.
template <class K>
constexpr KernelSet make_kernel_set(std::string_view name) {
  static_assert(
      requires { K::is_supported(); }, "a kernel set says where it runs");
  static_assert(
      requires { K::kLimitKernel; },
      "a kernel set names its limit kernel: its own, or kScalarLimitKernel for code no "
      "wider than one double");
  return {name,     K::is_supported,       K::idamax,      K::dscal,
          K::daxpy, blocked_shape_of<K>(), K::kLimitKernel};
}

// The solvers built on that set, with K's kernels inline in their loops.
template <class K>
constexpr Solvers make_solvers(const KernelSet& kernels) {
  if constexpr (VELNOR_WIDER_KERNEL_TARGET) {
    return {kernels, flat_classic_dgefa<K>, flat_classic_dgesl<K>, blocked_dgefa<K>,
            blocked_dgefa_on<K>};
  } else {
    return {kernels, classic_dgefa<K>, classic_dgesl<K>, blocked_dgefa<K>, blocked_dgefa_on<K>};
  }
}

}  // namespace
}  // namespace velnor::detail
