// SPDX-License-Identifier: Apache-2.0
#include "runs/sweep.h"

#include "runs/operations.h"

namespace velnor::cli {
namespace {

// The progress line counts orders as the reader listed them: consecutive points of one order are
// one order, and an order listed twice counts twice.
std::vector<std::int32_t> order_places(const SweepPlan& plan) {
  std::vector<std::int32_t> places;
  places.reserve(plan.points.size());
  // Starts below 0 because the first point always advances it: orders 100, 100, 200, 100 get
  // places 0, 0, 1, 2.
  std::int32_t place = -1;
  for (std::size_t p = 0; p < plan.points.size(); ++p) {
    if (p == 0 || plan.points[p].order != plan.points[p - 1].order) ++place;
    places.push_back(place);
  }
  return places;
}

ProgressState starting_state(const SweepPlan& plan, std::int32_t orders) {
  ProgressState state;
  const std::int64_t runs_per_point = plan.runs + plan.warmup;
  state.runs_total = runs_per_point * static_cast<std::int64_t>(plan.points.size());
  state.orders_total = orders;
  for (const PointKey& point : plan.points) {
    // Weighted by cost and not by count, and built from the same run_cost that run_sweep adds
    // after each run, so done and total agree at the end.
    state.work_total[solver_index(point.solver)] +=
        static_cast<double>(runs_per_point) * run_cost(point.order);
  }
  return state;
}

}  // namespace

SweepPlan plan_sweep(const Options& options, const KernelSet& kernels) {
  SweepPlan plan{{}, options.runs, options.warmup, {}};
  // A seed is settled only for an interleaved sweep; otherwise the plan keeps its default order,
  // points in turn. Storing the drawn seed in the plan lets the same order be made again.
  if (options.sweep && options.interleave) {
    plan.order = {.interleaved = true, .seed = options.seed ? *options.seed : draw_seed()};
  }
  plan.points.reserve(options.orders.size() * options.solvers.size());
  // The solvers of one order must stay next to each other: order_places counts a new order
  // wherever the order changes between neighbours.
  for (const std::int32_t order : options.orders) {
    for (const Solver solver : options.solvers) {
      // Each point keeps the address of the kernel set, which must therefore outlive the plan.
      plan.points.push_back({.order = order,
                             .solver = solver,
                             .kernels = &kernels,
                             .threads = solver == Solver::blocked ? options.threads : 1,
                             .cpu = std::nullopt});
    }
  }
  return plan;
}

void run_sweep(const SweepPlan& plan, const RunOnce& run_once, const TimedRunSink& sink,
               ProgressLine* progress, const TimedRunsEdge& edge) {
  const std::vector<std::int32_t> places = order_places(plan);
  // Places never decrease, so the last one plus 1 is the number of orders; an empty plan has no
  // last place to read.
  ProgressState state = starting_state(plan, places.empty() ? 0 : places.back() + 1);
  if (plan.order.interleaved) state.rounds_total = plan.runs;
  SweepSchedule schedule(plan.points.size(), plan.runs, plan.warmup, plan.order);
  std::int64_t timed_runs = 0;
  while (const std::optional<SweepStep> step = schedule.next()) {
    const PointKey& point = plan.points[step->point];
    state.order = point.order;
    state.order_index = places[step->point];
    state.solver = point.solver;
    state.cost = run_cost(point.order);
    state.round = step->round;
    // Told before the run, so the line shows the point under way while runs_done still counts
    // finished runs only.
    if (progress != nullptr) progress->update(state);
    if (edge && step->first_timed) edge(step->point, false);
    RunRecord record = run_once(point);
    if (step->timed) {
      // Warm-ups take no number: with one warm-up and two timed runs at each of two points in
      // turn, the points get 0, 1 and 2, 3.
      record.sequence = timed_runs++;
      sink(step->point, record);
    }
    // Comes after the sink, so the point's last record has been delivered by the time edge hears
    // of its end.
    if (edge && step->last_timed) edge(step->point, true);
    ++state.runs_done;
    state.work_done[solver_index(point.solver)] += run_cost(point.order);
  }
  // The loop reports only before each run, so this call is what shows the last one as done.
  if (progress != nullptr) progress->update(state);
}

}  // namespace velnor::cli
