// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "velnor/benchmark_result.h"
#include "velnor/column_matrix.h"
#include "velnor/counter.h"
#include "velnor/kernel_set.h"

namespace velnor {

// Performs one benchmark run of order n in storage of capacity m (1 <= n <= m): builds the test
// system, times one factorisation and solve, checks the solution and writes the four figures.
// Storage exhaustion raises std::bad_alloc ("bad allocation") before any field is written.
void run_benchmark(BenchmarkResult& result, std::int32_t n, std::int32_t m);

// Runs run_benchmark(result, n, n) and copies the figures out in display order. On allocation
// failure the exception passes through and no out-parameter is written.
void run_and_collect(BenchmarkResult& result, std::int32_t n, double& mflops_out, double& time_out,
                     double& norm_res_out, double& precision_out);

// What a run computes on the way to its figures.
struct RunDetails {
  double operation_count = 0.0;
  double largest_element = 0.0;
  double residual_max = 0.0;
  double solution_max = 0.0;
  double normalised_residual = 0.0;  // before rounding
  std::int32_t zero_pivot = 0;       // the indicator of the factorisation
  // The first step whose pivot was zero, -1 for none: from there on, the operation count holds
  // work that was skipped.
  std::int32_t first_zero_pivot = -1;
};

// The factorisation a run times. Both give the same factors bit for bit, so every figure but the
// time and the rate is the same; the solve is dgesl either way.
enum class Solver {
  classic,  // dgefa, column by column
  blocked,  // blocked_dgefa
};

// What a run computed, seen in its own storage: valid only during the call that receives it.
struct ComputedSystem {
  std::int32_t n = 0;
  const double* const* factors = nullptr;  // n columns, rows 0 to n - 1 of each
  const std::int32_t* pivots = nullptr;    // n entries
  std::int32_t zero_pivot = 0;             // the indicator the factorisation returned
  const double* solution = nullptr;        // n entries
};

// Choices a caller may make for a run; the defaults are those of run_benchmark.
struct RunSetup {
  const PerformanceCounter* counter = nullptr;  // null: the monotonic clock
  // The set whose solvers (velnor/solvers.h) run; null: active_kernel_set().
  const KernelSet* kernels = nullptr;
  Solver solver = Solver::classic;
  // Threads of the blocked factorisation, at least 1, started before the clock; the classic one
  // runs on the calling thread alone.
  std::int32_t threads = 1;
  // The CPUs the run may use; empty: no pinning. Thread i (the calling thread is 0) is pinned to
  // cpus[i % cpus.size()] before anything is allocated or timed, and the calling thread gets its
  // former CPUs back when the run ends. A CPU the process may not run on throws
  // std::system_error before the run starts. The caller keeps the list alive during the run.
  std::span<const std::int32_t> cpus = {};
  // Called once per run with the factors, pivots and solution, after the clock stops and before
  // the matrix is rebuilt for the residual, so that a caller sees the results without a copy.
  std::function<void(const ComputedSystem&)> inspect = nullptr;
};

// The run itself, as run_benchmark, also returning its intermediate values. Throws
// AllocationFailure when its storage cannot be had and ThreadStartFailure
// (velnor/thread_start_failure.h) when the system will not start its threads.
RunDetails run_benchmark_detailed(BenchmarkResult& result, std::int32_t n, std::int32_t m,
                                  const RunSetup& setup);

}  // namespace velnor
