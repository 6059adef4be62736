// SPDX-License-Identifier: Apache-2.0
// The progress line's estimate of the time left, on a fake clock: the sweep's updates at the
// start of each run and at the end, at chosen instants.

#include "terminal/time_left.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "runs/operations.h"

namespace velnor::cli {
namespace {

using Clock = TimeLeft::Clock;

struct PlannedRun {
  std::int32_t order;
  Solver solver;
  double seconds;  // what the run takes on the fake clock
};

// Feeds the runs to an estimate as the sweep does and answers for instants within the call.
class FakeCall {
 public:
  // An interleaved sweep's runs come in rounds.
  explicit FakeCall(std::vector<PlannedRun> runs, std::int32_t rounds_total = 0)
      : runs_(std::move(runs)) {
    for (const PlannedRun& run : runs_) {
      state_.work_total[solver_index(run.solver)] += run_cost(run.order);
    }
    state_.runs_total = static_cast<std::int64_t>(runs_.size());
    state_.rounds_total = rounds_total;
  }

  // Moves the call to `at` seconds from its start; returns the estimate there.
  std::optional<double> estimate_at(double at) {
    while (next_ < runs_.size() && started_at_ <= at) {
      const PlannedRun& run = runs_[next_];
      if (!started_) {
        state_.order = run.order;
        state_.solver = run.solver;
        state_.cost = run_cost(run.order);
        time_left_.update(state_, time(started_at_));
        started_ = true;
      }
      if (started_at_ + run.seconds > at) break;
      started_at_ += run.seconds;
      ++state_.runs_done;
      state_.work_done[solver_index(run.solver)] += run_cost(run.order);
      started_ = false;
      ++next_;
      if (next_ == runs_.size()) time_left_.update(state_, time(started_at_));
    }
    return time_left_.seconds_left(time(at));
  }

  // The truth: the call's whole length less `at`.
  double left_at(double at) const {
    double total = 0.0;
    for (const PlannedRun& run : runs_) total += run.seconds;
    return total - at;
  }

 private:
  static Clock::time_point time(double seconds) {
    return Clock::time_point{} + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds + 1000.0));
  }

  std::vector<PlannedRun> runs_;
  ProgressState state_;
  TimeLeft time_left_;
  std::size_t next_ = 0;
  double started_at_ = 0.0;
  bool started_ = false;
};

// Runs of one order that take what their rate says: once the first has finished, the estimate
// is the truth at every instant, falling second by second within each run.
TEST(TimeLeft, CountsTheRunningRunsTimeSoThatItFallsAsTheRunGoesOn) {
  FakeCall call({{4001, Solver::classic, 20.0},
                 {4001, Solver::classic, 20.0},
                 {4001, Solver::classic, 20.0}});
  EXPECT_FALSE(call.estimate_at(5.0)) << "nothing measured yet";
  for (const double at : {20.0, 25.0, 30.0, 39.0, 40.0, 41.0, 55.0}) {
    const std::optional<double> left = call.estimate_at(at);
    ASSERT_TRUE(left) << at;
    EXPECT_NEAR(*left, call.left_at(at), 1e-6) << at;
  }
  EXPECT_NEAR(*call.estimate_at(60.0), 0.0, 1e-9);
}

// The blocked solver four times as fast as the classic at every order: once each is measured,
// each is weighed at its own rate, in a run of either.
TEST(TimeLeft, WeighsEachSolverAtItsOwnRate) {
  const double scale = run_cost(300) / run_cost(100);
  FakeCall call({{100, Solver::classic, 4.0},
                 {100, Solver::blocked, 1.0},
                 {300, Solver::classic, 4.0 * scale},
                 {300, Solver::blocked, 1.0 * scale}});
  for (const double at : {5.0, 5.0 + 2.0 * scale, 5.0 + 4.0 * scale, 5.0 + 4.5 * scale}) {
    const std::optional<double> left = call.estimate_at(at);
    ASSERT_TRUE(left) << at;
    EXPECT_NEAR(*left, call.left_at(at), 1e-6) << at;
  }
}

// Interleaved, the runs left are the mix of orders already seen, so the rate over all of them is
// the one to expect, not the latest order's: here order 100 runs at half the rate per unit of
// cost of order 300, and after one round the estimate is exactly the second round's length.
TEST(TimeLeft, InAnInterleavedSweepTakesTheRateOverEveryOrderSoFar) {
  const double scale = run_cost(300) / run_cost(100);
  const std::vector<PlannedRun> runs = {{100, Solver::classic, 2.0},
                                        {300, Solver::classic, scale},
                                        {300, Solver::classic, scale},
                                        {100, Solver::classic, 2.0}};
  FakeCall interleaved(runs, 2);
  const double round = 2.0 + scale;
  EXPECT_NEAR(*interleaved.estimate_at(round), round, 1e-6);
  // Points in turn, the latest order's rate alone: an estimate that is off here.
  FakeCall in_turn(runs);
  EXPECT_GT(std::fabs(*in_turn.estimate_at(round) - round), 0.1);
}

// A singular order's run does the work of its steps before its rows repeat: after a run of 4097,
// one of 4096 (whose rows repeat every 4) is expected to take a moment, not as long again.
TEST(TimeLeft, ASingularOrdersRunCountsOnlyTheWorkItDoes) {
  EXPECT_LT(run_cost(4096), 0.01 * run_cost(4097));
  const double singular = 10.0 * run_cost(4096) / run_cost(4097);
  FakeCall call({{4097, Solver::classic, 10.0},
                 {4096, Solver::classic, singular},
                 {4097, Solver::classic, 10.0}});
  EXPECT_NEAR(*call.estimate_at(10.0), call.left_at(10.0), 1e-6);
  EXPECT_NEAR(*call.estimate_at(10.0 + singular), 10.0, 1e-6);
}

// A run slower than the rate so far: the estimate never goes below zero for it, and the run
// after it is taken to be at least as slow.
TEST(TimeLeft, ARunLongerThanPredictedSlowsTheRunsAfterIt) {
  FakeCall call(
      {{500, Solver::classic, 10.0}, {500, Solver::classic, 30.0}, {500, Solver::classic, 30.0}});
  EXPECT_NEAR(*call.estimate_at(15.0), 15.0, 1e-6);  // as the first run predicts
  EXPECT_NEAR(*call.estimate_at(25.0), 15.0, 1e-6);  // 15 s into a run predicted at 10
}

}  // namespace
}  // namespace velnor::cli
