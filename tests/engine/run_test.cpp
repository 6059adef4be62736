// SPDX-License-Identifier: Apache-2.0
#include "velnor/run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "bits.h"
#include "kernel_set_param.h"
#include "same_run_details.h"
#include "test_matrix.h"
#include "velnor/lu.h"
#include "velnor/problem.h"

namespace velnor {
namespace {

// Runs the benchmark whole and checks the RunDetails it returns and the BenchmarkResult it fills,
// bit for bit wherever the figures must not depend on the machine. The Run tests take their kernel
// set from the test parameter and leave the counter null, so they can only bound the times. The
// timing tests script the counter instead, which makes time and rate exact. A run reads its
// counter twice and calls the inspection hook after the second reading, and both counter classes
// build on that.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns the given counts in turn, at a fixed frequency.
class ScriptedCounter final : public PerformanceCounter {
 public:
  ScriptedCounter(std::vector<std::int64_t> counts, std::int64_t frequency)
      : counts_(std::move(counts)), frequency_(frequency) {}
  // at() throws once the script is used up, so a run that took a third reading would fail the test
  // instead of getting a made-up time.
  std::int64_t count() const override { return counts_.at(next_++); }
  std::int64_t frequency() const override { return frequency_; }

 private:
  std::vector<std::int64_t> counts_;
  // Mutable because count() is const yet has to move on. It is not rewound, so a scripted counter
  // serves one run.
  mutable std::size_t next_ = 0;
  std::int64_t frequency_;
};

// Counts its readings, advancing by one each time.
class ReadingCounter final : public PerformanceCounter {
 public:
  // Increments before returning, so the first reading is 1 and readings() equals the number of
  // calls so far.
  std::int64_t count() const override { return ++readings_; }
  std::int64_t frequency() const override { return 1000; }
  std::int64_t readings() const { return readings_; }

 private:
  mutable std::int64_t readings_ = 0;
};

class Run : public testing::KernelSetTest {
 protected:
  // Runs order n with room for m on the parameter's kernel set.
  RunDetails run(BenchmarkResult& result, std::int32_t n, std::int32_t m,
                 const PerformanceCounter* counter = nullptr) const {
    return run_benchmark_detailed(result, n, m, RunSetup{counter, &set()});
  }
};

TEST_P(Run, Order200GivesItsFiguresOnEveryMachine) {
  BenchmarkResult result;
  const RunDetails details = run(result, 200, 200);
  // The count is 2n³/3 + 2n²: 5333333.33 + 80000 for n = 200.
  EXPECT_SAME_BITS(details.operation_count, 5413333.333333333);
  EXPECT_SAME_BITS(details.largest_element, 1.99981689453125);
  EXPECT_SAME_BITS(details.residual_max, 3.064215547965432e-13);
  EXPECT_SAME_BITS(details.solution_max, 1.0000000000001852);
  // This is residual_max / (n * largest_element * solution_max * 2^-52): 3.0642e-13 / 8.881e-14 is
  // about 3.4503. The details keep it unrounded, while norm_res below holds it to two decimals.
  EXPECT_SAME_BITS(details.normalised_residual, 3.4503158858531684);
  EXPECT_EQ(details.zero_pivot, 0);
  // -1 means that no pivot was zero, since 0 is itself a valid step.
  EXPECT_EQ(details.first_zero_pivot, -1);
  EXPECT_SAME_BITS(result.norm_res, 3.45);
  EXPECT_SAME_BITS(result.precision, 2.220446049250313e-16);
  EXPECT_GT(result.time, 0.0);
  EXPECT_GT(result.mflops, 0.0);
}

TEST_P(Run, OtherOrdersGiveTheirResiduals) {
  const struct {
    std::int32_t n;
    double normalised_residual, norm_res;
  } cases[] = {
      {100, 1.4285026721636562, 1.43},
      {10, 0.4368792546350025, 0.44},
      {2, 0.0, 0.0},  // the residual is exactly zero
  };
  for (const auto& c : cases) {
    BenchmarkResult result;
    const RunDetails details = run(result, c.n, c.n);
    EXPECT_SAME_BITS(details.normalised_residual, c.normalised_residual) << "order " << c.n;
    EXPECT_SAME_BITS(result.norm_res, c.norm_res) << "order " << c.n;
  }
}

TEST_P(Run, OrderOneGivesANanResidualThatStaysNan) {
  BenchmarkResult result;
  const RunDetails details = run(result, 1, 1);
  // A maximum that starts from 0 and keeps signs stays at 0 here, which makes the divisor of the
  // normalised residual zero.
  EXPECT_SAME_BITS(details.largest_element, 0.0);  // the only element is negative
  EXPECT_SAME_BITS(details.residual_max, 0.0);
  EXPECT_TRUE(std::isnan(details.normalised_residual));  // 0 / 0
  // Rounding to two decimals must hand the NaN on, not turn it into a number.
  EXPECT_TRUE(std::isnan(result.norm_res));
  EXPECT_SAME_BITS(result.precision, 0x1p-52);
}

// Rows repeat with a period of 64 at this order, so the system is singular.
TEST_P(Run, SingularOrder256StillWritesAllFigures) {
  // No field may keep its -1, which shows that a singular system does not end the run early.
  BenchmarkResult result{-1.0, -1.0, -1.0, -1.0};
  const RunDetails details = run(result, 256, 256);
  EXPECT_NE(details.zero_pivot, 0);
  EXPECT_GE(details.first_zero_pivot, 0);
  EXPECT_LE(details.first_zero_pivot, details.zero_pivot);
  EXPECT_SAME_BITS(result.precision, 0x1p-52);
  EXPECT_GE(result.time, 0.0);
  // Not equal, rather than a range, because the figure may be infinite or NaN here; both differ
  // from -1.
  EXPECT_NE(result.mflops, -1.0);
  EXPECT_NE(result.norm_res, -1.0);
  // Dividing by a zero pivot carries infinities or NaNs into the solution.
  EXPECT_FALSE(std::isfinite(details.solution_max));
}

TEST_P(Run, ExtraCapacityGivesTheFiguresOfTheOrder) {
  BenchmarkResult exact;
  const RunDetails small = run(exact, 10, 10);
  BenchmarkResult roomy;
  // Room for order 23 with only order 10 solved: the spare space must not enter any figure.
  const RunDetails large = run(roomy, 10, 23);
  EXPECT_SAME_BITS(large.normalised_residual, small.normalised_residual);
  EXPECT_SAME_BITS(large.solution_max, small.solution_max);
  EXPECT_SAME_BITS(roomy.norm_res, exact.norm_res);
}

// Supplies the kernel sets for the TEST_P bodies above. The plain tests below run once and name no
// set.
VELNOR_INSTANTIATE_FOR_KERNEL_SETS(Run);

// For order 200 the rate is 5.413333 million operations over the time: 7000/1000 - 5000/1000 = 2 s
// gives 2.70667, rounded to 2.707.
TEST(RunTiming, TimeAndRateFollowTheCounterReadings) {
  const struct {
    std::int64_t c1, c2, frequency;
    double time, mflops;
  } cases[] = {
      {5000, 7000, 1000, 2.0, 2.707},
      {5000, 6000, 1000, 1.0, 5.413},
      {5000, 5500, 1000, 0.5, 10.827},
  };
  for (const auto& c : cases) {
    // Built anew for each row, as the previous row's readings are used up.
    const ScriptedCounter counter({c.c1, c.c2}, c.frequency);
    BenchmarkResult result;
    run_benchmark_detailed(result, 200, 200, RunSetup{&counter, nullptr});
    EXPECT_SAME_BITS(result.time, c.time) << c.c1 << " to " << c.c2;
    EXPECT_SAME_BITS(result.mflops, c.mflops) << c.c1 << " to " << c.c2;
  }
}

// Each reading is divided by its frequency before the subtraction; (c2 - c1) / f would give
// 288.065844 here.
TEST(RunTiming, DividesEachReadingOnItsOwn) {
  // The quotients are about 329.218107 and 41.152263. Each is rounded before the subtraction, and
  // that leaves the trailing 0.00000000003 missing from the time.
  const ScriptedCounter counter({123456789, 987654321}, 3000000);
  BenchmarkResult result;
  run_benchmark_detailed(result, 200, 200, RunSetup{&counter, nullptr});
  EXPECT_SAME_BITS(result.time, 288.06584399999997);
}

TEST(RunTiming, ACounterThatDidNotAdvanceGivesAnInfiniteRate) {
  const ScriptedCounter counter({42, 42}, 1000);
  BenchmarkResult result;
  run_benchmark_detailed(result, 200, 200, RunSetup{&counter, nullptr});
  EXPECT_SAME_BITS(result.time, 0.0);
  // A positive count divided by zero is infinity, and rounding to three decimals lets it through.
  EXPECT_SAME_BITS(result.mflops, kInf);
  EXPECT_SAME_BITS(result.norm_res, 3.45);
}

// The hook sees the factors, pivots and solution of the run itself, once, after the second
// counter reading and before the matrix is rebuilt for the residual.
TEST(RunInspection, ShowsTheComputedSystemAfterTheClockStops) {
  constexpr std::int32_t n = 37;
  testing::TestMatrix a(n);
  std::vector<double> b(n);
  // Solves the same problem by hand for reference. The order matters: dgefa replaces the matrix
  // with its factors, and dgesl needs those and the pivots to turn b into the solution.
  generate_problem(a.get(), n, b.data());
  std::vector<std::int32_t> pivots(n);
  const std::int32_t zero_pivot = dgefa(a.get(), n, pivots.data());
  dgesl(a.get(), n, pivots.data(), b.data());

  ReadingCounter counter;
  int calls = 0;
  RunSetup setup{.counter = &counter};
  // Captures by reference, so the reference system and the counter must outlive the run that calls
  // this.
  setup.inspect = [&](const ComputedSystem& seen) {
    ++calls;
    // Both readings are already taken, so time spent in the hook is not measured.
    EXPECT_EQ(counter.readings(), 2);
    ASSERT_EQ(seen.n, n);
    EXPECT_EQ(seen.zero_pivot, zero_pivot);
    for (std::int32_t j = 0; j < n; ++j) {
      for (std::int32_t i = 0; i < n; ++i) {
        // Stops at the first mismatch; otherwise a wrong factorisation could report up to 37 * 37
        // = 1369 failures.
        ASSERT_SAME_BITS(seen.factors[j][i], a.at(i, j)) << "row " << i << ", column " << j;
      }
      ASSERT_EQ(seen.pivots[j], pivots[static_cast<std::size_t>(j)]) << "step " << j;
      ASSERT_SAME_BITS(seen.solution[j], b[static_cast<std::size_t>(j)]) << "component " << j;
    }
  };
  BenchmarkResult inspected;
  const RunDetails with_hook = run_benchmark_detailed(inspected, n, n + 5, setup);
  // Without this a hook that was never called would pass, as all its checks sit inside it.
  EXPECT_EQ(calls, 1);
  BenchmarkResult plain;
  // The counter carries on from 2, which does no harm because RunDetails holds no times.
  testing::expect_same_run_details(
      with_hook, run_benchmark_detailed(plain, n, n, RunSetup{.counter = &counter}));
}

TEST(RunAndCollect, HandsBackTheFiguresInDisplayOrder) {
  BenchmarkResult result;
  double mflops = -1.0, time = -1.0, norm_res = -1.0, precision = -1.0;
  // The four outputs are all doubles, so a swapped pair would still compile; the checks below
  // would catch it.
  run_and_collect(result, 200, mflops, time, norm_res, precision);
  EXPECT_SAME_BITS(mflops, result.mflops);
  EXPECT_SAME_BITS(time, result.time);
  EXPECT_SAME_BITS(norm_res, 3.45);
  EXPECT_SAME_BITS(precision, 0x1p-52);
  EXPECT_SAME_BITS(result.norm_res, 3.45);
}

// A fast-math object anywhere in the program would flush subnormals to zero for all of it.
TEST(Arithmetic, KeepsSubnormals) {
  // Volatile keeps the multiplication at run time, where a flush-to-zero mode would act. Both
  // 2^-1070 and its half lie below the smallest normal double, 2^-1022, and are exact.
  volatile double tiny = 0x1p-1070;
  EXPECT_SAME_BITS(tiny * 0.5, 0x1p-1071);
}

}  // namespace
}  // namespace velnor
