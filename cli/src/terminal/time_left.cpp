// SPDX-License-Identifier: Apache-2.0
#include "terminal/time_left.h"

#include <algorithm>

namespace velnor::cli {

// Learns a rate per solver from finished runs and prices the remaining work with it. update
// charges the time since run_started_ to the solver and cost of the state stored before, and only
// then replaces that state. A repeated update with the same runs_done leaves the start time alone.
void TimeLeft::update(const ProgressState& state, Clock::time_point now) {
  if (run_started_ && state.runs_done > state_.runs_done) {
    Rate& rate = rates_[solver_index(state_.solver)];
    if (state_.rounds_total == 0 && rate.order != state_.order) {
      rate = Rate{state_.order, 0.0, 0.0};
    }
    rate.seconds += std::chrono::duration<double>(now - *run_started_).count();
    rate.cost += static_cast<double>(state.runs_done - state_.runs_done) * state_.cost;
  }
  if (!run_started_ || state.runs_done != state_.runs_done) run_started_ = now;
  state_ = state;
}

std::optional<double> TimeLeft::seconds_per_cost(Solver solver) const {
  const Rate& own = rates_[solver_index(solver)];
  if (own.cost > 0.0) return own.seconds / own.cost;
  const Rate& other = rates_[1 - solver_index(solver)];
  if (other.cost > 0.0) return other.seconds / other.cost;
  return std::nullopt;
}

std::optional<double> TimeLeft::seconds_left(Clock::time_point now) const {
  if (!run_started_ || state_.runs_done >= state_.runs_total) {
    return run_started_ ? std::optional<double>(0.0) : std::nullopt;
  }
  const std::optional<double> running_rate = seconds_per_cost(state_.solver);
  if (!running_rate) return std::nullopt;
  const double running_cost = state_.cost;
  const double running_for = std::chrono::duration<double>(now - *run_started_).count();
  // A run that has taken longer than predicted shows the rate to be at most that.
  const double rate_now = std::max(*running_rate, running_for / running_cost);
  // At cost 10 and rate 2, a run 5 s old has 15 s left; at 30 s the rate becomes 3 and nothing is
  // left.
  double left = running_cost * rate_now - running_for;
  for (const Solver solver : {Solver::classic, Solver::blocked}) {
    const std::size_t s = solver_index(solver);
    double work = state_.work_total[s] - state_.work_done[s];
    // The running run is already counted in left.
    if (solver == state_.solver) work -= running_cost;
    if (work <= 0.0) continue;
    // Always has a value here: running_rate exists, so at least one solver is measured and serves
    // for both.
    left += work * (solver == state_.solver ? rate_now : *seconds_per_cost(solver));
  }
  return left;
}

}  // namespace velnor::cli
