// SPDX-License-Identifier: Apache-2.0
// What the runner says before and around its runs: orders left out, threads beyond the
// processors, a long call, a residual that cannot be normalised.

#include "runs/preflight.h"

#include <gtest/gtest.h>

#include <string>

#include "run_in_process.h"
#include "velnor/runner/machine.h"

namespace velnor::cli {
namespace {

TEST(Preflight, SkipSingularLeavesOutTheOrdersThatRepeatARowAndSaysWhich) {
  const Outcome sweep = run({"--orders", "250:260:2,1000", "--skip-singular"});
  EXPECT_EQ(sweep.status, 0) << sweep.err;
  EXPECT_NE(sweep.err.find("velnor-bench: --skip-singular leaves out 1 order whose matrix repeats "
                           "a row: 256\n"),
            std::string::npos)
      << sweep.err;
  EXPECT_EQ(sweep.err.find("is singular"), std::string::npos) << sweep.err;
  EXPECT_EQ(sweep.out.find("\n  256 "), std::string::npos) << sweep.out;
  EXPECT_NE(sweep.out.find("\n  258 "), std::string::npos) << sweep.out;
  // Left alone, the singular orders run with their warning; an explicit single order too.
  for (const auto& args : {std::vector<const char*>{"--orders", "255,256"},
                           std::vector<const char*>{"--order", "256", "--skip-singular"}}) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("the system of order 256 is singular"), std::string::npos)
        << outcome.err;
  }
  const Outcome none_left = run({"--orders", "256,512", "--skip-singular"});
  EXPECT_EQ(none_left.status, kExitUsage);
  EXPECT_EQ(none_left.err,
            "velnor-bench: --skip-singular: every order of --orders repeats a row; see "
            "velnor-bench --help\n");
}

TEST(Preflight, MoreThreadsThanProcessorsAreWarnedAboutInOneLine) {
  const std::int32_t processors = usable_processor_count();
  const std::string threads = std::to_string(processors + 1);
  const Outcome outcome =
      run({"--order", "30", "--solver", "blocked", "--threads", threads.c_str()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("velnor-bench: warning: " + threads + " threads on the " +
                             std::to_string(processors)),
            std::string::npos)
      << outcome.err;
  const std::string as_many = std::to_string(processors);
  const Outcome fitting =
      run({"--order", "30", "--solver", "blocked", "--threads", as_many.c_str()});
  EXPECT_EQ(fitting.err.find(" threads on the "), std::string::npos) << fitting.err;
}

TEST(Preflight, ACallOfMinutesIsAnnouncedWithItsLeastDuration) {
  Options options;
  options.orders = {3000, 1000};
  options.solvers = {Solver::classic, Solver::blocked};
  options.runs = 9;
  options.warmup = 1;
  const CallWork work = call_work(options);
  const double per_solver = 10 * (2.0 / 3.0 * (27e9 + 1e9) + 2.0 * (9e6 + 1e6));
  EXPECT_DOUBLE_EQ(work.classic, per_solver);
  EXPECT_DOUBLE_EQ(work.blocked, per_solver);
  // 1.87e11 operations of each solver at 1 and 2 Gflop/s: 187 + 93 s.
  EXPECT_EQ(long_call_notice(work, 1e9, 2e9, "as measured"),
            "velnor-bench: this call will take at least 4 min 40 s (as measured); Ctrl-C ends it");
  EXPECT_FALSE(long_call_notice(work, 3e9, 3e9, "as measured")) << "124 s is not long";
}

TEST(Preflight, OrderOneSaysWhyNormResIsUndefined) {
  const Outcome outcome = run({"--order", "1"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("Norm Res: nan\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.err.find("velnor-bench: warning: the matrix of order 1 has no positive "
                             "element, so Norm Res, which divides by the largest, is undefined"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(outcome.err.find("singular"), std::string::npos) << outcome.err;
  const Outcome two = run({"--order", "2"});
  EXPECT_EQ(two.err.find("no positive element"), std::string::npos) << two.err;
}

}  // namespace
}  // namespace velnor::cli
