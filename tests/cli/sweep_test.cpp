// SPDX-License-Identifier: Apache-2.0
#include "runs/sweep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "terminal/progress_line.h"
#include "terminal/terminal_text.h"
#include "velnor/kernel_set.h"

namespace velnor::cli {
namespace {

// Records every call and numbers the runs through their time, to tell which ones were kept.
struct CountingRuns {
  // Holds warm-up and timed calls alike, in the order they were made.
  std::vector<PointKey> calls;

  // The returned function keeps a pointer to this object, so the object must stay in place and
  // outlive the sweep that calls it.
  RunOnce as_run_once() {
    return [this](const PointKey& point) {
      calls.push_back(point);
      RunRecord record;
      // The size is read after the push, so the first call gets time 1, not 0.
      record.result.time = static_cast<double>(calls.size());
      return record;
    };
  }
};

// Also fixes that the plan keeps a repeated order: 5 appears twice and gives its points twice.
// Duplicates are refused on the command line, not here.
TEST(Sweep, PlansEachSolverAtEachOrderWithItsThreads) {
  Options options;
  options.orders = {5, 7, 5};
  options.solvers = {Solver::classic, Solver::blocked};
  options.threads = 3;
  options.runs = 4;
  options.warmup = 2;
  const KernelSet& kernels = active_kernel_set();
  const SweepPlan plan = plan_sweep(options, kernels);
  EXPECT_EQ(plan.runs, 4);
  EXPECT_EQ(plan.warmup, 2);
  // Builds an expected point with the kernel set's address, so the plan must refer to the very set
  // it was given.
  const auto key = [&kernels](std::int32_t order, Solver solver, std::int32_t threads) {
    return PointKey{order, solver, &kernels, threads, std::nullopt};
  };
  // The solver changes fastest within each order. Classic is planned with one thread although
  // three were asked for, and only blocked gets the three.
  const std::vector<PointKey> want = {
      key(5, Solver::classic, 1), key(5, Solver::blocked, 3), key(7, Solver::classic, 1),
      key(7, Solver::blocked, 3), key(5, Solver::classic, 1), key(5, Solver::blocked, 3),
  };
  EXPECT_EQ(plan.points, want);
}

// Interleaving needs both a sweep and the interleave option. The last case has the option on but
// no sweep, and stays in turn.
TEST(Sweep, PlansASweepInterleavedFromItsSeedAndASinglePointInTurn) {
  const KernelSet& kernels = active_kernel_set();
  const struct {
    bool sweep;
    bool interleave;
    // The seed is optional so that 0 counts as a given seed and is not taken for a missing one,
    // which the first case checks.
    std::optional<std::uint64_t> seed;
    bool interleaved;
  } cases[] = {
      {true, true, 0, true},
      {true, true, 18446744073709551615u, true},
      {true, false, 5, false},
      {false, true, 5, false},
  };
  for (const auto& c : cases) {
    Options options;
    options.sweep = c.sweep;
    options.interleave = c.interleave;
    options.seed = c.seed;
    const RunOrder order = plan_sweep(options, kernels).order;
    EXPECT_EQ(order.interleaved, c.interleaved) << c.sweep << c.interleave;
    if (c.interleaved) {
      EXPECT_EQ(order.seed, *c.seed);
    }
  }
  // Without a seed, each plan draws its own.
  Options drawn;
  // interleave is left at its default, so the check below also shows that a sweep is interleaved
  // unless told otherwise.
  drawn.sweep = true;
  const RunOrder first = plan_sweep(drawn, kernels).order;
  const RunOrder second = plan_sweep(drawn, kernels).order;
  EXPECT_TRUE(first.interleaved);
  // Two equal draws are possible but far too unlikely to matter.
  EXPECT_NE(first.seed, second.seed);
}

TEST(Sweep, WarmsUpAtEachPointAndGivesOnlyTheTimedRuns) {
  const struct {
    std::int32_t warmup;
    std::int32_t runs;
  } cases[] = {{0, 1}, {0, 3}, {3, 2}, {1, 1}};
  const KernelSet& kernels = active_kernel_set();
  // The points differ in order, solver and threads, and the last one also sets its final field, so
  // a point that was altered or mixed up on its way to the run function would show.
  const std::vector<PointKey> points = {
      {5, Solver::classic, &kernels, 1, std::nullopt},
      {5, Solver::blocked, &kernels, 2, std::nullopt},
      {7, Solver::classic, &kernels, 1, std::nullopt},
      {7, Solver::blocked, &kernels, 2, 0},
  };
  for (const auto& c : cases) {
    CountingRuns counting;
    std::vector<std::pair<std::size_t, double>> timed;  // each point and the run's number
    // A default RunOrder means point after point, which the index arithmetic below relies on.
    const SweepPlan plan{points, c.runs, c.warmup, RunOrder{}};
    run_sweep(
        plan, counting.as_run_once(),
        [&timed](std::size_t point, const RunRecord& run) {
          timed.emplace_back(point, run.result.time);
        },
        nullptr);

    const std::size_t per_point = static_cast<std::size_t>(c.warmup + c.runs);
    // Fatal, like the next check, because the loops index both vectors by these sizes.
    ASSERT_EQ(counting.calls.size(), 4 * per_point) << c.warmup << " " << c.runs;
    ASSERT_EQ(timed.size(), 4 * static_cast<std::size_t>(c.runs));
    for (std::size_t p = 0; p < points.size(); ++p) {
      // Point p owns the calls from p * per_point up to, but not including, (p + 1) * per_point,
      // warm-ups first.
      for (std::size_t call = p * per_point; call < (p + 1) * per_point; ++call) {
        EXPECT_EQ(counting.calls[call], points[p]) << "call " << call;
      }
      // The point's timed runs are its calls after the warm-up ones, in their order.
      for (std::int32_t r = 0; r < c.runs; ++r) {
        const auto& [point, number] =
            timed[p * static_cast<std::size_t>(c.runs) + static_cast<std::size_t>(r)];
        EXPECT_EQ(point, p);
        // With 3 warm-ups and 2 runs, per_point is 5, so point 1's first timed run is call 5 + 3 +
        // 0 + 1 = 9. It is found at index 1 * 2 + 0 = 2 of the timed runs.
        EXPECT_EQ(number,
                  static_cast<double>(p * per_point + static_cast<std::size_t>(c.warmup + r) + 1));
      }
    }
  }
}

TEST(ProgressText, ShowsRunsOrdersElapsedAndWhatIsLeft) {
  using std::chrono::duration;
  ProgressState state;
  state.runs_total = 460;
  state.order = 250;
  state.orders_total = 20;
  // Counted from zero, so 4 is shown as 5 of 20.
  state.order_index = 4;
  // The text names the run under way, so 36 done shows run 37, but with all 460 done it stays at
  // 460. Without an estimate the part about the time left is dropped. Seconds are rounded, 9.6 to
  // 10, and from an hour on they are left out: 7000 s is 1 h 56 min 40 s and shows as 1 h 56 min.
  const struct {
    std::int64_t runs_done;
    double elapsed;
    std::optional<double> left;
    const char* text;
  } cases[] = {
      {0, 1.2, std::nullopt, "velnor-bench: run 1 of 460, order 250 (5 of 20), 1 s elapsed"},
      {36, 3.2, 9.6,
       "velnor-bench: run 37 of 460, order 250 (5 of 20), 3 s elapsed, about 10 s left"},
      {36, 45.0, 135.0,
       "velnor-bench: run 37 of 460, order 250 (5 of 20), 45 s elapsed, about 2 min 15 s left"},
      {36, 2000.0, 2000.0,
       "velnor-bench: run 37 of 460, order 250 (5 of 20), 33 min 20 s elapsed, about 33 min 20 s "
       "left"},
      {36, 1000.0, 7000.0,
       "velnor-bench: run 37 of 460, order 250 (5 of 20), 16 min 40 s elapsed, about 1 h 56 min "
       "left"},
      {460, 9.0, 0.0,
       "velnor-bench: run 460 of 460, order 250 (5 of 20), 9 s elapsed, about 0 s left"},
  };
  for (const auto& c : cases) {
    state.runs_done = c.runs_done;
    EXPECT_EQ(progress_text(state, duration<double>(c.elapsed), c.left), c.text);
  }
  // Interleaved, the orders come in any order: the round tells how far the call has come.
  ProgressState interleaved = state;
  // The copy comes out of the loop above with all 460 runs done, so the count is set back.
  interleaved.runs_done = 36;
  // Rounds are counted from zero like the orders, so 1 is shown as round 2.
  interleaved.round = 1;
  interleaved.rounds_total = 20;
  EXPECT_EQ(progress_text(interleaved, duration<double>(3.2), 9.6),
            "velnor-bench: run 37 of 460, round 2 of 20, order 250, 3 s elapsed, about 10 s left");
  // With a single round the round count would say nothing, so it is left out, and the count of
  // orders does not come back in its place.
  interleaved.rounds_total = 1;  // one round of single runs
  EXPECT_EQ(progress_text(interleaved, duration<double>(3.2), std::nullopt),
            "velnor-bench: run 37 of 460, order 250, 3 s elapsed");
  ProgressState single;  // one order: no count of orders
  single.runs_total = 1;
  single.order = 20000;
  single.orders_total = 1;
  EXPECT_EQ(progress_text(single, duration<double>(75.0), std::nullopt),
            "velnor-bench: run 1 of 1, order 20000, 1 min 15 s elapsed");
}

TEST(ProgressText, IsCutShortOfTheTerminalsLastColumn) {
  const std::string line = "velnor-bench: run 1 of 2, order 200, 3 s elapsed";  // 48 columns
  // At most columns - 1 characters are shown. The 48-character line is whole at 49 columns, loses
  // one character at 48, keeps 19 at 20 columns and is empty at 1.
  const struct {
    std::size_t columns;
    std::string shown;
  } cases[] = {
      {0, line},  // width unknown
      {80, line}, {49, line}, {48, line.substr(0, 47)}, {20, "velnor-bench: run 1"}, {1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_to_columns(line, c.columns), c.shown) << c.columns;
}

}  // namespace
}  // namespace velnor::cli
