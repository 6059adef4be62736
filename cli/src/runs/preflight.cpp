// SPDX-License-Identifier: Apache-2.0
#include "runs/preflight.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "journal/journal_lines.h"
#include "runs/operations.h"
#include "terminal/terminal_text.h"
#include "velnor/figure_text.h"
#include "velnor/kernel_set.h"
#include "velnor/problem.h"
#include "velnor/run.h"
#include "velnor/runner/machine.h"

namespace velnor::cli {
namespace {

// A rate no core of today beats, in operations per second a thread: its multiplies and adds
// without fusing them, which measured 94 to 133 Gflop/s on a Zen 5 core. A call shorter than
// kWorthMeasuring at it needs no probe; one of kLongCall or longer at the measured rate gets a
// notice.
constexpr double kRateBoundPerThread = 200e9;
constexpr double kWorthMeasuring = 1.0;
constexpr double kLongCall = 180.0;
// The orders of the short runs that measure the rates, a few hundredths of a second each. The
// classic solver streams its matrix, so a smaller order's rate, whose matrix sits closer in the
// caches, is at least a larger one's; the blocked solver's, on several threads above all, still
// climbs at order 1000, so it is measured further up, and is then near the rate of larger orders.
constexpr std::int32_t kClassicProbeOrder = 1000;
constexpr std::int32_t kBlockedProbeOrder = 4000;
// The singular orders named in full before the rest are counted.
constexpr std::size_t kOrdersNamed = 20;

std::int32_t threads_of(const Options& options, Solver solver) {
  return solver == Solver::blocked ? options.threads : 1;
}

bool runs_blocked(const Options& options) {
  return std::find(options.solvers.begin(), options.solvers.end(), Solver::blocked) !=
         options.solvers.end();
}

// Operations per second of one run at the order with the call's set, solver and threads.
double measured_rate(const Options& options, const KernelSet& kernels, Solver solver,
                     std::int32_t order) {
  BenchmarkResult result;
  const RunDetails details = run_benchmark_detailed(
      result, order, order,
      RunSetup{.kernels = &kernels, .solver = solver, .threads = threads_of(options, solver)});
  return result.time > 0.0 ? details.operation_count / result.time : 0.0;
}

// The probe's order for the solver: the call's largest if smaller, and one whose matrix does not
// repeat a row, whose skipped steps would make its rate read too high.
std::int32_t probe_order(const Options& options, Solver solver) {
  const std::int32_t largest = *std::max_element(options.orders.begin(), options.orders.end());
  std::int32_t order =
      std::min(solver == Solver::blocked ? kBlockedProbeOrder : kClassicProbeOrder, largest);
  if (has_repeated_rows(order)) --order;  // an odd order below the period repeats none
  return order;
}

void warn_about_threads(const Options& options, std::ostream& err) {
  const std::int32_t processors = usable_processor_count();
  if (!runs_blocked(options) || options.threads <= processors) return;
  err << journal_priority(Priority::warning) << "velnor-bench: warning: " << options.threads
      << " threads on the " << processors << (processors == 1 ? " processor" : " processors")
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
          runs * performed_operations(order);
    }
  }
  return work;
}

std::optional<std::string> long_call_notice(const Options& options, const RateProbe& probe) {
  const CallWork work = call_work(options);
  const std::int32_t threads = std::min(options.threads, usable_processor_count());
  if (work.classic / kRateBoundPerThread + work.blocked / (kRateBoundPerThread * threads) <
      kWorthMeasuring) {
    return std::nullopt;
  }
  std::string rates;
  double seconds = 0.0;
  for (const Solver solver : {Solver::classic, Solver::blocked}) {
    const double solver_work = solver == Solver::blocked ? work.blocked : work.classic;
    if (solver_work <= 0.0) continue;
    const std::int32_t order = probe_order(options, solver);
    const double rate = probe(solver, order);
    if (!(rate > 0.0)) return std::nullopt;
    seconds += solver_work / rate;
    if (!rates.empty()) rates += ", ";
    rates += format_figure("%.0f", rate / 1e6) + " Mflop/s at order " + std::to_string(order);
    if (solver == Solver::blocked) {
      rates += " with the blocked solver on " + std::to_string(options.threads) +
               (options.threads == 1 ? " thread" : " threads");
    } else {
      rates += " with the classic solver";
    }
  }
  if (!(seconds >= kLongCall)) return std::nullopt;
  const bool singular = std::any_of(options.orders.begin(), options.orders.end(),
                                    [](std::int32_t n) { return has_repeated_rows(n); });
  // The classic rate alone makes a least duration; the blocked one, an estimate.
  return "velnor-bench: this call will take " +
         std::string(work.blocked > 0.0 ? "about " : "at least ") + duration_text(seconds) +
         " (at " + rates + ", measured just now" +
         (singular ? "; a singular order's work counted up to its rows' repeat" : "") +
         "); Ctrl-C ends it";
}

void say_before_running(const Options& options, const KernelSet& kernels, std::ostream& err) {
  say_skipped_orders(options.skipped_orders, err);
  warn_about_threads(options, err);
  const RateProbe probe = [&options, &kernels](Solver solver, std::int32_t order) {
    return measured_rate(options, kernels, solver, order);
  };
  if (const std::optional<std::string> notice = long_call_notice(options, probe)) {
    err << *notice << '\n';
  }
}

}  // namespace velnor::cli
