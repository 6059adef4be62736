// SPDX-License-Identifier: Apache-2.0
#include "runs/preflight.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "runs/operations.h"
#include "terminal/terminal_text.h"
#include "velnor/kernel_set.h"
#include "velnor/run.h"
#include "velnor/runner/machine.h"

namespace velnor::cli {
namespace {

// Rates no machine of today beats, in operations per second: the classic solver streams its
// matrix and reached 17.6 Gflop/s on a Zen 5 core; the blocked one is bounded by a core's
// multiplies and adds without fusing them, 119 Gflop/s on that core.
constexpr double kClassicRateBound = 20e9;
constexpr double kBlockedRateBoundPerThread = 120e9;
// A call shorter than this at the bound needs no closer look; one longer than kLongCall at the
// measured rate gets a notice.
constexpr double kWorthMeasuring = 30.0;
constexpr double kLongCall = 180.0;
// The order of the short run that measures the rate: a few hundredths of a second.
constexpr std::int32_t kProbeOrder = 1000;
// The singular orders named in full before the rest are counted.
constexpr std::size_t kOrdersNamed = 20;

std::int32_t threads_of(const Options& options, Solver solver) {
  return solver == Solver::blocked ? options.threads : 1;
}

bool runs_blocked(const Options& options) {
  return std::find(options.solvers.begin(), options.solvers.end(), Solver::blocked) !=
         options.solvers.end();
}

// Operations per second of one run at the probe's order with the call's set, solver and threads.
double measured_rate(const Options& options, const KernelSet& kernels, Solver solver) {
  const std::int32_t order =
      std::min(kProbeOrder, *std::max_element(options.orders.begin(), options.orders.end()));
  BenchmarkResult result;
  const RunDetails details = run_benchmark_detailed(
      result, order, order,
      RunSetup{.kernels = &kernels, .solver = solver, .threads = threads_of(options, solver)});
  return result.time > 0.0 ? details.operation_count / result.time : 0.0;
}

void warn_about_threads(const Options& options, std::ostream& err) {
  const std::int32_t processors = usable_processor_count();
  if (!runs_blocked(options) || options.threads <= processors) return;
  err << "velnor-bench: warning: " << options.threads << " threads on the " << processors
      << (processors == 1 ? " processor" : " processors")
      << " this process may use: they take turns, and the rate falls\n";
}

}  // namespace

void say_skipped_orders(const std::vector<std::int32_t>& skipped, std::ostream& err) {
  if (skipped.empty()) return;
  err << "velnor-bench: --skip-singular leaves out " << skipped.size()
      << (skipped.size() == 1 ? " order" : " orders") << " whose matrix repeats a row:";
  const std::size_t named = std::min(skipped.size(), kOrdersNamed);
  for (std::size_t i = 0; i < named; ++i) err << (i == 0 ? " " : ", ") << skipped[i];
  if (named < skipped.size()) err << " and " << skipped.size() - named << " more";
  err << '\n';
}

CallWork call_work(const Options& options) {
  CallWork work;
  const double runs = static_cast<double>(options.runs) + options.warmup;
  for (const std::int32_t order : options.orders) {
    for (const Solver solver : options.solvers) {
      (solver == Solver::blocked ? work.blocked : work.classic) +=
          runs * conventional_operations(order);
    }
  }
  return work;
}

std::optional<std::string> long_call_notice(const CallWork& work, double classic_rate,
                                            double blocked_rate, const std::string& measured_by) {
  const double seconds = work.classic / classic_rate + work.blocked / blocked_rate;
  if (!(seconds >= kLongCall)) return std::nullopt;
  return "velnor-bench: this call will take at least " + duration_text(seconds) + " (" +
         measured_by + "); Ctrl-C ends it";
}

void say_before_running(const Options& options, const KernelSet& kernels, std::ostream& err) {
  say_skipped_orders(options.skipped_orders, err);
  warn_about_threads(options, err);
  const CallWork work = call_work(options);
  const double blocked_bound =
      kBlockedRateBoundPerThread * std::min(options.threads, usable_processor_count());
  if (work.classic / kClassicRateBound + work.blocked / blocked_bound < kWorthMeasuring) return;
  // The rate at a smaller order is at least the call's: its matrix sits closer in the caches.
  const double classic_rate =
      work.classic > 0.0
          ? std::min(kClassicRateBound, measured_rate(options, kernels, Solver::classic))
          : kClassicRateBound;
  const double blocked_rate =
      work.blocked > 0.0 ? std::min(blocked_bound, measured_rate(options, kernels, Solver::blocked))
                         : blocked_bound;
  const std::int32_t probe_order =
      std::min(kProbeOrder, *std::max_element(options.orders.begin(), options.orders.end()));
  if (const auto notice =
          long_call_notice(work, classic_rate, blocked_rate,
                           "at the rate of a run at order " + std::to_string(probe_order))) {
    err << *notice << '\n';
  }
}

}  // namespace velnor::cli
