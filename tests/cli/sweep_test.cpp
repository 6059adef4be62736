// SPDX-License-Identifier: Apache-2.0
#include "sweep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "progress_line.h"

namespace velnor::cli {
namespace {

// Records every call and numbers the runs through their time, to tell which ones were kept.
struct CountingRuns {
  std::vector<std::pair<std::int32_t, Solver>> calls;

  RunOnce as_run_once() {
    return [this](std::int32_t order, Solver solver) {
      calls.emplace_back(order, solver);
      RunRecord record;
      record.result.time = static_cast<double>(calls.size());
      return record;
    };
  }
};

TEST(Sweep, WarmsUpAtEachOrderAndSolverAndKeepsOnlyTheTimedRuns) {
  const struct {
    std::int32_t warmup;
    std::int32_t runs;
  } cases[] = {{0, 1}, {0, 3}, {3, 2}, {1, 1}};
  for (const auto& c : cases) {
    CountingRuns counting;
    const SweepPlan plan{{5, 7}, {Solver::classic, Solver::blocked}, c.runs, c.warmup};
    const auto points = run_sweep(plan, counting.as_run_once(), nullptr);

    const std::size_t per_point = static_cast<std::size_t>(c.warmup + c.runs);
    ASSERT_EQ(counting.calls.size(), 4 * per_point) << c.warmup << " " << c.runs;
    ASSERT_EQ(points.size(), 4u);
    const std::pair<std::int32_t, Solver> order_of_points[] = {
        {5, Solver::classic}, {5, Solver::blocked}, {7, Solver::classic}, {7, Solver::blocked}};
    for (std::size_t p = 0; p < points.size(); ++p) {
      EXPECT_EQ(points[p].order, order_of_points[p].first);
      EXPECT_EQ(points[p].solver, order_of_points[p].second);
      for (std::size_t call = p * per_point; call < (p + 1) * per_point; ++call) {
        EXPECT_EQ(counting.calls[call], order_of_points[p]) << "call " << call;
      }
      // The point's runs are its calls after the warm-up ones, in their order.
      ASSERT_EQ(points[p].runs.size(), static_cast<std::size_t>(c.runs));
      for (std::int32_t r = 0; r < c.runs; ++r) {
        EXPECT_EQ(points[p].runs[static_cast<std::size_t>(r)].result.time,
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
  state.order_index = 4;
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
  ProgressState single;  // one order: no count of orders
  single.runs_total = 1;
  single.order = 20000;
  single.orders_total = 1;
  EXPECT_EQ(progress_text(single, duration<double>(75.0), std::nullopt),
            "velnor-bench: run 1 of 1, order 20000, 1 min 15 s elapsed");
}

TEST(ProgressText, IsCutShortOfTheTerminalsLastColumn) {
  const std::string line = "velnor-bench: run 1 of 2, order 200, 3 s elapsed";  // 48 columns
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
