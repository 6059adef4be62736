// SPDX-License-Identifier: Apache-2.0
#include "sweep.h"

namespace velnor::cli {
namespace {

// Runs each solver at each order, warm-ups first, and returns the timed records grouped by order
// and solver. The totals are worked out before the first run from the same counts and costs that
// the loop then adds up, so a change to one needs the same change in the other.
ProgressState starting_state(const SweepPlan& plan) {
  ProgressState state;
  const std::int64_t runs_per_order =
      static_cast<std::int64_t>(plan.solvers.size()) * (plan.runs + plan.warmup);
  state.runs_total = runs_per_order * static_cast<std::int64_t>(plan.orders.size());
  state.orders_total = static_cast<std::int32_t>(plan.orders.size());
  const double runs_per_solver = plan.runs + plan.warmup;
  for (const std::int32_t order : plan.orders) {
    for (const Solver solver : plan.solvers) {
      state.work_total[solver_index(solver)] += runs_per_solver * run_cost(order);
    }
  }
  return state;
}

}  // namespace

std::vector<SweepPoint> run_sweep(const SweepPlan& plan, const RunOnce& run_once,
                                  ProgressLine* progress) {
  ProgressState state = starting_state(plan);
  std::vector<SweepPoint> points;
  points.reserve(plan.orders.size() * plan.solvers.size());
  for (std::size_t i = 0; i < plan.orders.size(); ++i) {
    const std::int32_t order = plan.orders[i];
    state.order = order;
    state.order_index = static_cast<std::int32_t>(i);
    for (const Solver solver : plan.solvers) {
      state.solver = solver;
      SweepPoint point{order, solver, {}};
      point.runs.reserve(static_cast<std::size_t>(plan.runs));
      // With 2 warm-ups and 3 timed runs, runs 0 and 1 are dropped and 2 to 4 are kept; the
      // warm-ups still count as progress.
      for (std::int32_t run = 0; run < plan.warmup + plan.runs; ++run) {
        if (progress != nullptr) progress->update(state);
        RunRecord record = run_once(order, solver);
        if (run >= plan.warmup) point.runs.push_back(record);
        ++state.runs_done;
        state.work_done[solver_index(solver)] += run_cost(order);
      }
      points.push_back(std::move(point));
    }
  }
  // Inside the loop progress is told before each run, so the last run's completion shows only
  // through this call.
  if (progress != nullptr) progress->update(state);
  return points;
}

}  // namespace velnor::cli
