// SPDX-License-Identifier: Apache-2.0
#include "velnor/run.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "blocked/team.h"
#include "memory/storage.h"
#include "threads/pin.h"
#include "velnor/lu.h"
#include "velnor/problem.h"
#include "velnor/rounding.h"
#include "velnor/solvers.h"

namespace velnor {
namespace {

// n * n in 32-bit arithmetic, wrapping as the device's integers do rather than overflowing
// into undefined behaviour; exact for every n up to 46340.
std::int32_t square_int32(std::int32_t n) {
  const auto u = static_cast<std::uint32_t>(n);
  return static_cast<std::int32_t>(u * u);
}

double seconds(std::int64_t count, std::int64_t frequency) {
  return static_cast<double>(count) / static_cast<double>(frequency);
}

}  // namespace

RunDetails run_benchmark_detailed(BenchmarkResult& result, std::int32_t n, std::int32_t m,
                                  const RunSetup& setup) {
  // Resolved before the clock starts, so that the first run times no kernel choice.
  const KernelSet& kernels = setup.kernels != nullptr ? *setup.kernels : active_kernel_set();
  const Solvers& solvers = solvers_on(kernels);
  const MonotonicCounter clock;
  const PerformanceCounter& counter = setup.counter != nullptr ? *setup.counter : clock;
  // Pinned first, so that the storage is first touched, and the team's threads start, where the
  // run will work.
  std::optional<detail::CallingThreadPin> pin;
  if (!setup.cpus.empty()) pin.emplace(setup.cpus.front());

  detail::RunStorage storage(m);
  double* const* a = storage.matrix();
  double* b = storage.b();
  double* x = storage.x();
  std::int32_t* pivots = storage.pivots();
  // The blocked solver's workspaces and threads, made with the rest so that the interval holds
  // the factorisation's own work only.
  std::optional<detail::BlockedTeam> team;
  if (setup.solver == Solver::blocked) {
    team.emplace(kernels.blocked_shape, setup.threads, m, setup.cpus);
  }

  RunDetails details;
  const double d = static_cast<double>(n);
  details.operation_count =
      (((d * d) * d) * 2.0) / 3.0 + static_cast<double>(square_int32(n)) * 2.0;

  generate_problem(a, n, b);

  const std::int64_t c1 = counter.count();
  const std::int64_t f1 = counter.frequency();
  details.zero_pivot =
      team ? solvers.blocked_dgefa_on(a, n, pivots, *team) : solvers.dgefa(a, n, pivots);
  solvers.dgesl(a, n, pivots, b);
  const std::int64_t c2 = counter.count();
  const std::int64_t f2 = counter.frequency();
  result.time = seconds(c2, f2) - seconds(c1, f1);
  details.first_zero_pivot = first_zero_pivot(a, n);  // before the factors are overwritten
  if (setup.inspect) {
    setup.inspect(ComputedSystem{
        .n = n, .factors = a, .pivots = pivots, .zero_pivot = details.zero_pivot, .solution = b});
  }

  for (std::int32_t i = 0; i < n; ++i) x[i] = b[i];
  details.largest_element = generate_problem(a, n, b);
  for (std::int32_t i = 0; i < n; ++i) b[i] = -b[i];
  matvec_accumulate(n, b, n, x, a);

  // The running value survives only when strictly greater, so a NaN element replaces it.
  double residual_max = 0.0;
  double solution_max = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    const double residual = std::fabs(b[i]);
    residual_max = residual_max > residual ? residual_max : residual;
    const double solution = std::fabs(x[i]);
    solution_max = solution_max > solution ? solution_max : solution;
  }
  details.residual_max = residual_max;
  details.solution_max = solution_max;

  result.precision = machine_epsilon(1.0);
  details.normalised_residual =
      residual_max / (((d * details.largest_element) * solution_max) * result.precision);
  result.norm_res = round_figure(details.normalised_residual, 100.0);
  const double rate = details.operation_count / (result.time * 1.0e6);
  result.mflops = round_figure(rate, 1000.0);
  return details;
}

void run_benchmark(BenchmarkResult& result, std::int32_t n, std::int32_t m) {
  run_benchmark_detailed(result, n, m, RunSetup{});
}

void run_and_collect(BenchmarkResult& result, std::int32_t n, double& mflops_out, double& time_out,
                     double& norm_res_out, double& precision_out) {
  run_benchmark(result, n, n);
  mflops_out = result.mflops;
  time_out = result.time;
  norm_res_out = result.norm_res;
  precision_out = result.precision;
}

}  // namespace velnor
