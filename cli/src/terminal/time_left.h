// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "velnor/run.h"

namespace velnor::cli {

inline constexpr std::size_t kSolverCount = 2;
inline constexpr std::size_t solver_index(Solver solver) {
  return solver == Solver::blocked ? 1 : 0;
}

// How far a call has come. Work is counted in the caller's cost model of the runs, per solver,
// for the estimate.
struct ProgressState {
  std::int64_t runs_done = 0;  // warm-up and timed runs alike
  std::int64_t runs_total = 0;
  std::int32_t order = 0;        // the order running now
  std::int32_t order_index = 0;  // its place in the list, from 0
  std::int32_t orders_total = 0;
  Solver solver = Solver::classic;  // the solver running now
  double cost = 0.0;                // of the run under way, in the units of the work below
  std::int32_t round = 0;           // of an interleaved sweep, from 0
  std::int32_t rounds_total = 0;    // of an interleaved sweep; 0 for points in turn
  std::array<double, kSolverCount> work_done{};
  std::array<double, kSolverCount> work_total{};
};

// Estimates the time a call has left from the runs it has finished. Each solver's seconds per
// unit of cost are measured at the latest order it finished a run at (the rate changes with the
// order, and the solvers differ by several times), or, in an interleaved sweep, whose next run
// may be at any order, over all its runs so far; a solver not yet measured is taken at the
// other's rate. The run under way counts with the time it has taken so far, and one that takes
// longer than its rate predicts slows the estimate of the runs after it.
class TimeLeft {
 public:
  using Clock = std::chrono::steady_clock;

  // Records the state at the start of a run, or at the end of the call.
  void update(const ProgressState& state, Clock::time_point now);

  // Returns the seconds left at now, once a run has finished.
  std::optional<double> seconds_left(Clock::time_point now) const;

 private:
  struct Rate {
    std::int32_t order = 0;
    double seconds = 0.0;
    double cost = 0.0;
  };
  std::optional<double> seconds_per_cost(Solver solver) const;

  ProgressState state_;
  std::optional<Clock::time_point> run_started_;
  std::array<Rate, kSolverCount> rates_{};
};

}  // namespace velnor::cli
