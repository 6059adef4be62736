// SPDX-License-Identifier: Apache-2.0
// What the runner says before and around its runs: orders left out, threads beyond the
// processors, a long call, a residual that cannot be normalised.

#include "runs/preflight.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "run_in_process.h"
#include "velnor/runner/machine.h"

namespace velnor::cli {
namespace {

TEST(Preflight, SkipSingularLeavesOutTheOrdersThatRepeatARowAndSaysWhich) {
  // The list expands to 250, 252, 254, 256, 258, 260 and 1000, of which only 256 is to be left
  // out.
  const Outcome sweep = run({"--orders", "250:260:2,1000", "--skip-singular"});
  EXPECT_EQ(sweep.status, 0) << sweep.err;
  EXPECT_NE(sweep.err.find("velnor-bench: --skip-singular leaves out 1 order whose matrix repeats "
                           "a row: 256\n"),
            std::string::npos)
      << sweep.err;
  EXPECT_EQ(sweep.err.find("is singular"), std::string::npos) << sweep.err;
  // Table rows start with two blanks and the order. Finding 258 in that form shows that the
  // pattern fits the rows, so that the absence of 256 means something.
  EXPECT_EQ(sweep.out.find("\n  256 "), std::string::npos) << sweep.out;
  EXPECT_NE(sweep.out.find("\n  258 "), std::string::npos) << sweep.out;
  // Left alone, the singular orders run with their warning; an explicit single order too.
  for (const auto& args : {std::vector<const char*>{"--orders", "255,256"},
                           std::vector<const char*>{"--order", "256", "--skip-singular"}}) {
    // The first call lacks the option; the second has it, but --order names the one system wanted,
    // so it is run all the same.
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("the system of order 256 is singular"), std::string::npos)
        << outcome.err;
  }
  // With both orders left out nothing remains to run, which is a usage error and not an empty
  // report.
  const Outcome none_left = run({"--orders", "256,512", "--skip-singular"});
  EXPECT_EQ(none_left.status, kExitUsage);
  EXPECT_EQ(none_left.err,
            "velnor-bench: --skip-singular: every order of --orders repeats a row; see "
            "velnor-bench --help\n");
}

TEST(Preflight, MoreThreadsThanProcessorsAreWarnedAboutInOneLine) {
  // Both thread counts follow from the machine the test runs on: one more than its processors must
  // warn, and exactly as many must not.
  const std::int32_t processors = usable_processor_count();
  const std::string threads = std::to_string(processors + 1);
  const Outcome outcome =
      run({"--order", "30", "--solver", "blocked", "--threads", threads.c_str()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // The search stops after the number because the words that follow it depend on the count.
  EXPECT_NE(outcome.err.find("velnor-bench: warning: " + threads + " threads on the " +
                             std::to_string(processors)),
            std::string::npos)
      << outcome.err;
  const std::string as_many = std::to_string(processors);
  const Outcome fitting =
      run({"--order", "30", "--solver", "blocked", "--threads", as_many.c_str()});
  EXPECT_EQ(fitting.err.find(" threads on the "), std::string::npos) << fitting.err;
}

Options call(std::vector<std::int32_t> orders, std::vector<Solver> solvers, std::int32_t runs) {
  Options options;
  options.orders = std::move(orders);
  options.solvers = std::move(solvers);
  options.runs = runs;
  return options;
}

TEST(Preflight, ASingularOrderCountsTheWorkOfTheStepsBeforeItsRowsRepeat) {
  Options options = call({3000, 1001}, {Solver::classic, Solver::blocked}, 9);
  options.warmup = 1;
  const CallWork work = call_work(options);
  // Order 3000 repeats its rows every 2048: its steps from there find zero pivots.
  const double per_solver = 10 * (2.0 / 3.0 * (27e9 - 952.0 * 952.0 * 952.0) + 2.0 * 9e6 +
                                  2.0 / 3.0 * 1001.0 * 1001.0 * 1001.0 + 2.0 * 1001.0 * 1001.0);
  EXPECT_DOUBLE_EQ(work.classic, per_solver);
  EXPECT_DOUBLE_EQ(work.blocked, per_solver);
}

TEST(Preflight, ACallOfMinutesIsAnnouncedAtTheRatesMeasuredForItsSolvers) {
  std::vector<std::pair<Solver, std::int32_t>> probed;
  const auto probe_at = [&probed](double classic, double blocked) {
    return [&probed, classic, blocked](Solver solver, std::int32_t order) {
      probed.emplace_back(solver, order);
      return solver == Solver::blocked ? blocked : classic;
    };
  };
  // Order 40000 does its first 256 steps only: 35 s at 23,472 Mflop/s, where its conventional
  // operations would take 45 min, so ten runs of it take minutes and one does not.
  EXPECT_EQ(long_call_notice(call({40000}, {Solver::classic}, 10), probe_at(23.472e9, 0.0)),
            "velnor-bench: this call will take at least 5 min 48 s (at 23472 Mflop/s at order "
            "1000 with the classic solver, measured just now; a singular order's work counted up "
            "to its rows' repeat); Ctrl-C ends it");
  EXPECT_FALSE(long_call_notice(call({40000}, {Solver::classic}, 1), probe_at(23.472e9, 0.0)));
  // The measured rate counts, however high: two runs of 16383, the largest order that repeats no
  // row, take 4 min 10 s at 23,472 Mflop/s.
  EXPECT_EQ(long_call_notice(call({16383}, {Solver::classic}, 2), probe_at(23.472e9, 0.0)),
            "velnor-bench: this call will take at least 4 min 10 s (at 23472 Mflop/s at order "
            "1000 with the classic solver, measured just now); Ctrl-C ends it");
  // Each solver at its own probe's order, one that repeats no row; the blocked one on the call's
  // threads makes an estimate, not a least duration.
  probed.clear();
  Options both = call({600, 3000}, {Solver::classic, Solver::blocked}, 200);
  both.threads = 2;
  EXPECT_EQ(long_call_notice(both, probe_at(1e9, 2e9)),
            "velnor-bench: this call will take about 1 h 27 min (at 1000 Mflop/s at order 1000 "
            "with the classic solver, 2000 Mflop/s at order 2999 with the blocked solver on 2 "
            "threads, measured just now; a singular order's work counted up to its rows' "
            "repeat); Ctrl-C ends it");
  EXPECT_EQ(probed, (std::vector<std::pair<Solver, std::int32_t>>{{Solver::classic, 1000},
                                                                  {Solver::blocked, 2999}}));
  // A call short at a rate no core reaches is not worth a probe.
  probed.clear();
  EXPECT_FALSE(long_call_notice(call({2000}, {Solver::classic}, 10), probe_at(1e6, 1e6)));
  EXPECT_TRUE(probed.empty());
}

TEST(Preflight, OrderOneSaysWhyNormResIsUndefined) {
  const Outcome outcome = run({"--order", "1"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("Norm Res: nan\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.err.find("velnor-bench: warning: the matrix of order 1 has no positive "
                             "element, so Norm Res, which divides by the largest, is undefined"),
            std::string::npos)
      << outcome.err;
  // The undefined residual gets a warning of its own and must not be reported as a singular
  // system. Order 2 marks the other side of the boundary: it has a positive element.
  EXPECT_EQ(outcome.err.find("singular"), std::string::npos) << outcome.err;
  const Outcome two = run({"--order", "2"});
  EXPECT_EQ(two.err.find("no positive element"), std::string::npos) << two.err;
}

}  // namespace
}  // namespace velnor::cli
