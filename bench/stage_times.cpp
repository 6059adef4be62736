// SPDX-License-Identifier: Apache-2.0
// Where the blocked factorisation's time goes: the share of each stage (blocked/stage_times.h)
// in every member's time, the tiled update's own rate, and the register-only limit of the same
// CPUs measured just before and after. Built only with VELNOR_STAGE_TIMES=ON, whose clocks sit
// inside the solver.
//
// Usage: velnor-stage-times ORDER THREADS REPETITIONS

#include "blocked/stage_times.h"

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "blocked/team.h"
#include "memory/storage.h"
#include "velnor/kernel_set.h"
#include "velnor/problem.h"
#include "velnor/register_limit.h"
#include "velnor/solvers.h"

namespace velnor {
namespace {

using Clock = std::chrono::steady_clock;

// The register kernels on `threads` threads at once, 1.2 million rounds (about 3 ms on one Zen 3
// core with avx2); returns their summed rate.
double limit_flops_per_second(const RegisterLimitKernel& kernel, std::int32_t threads) {
  constexpr std::int64_t kRounds = 1'200'000;
  std::vector<double> rates(static_cast<std::size_t>(threads));
  std::barrier start(threads);
  std::vector<std::thread> team;
  for (std::int32_t i = 0; i < threads; ++i) {
    team.emplace_back([&, i] {
      std::vector<double> values(limit_value_count(kernel), 1.0);
      start.arrive_and_wait();
      const auto t0 = Clock::now();
      kernel.run(kRounds, values.data());
      const double s = std::chrono::duration<double>(Clock::now() - t0).count();
      rates[static_cast<std::size_t>(i)] = static_cast<double>(kRounds) *
                                           limit_flops_per_round(kernel) / s *
                                           (values[0] > 0.0 ? 1.0 : 0.0);
    });
  }
  for (std::thread& t : team) t.join();
  double sum = 0;
  for (double r : rates) sum += r;
  return sum;
}

int run(std::int32_t n, std::int32_t threads, std::int32_t repetitions) {
  const KernelSet& set = active_kernel_set();
  const RegisterLimitKernel& kernel = set.limit_kernel;
  // The matrix held as a run holds it: columns on cache lines, in large pages where granted.
  const detail::ColumnStorage pristine(n, std::int64_t{n} + 1), work(n, std::int64_t{n} + 1);
  double* const* columns = work.matrix();
  std::vector<double> b(static_cast<std::size_t>(n));
  std::vector<std::int32_t> pivots(static_cast<std::size_t>(n));
  generate_problem(pristine.matrix(), n, b.data());
  const auto restore = [&] {
    for (std::int32_t j = 0; j < n; ++j) std::copy_n(pristine.matrix()[j], n, columns[j]);
  };
  const Solvers& solvers = solvers_on(set);
  detail::BlockedTeam team(set.blocked_shape, threads, n);

  auto& records = detail::stage_records();
  // A core that was idle takes a while to reach its clock: warm it first, untimed.
  for (int i = 0; i < 5; ++i) limit_flops_per_second(kernel, threads);
  restore();
  solvers.blocked_dgefa_on(columns, n, pivots.data(), team);
  for (auto& r : records) r.times = {};
  std::vector<double> totals, limits, efficiencies, tile_efficiencies;
  double ticks = 0;
  // Each repetition between two measurements of the limit, the cores' speed changing from one
  // second to the next on a shared machine: each repetition's rate is taken against the smaller.
  double limit_before = limit_flops_per_second(kernel, threads);
  const double flops = 2.0 * n * static_cast<double>(n) * n / 3.0;
  for (std::int32_t rep = 0; rep < repetitions; ++rep) {
    restore();
    const double tile_ticks = records[0].times.seconds[static_cast<int>(detail::Stage::tiles)];
    const double tile_flops = records[0].times.tile_flops;
    records[0].current = detail::Stage::other;
    const double ticks0 = detail::stage_ticks();
    records[0].since = ticks0;
    const auto t0 = Clock::now();
    solvers.blocked_dgefa_on(columns, n, pivots.data(), team);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double rep_ticks = detail::stage_ticks() - ticks0;
    totals.push_back(seconds);
    ticks += rep_ticks;
    detail::switch_stage(records[0], detail::Stage::other);
    const double limit_after = limit_flops_per_second(kernel, threads);
    const double limit = std::min(limit_before, limit_after);
    limits.push_back(limit);
    efficiencies.push_back(flops / seconds / limit);
    // Member 0's tiled update against one CPU's share of the limit.
    const double tile_seconds =
        (records[0].times.seconds[static_cast<int>(detail::Stage::tiles)] - tile_ticks) * seconds /
        rep_ticks;
    tile_efficiencies.push_back((records[0].times.tile_flops - tile_flops) / tile_seconds /
                                (limit / threads));
    limit_before = limit_after;
  }
  const auto median_of = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };

  double total = 0;
  for (double t : totals) total += t;
  const double seconds_per_tick = total / ticks;
  for (auto& r : records) {
    for (double& t : r.times.seconds) t *= seconds_per_tick;
    r.times.group_factor_seconds *= seconds_per_tick;
  }
  const double median = median_of(totals);
  const double limit = median_of(limits);
  std::printf("order %d, %d threads, %s, %d repetitions\n", n, threads, set.name.data(),
              repetitions);
  std::printf(
      "limit median %.0f Mflop/s (min %.0f, max %.0f); factorisation median %.6f s, "
      "%.0f Mflop/s; each repetition against its limit, median %.1f %%; member 0's tiled "
      "update against one CPU's share, median %.1f %%\n",
      limit / 1e6, *std::min_element(limits.begin(), limits.end()) / 1e6,
      *std::max_element(limits.begin(), limits.end()) / 1e6, median, flops / median / 1e6,
      100.0 * median_of(efficiencies), 100.0 * median_of(tile_efficiencies));
  static const char* const kNames[] = {"other",    "classic steps", "packing", "exchanges",
                                       "own rows", "tile update",   "waits"};
  std::printf("%-8s", "member");
  for (const char* name : kNames) std::printf(" %13s", name);
  std::printf(" %13s %15s %13s\n", "group factor", "tile Mflop/s", "of 1 CPU");
  for (std::int32_t m = 0; m < threads; ++m) {
    const detail::StageTimes& s = records[m].times;
    std::printf("%-8d", m);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(detail::Stage::count); ++i) {
      std::printf(" %12.1f%%", 100.0 * s.seconds[i] / total);
    }
    const double tile_rate = s.tile_flops / s.seconds[static_cast<int>(detail::Stage::tiles)];
    std::printf(" %12.1f%% %15.0f %12.1f%%\n", 100.0 * s.group_factor_seconds / total,
                tile_rate / 1e6, 100.0 * tile_rate / (limit / threads));
  }
  return 0;
}

}  // namespace
}  // namespace velnor

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: velnor-stage-times ORDER THREADS REPETITIONS\n");
    return 2;
  }
  return velnor::run(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
}
