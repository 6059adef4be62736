// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "velnor/register_limit.h"

namespace velnor {

// The block sizes of a set: the tile of its blocked factorisation, rows by up to columns, and the
// bytes of the workspace one of its threads works in, sized for that tile. A team of threads is
// made for a shape, and serves every set of that shape.
struct BlockedShape {
  std::int32_t tile_rows;
  std::int32_t tile_columns;
  std::size_t workspace_bytes;
  friend bool operator==(const BlockedShape&, const BlockedShape&) = default;
};

// One implementation of the vector kernels for one instruction set: its kernels, its block sizes
// and its limit kernel, never the algorithms. Every set gives the bits of the plain reference
// loops; they differ only in the instructions used. The solvers are built on a set
// (velnor/solvers.h).
struct KernelSet {
  std::string_view name;
  bool (*is_supported)();  // whether this processor can run the set
  std::int32_t (*idamax)(std::int32_t n, const double* x, std::int32_t s);
  void (*dscal)(std::int32_t n, double a, double* x, std::int32_t s);
  // x and y never overlap (two columns, or a column and b): the vector forms rely on it.
  void (*daxpy)(std::int32_t n, double a, const double* x, std::int32_t sx, double* y,
                std::int32_t sy);
  BlockedShape blocked_shape;
  // The register kernel of the set's width: the set's own, or, for the portable sets, whose code
  // promises no instruction wider than one double, the scalar one.
  const RegisterLimitKernel& limit_kernel;
};

// The environment variable that forces a narrower kernel set, by name.
inline constexpr const char* kKernelSetVariable = "VELNOR_KERNELS";

// Returns every set compiled into this build, the plain reference loops first and the widest
// last, whether or not this processor supports it.
std::span<const KernelSet* const> kernel_sets();

// Returns the compiled set of that name, or null.
const KernelSet* find_kernel_set(std::string_view name);

// Returns the widest supported set when requested is null or empty, the named set when it is
// compiled in and supported, and null otherwise.
const KernelSet* choose_kernel_set(const char* requested);

// Returns the set this process runs: chosen once, on first use, from the processor and the
// VELNOR_KERNELS variable (ignored when it names no supported set), and never again.
const KernelSet& active_kernel_set();

}  // namespace velnor
