// SPDX-License-Identifier: Apache-2.0
#include "runs/memory_need.h"

#include <algorithm>

#include "journal/journal_lines.h"
#include "velnor/kernel_set.h"
#include "velnor/run_footprint.h"
#include "velnor/runner/machine.h"

namespace velnor::cli {

// Takes the largest footprint over every order and solver pair, and keeps the order and thread
// count that gave it for the message. The list of orders must not be empty, since its front is
// read before the loop.
MemoryNeed run_memory_need(const Options& options) {
  const KernelSet& kernels = options.kernels != nullptr ? *options.kernels : active_kernel_set();
  MemoryNeed need;
  std::int32_t largest_order = options.orders.front();
  std::int32_t largest_threads = 1;
  for (const std::int32_t order : options.orders) {
    for (const Solver solver : options.solvers) {
      const std::int32_t threads = solver == Solver::blocked ? options.threads : 1;
      const std::uint64_t bytes = run_footprint_bytes(order, solver, threads, kernels);
      // Strict, so between equal footprints the first pair met is the one named.
      if (bytes > need.per_process) {
        need.per_process = bytes;
        largest_order = order;
        largest_threads = threads;
      }
    }
  }
  // One process holds it all, so both figures agree and the detail texts stay empty.
  need.together = need.per_process;
  need.subject = (options.sweep ? "order " : "--order ") + std::to_string(largest_order);
  if (largest_threads > 1) need.subject += " on " + std::to_string(largest_threads) + " threads";
  return need;
}

bool fits_in_memory(const MemoryNeed& need, const MemorySources& sources, std::ostream& err) {
  // The bound that the need exceeds by the most is the one to name.
  const MemoryLimit* exceeded = nullptr;
  double worst = 1.0;
  const std::vector<MemoryLimit> limits = memory_limits(sources);
  for (const MemoryLimit& limit : limits) {
    const std::uint64_t needed = limit.per_process ? need.per_process : need.together;
    const double ratio = static_cast<double>(needed) / static_cast<double>(limit.bytes);
    // The null test lets the first exceeded bound in even when its ratio rounds to 1.0 as a
    // double. A need of 12 GB against bounds of 10 and 8 gives 1.2, then 1.5, so the 8 GB bound is
    // named.
    if (needed > limit.bytes && (exceeded == nullptr || ratio > worst)) {
      // Points into limits, which must stay unchanged until the message is written.
      exceeded = &limit;
      worst = ratio;
    }
  }
  if (exceeded == nullptr) return true;
  const std::uint64_t needed = exceeded->per_process ? need.per_process : need.together;
  const GigabyteFigures figures = gigabytes_apart(needed, exceeded->bytes);
  err << journal_priority(Priority::error) << "velnor-bench: " << need.subject << " needs "
      << figures.needed << " GB"
      << (exceeded->per_process ? need.per_process_detail : need.together_detail)
      << ", more than the " << figures.available << " GB " << exceeded->what
      << "; see velnor-bench --help\n";
  return false;
}

}  // namespace velnor::cli
