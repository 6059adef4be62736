// SPDX-License-Identifier: Apache-2.0
#include "check/check_memory.h"

#include <algorithm>
#include <vector>

#include "check/check_orders.h"
#include "runs/known_answer.h"
#include "velnor/kernel_set.h"
#include "velnor/run_footprint.h"

namespace velnor::cli {
namespace {

std::uint64_t square(std::int32_t n) {
  return static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n);
}

// An expected answer: the factors, the pivots and the solution.
std::uint64_t expected_bytes(std::int32_t n) {
  return square(n) * sizeof(double) + static_cast<std::uint64_t>(n) * (4 + sizeof(double));
}

// One solve with its storage and the buffer its digests are taken through.
std::uint64_t solve_bytes(std::int32_t n, Solver solver, std::int32_t threads,
                          const KernelSet& set) {
  return run_footprint_bytes(n, solver, threads, set) +
         static_cast<std::uint64_t>(n) * sizeof(std::uint64_t);
}

}  // namespace

MemoryNeed check_memory_need(const Options& options, std::int32_t cpus) {
  const bool stress = options.check.mode == CheckOptions::Mode::stress;
  const std::vector<std::int32_t> orders = check_orders(options).orders;
  std::vector<Solver> solvers = options.solvers;
  if (!options.check.solvers_given) solvers = {Solver::classic, Solver::blocked};
  // Every set the check may compare: the largest workspace counts.
  std::vector<const KernelSet*> sets(kernel_sets().begin(), kernel_sets().end());
  sets.insert(sets.end(), options.check.kernel_sets.begin(), options.check.kernel_sets.end());
  const KernelSet& reference = *kernel_sets().front();

  std::uint64_t answers = 0;
  std::uint64_t making = 0;    // the reference runs beside the answers made so far
  std::uint64_t worker = 0;    // one CPU's worker
  std::uint64_t together = 0;  // the worker on every CPU
  std::int32_t largest = orders.empty() ? 0 : orders.front();
  for (const std::int32_t n : orders) {
    largest = std::max(largest, n);
    answers += expected_bytes(n);
    const std::uint64_t reference_run = solve_bytes(n, Solver::classic, 1, reference);
    // An order the table lacks is made on two CPUs at once, the second's copy beside the first.
    making =
        std::max(making, known_digest(n) ? reference_run : 2 * reference_run + expected_bytes(n));
    for (const Solver solver : solvers) {
      for (const KernelSet* set : sets) {
        worker = std::max(worker, solve_bytes(n, solver, 1, *set));
        if (!stress && solver == Solver::blocked && cpus > 1) {
          together = std::max(together, solve_bytes(n, solver, cpus, *set));
        }
      }
    }
  }
  // Each figure is said with what makes it largest.
  const std::uint64_t workers = static_cast<std::uint64_t>(std::max(cpus, 1)) * worker;
  const std::string on = std::to_string(cpus) + (cpus == 1 ? " CPU" : " CPUs");
  const auto said = [&](std::uint64_t most, std::uint64_t workers_most,
                        const std::string& workers_text) {
    if (most == workers_most) return workers_text;
    if (most == making) return std::string(" to make the expected answers");
    if (most == together) {
      return " for the blocked solver on all " + on + " and the expected answers";
    }
    return workers_text;
  };
  const std::uint64_t one = std::max({making, worker, together});
  const std::uint64_t all = std::max({making, workers, together});
  MemoryNeed need;
  need.per_process = answers + one;
  need.together = answers + all;
  need.subject =
      std::string(stress ? "--stress" : "--check") + " at order " + std::to_string(largest);
  need.per_process_detail = said(one, worker, " in each worker, its run and the expected answers");
  need.together_detail =
      said(all, workers,
           cpus > 1 ? " for a worker on each of its " + on + " and the expected answers"
                    : " for its worker and the expected answers");
  return need;
}

}  // namespace velnor::cli
