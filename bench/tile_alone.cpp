// SPDX-License-Identifier: Apache-2.0
// The avx2 set's whole tile (8 rows by 6 columns, 240 steps) alone, every operand in the
// first-level cache, against the register-only limit measured on the same core just before and
// after: what the kernel's own instructions allow, apart from the memory the solver's data
// streams from.
//
// Usage: velnor-tile-alone [CALLS]

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#define VELNOR_KERNEL_TARGET __attribute__((target("avx2")))

#include "sets/avx2/tile_kernels.h"
#include "velnor/kernel_set.h"
#include "velnor/register_limit.h"

namespace velnor {
namespace {

using Clock = std::chrono::steady_clock;
using Tile = detail::Avx2TileKernels;
constexpr std::int32_t kSteps = 240;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double limit_rate(const RegisterLimitKernel& kernel) {
  std::vector<double> values(limit_value_count(kernel), 1.0);
  constexpr std::int64_t kRounds = 2'000'000;
  const auto start = Clock::now();
  kernel.run(kRounds, values.data());
  return static_cast<double>(kRounds) * limit_flops_per_round(kernel) / seconds_since(start);
}

int run(std::int64_t calls) {
  const KernelSet* avx2 = find_kernel_set("avx2");
  if (avx2 == nullptr || !avx2->is_supported()) {
    std::fprintf(stderr, "velnor-tile-alone: this processor does not run the avx2 set\n");
    return 1;
  }
  const RegisterLimitKernel& kernel = avx2->limit_kernel;
  // Multipliers and pivot-row entries small enough that the tile grows by little per call.
  // The packed multipliers on a 32-byte boundary, as the workspace holds them: the kernel loads
  // them with aligned moves.
  alignas(64) static double m[kSteps * Tile::kTileRows];
  for (std::size_t i = 0; i < std::size(m); ++i) m[i] = 1e-6 * static_cast<double>(i % 97 + 1);
  std::vector<double> entries(static_cast<std::size_t>(kSteps * Tile::kTileColumns));
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = 1e-3 * static_cast<double>(i % 13);
  std::vector<double> tile(static_cast<std::size_t>(Tile::kTileRows * Tile::kTileColumns), 1.0);
  const double* u[Tile::kTileColumns];
  double* c[Tile::kTileColumns];
  for (std::int32_t j = 0; j < Tile::kTileColumns; ++j) {
    u[j] = entries.data() + j * kSteps;
    c[j] = tile.data() + j * Tile::kTileRows;
  }
  const double flops = 2.0 * kSteps * Tile::kTileRows * Tile::kTileColumns;
  for (int i = 0; i < 5; ++i) limit_rate(kernel);  // an idle core first comes up to its clock
  for (int round = 0; round < 5; ++round) {
    const double before = limit_rate(kernel);
    const auto start = Clock::now();
    for (std::int64_t call = 0; call < calls; ++call) {
      Tile::update_columns<Tile::kTileColumns>(kSteps, m, u, c);
    }
    const double rate = static_cast<double>(calls) * flops / seconds_since(start);
    const double after = limit_rate(kernel);
    std::printf(
        "tile alone %.0f Mflop/s, limit %.0f / %.0f Mflop/s, %.1f %% of the smaller "
        "(tile[0] %g)\n",
        rate / 1e6, before / 1e6, after / 1e6, 100.0 * rate / std::min(before, after), tile[0]);
  }
  return 0;
}

}  // namespace
}  // namespace velnor

int main(int argc, char** argv) { return velnor::run(argc > 1 ? std::atoll(argv[1]) : 20000); }
