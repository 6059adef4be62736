// SPDX-License-Identifier: Apache-2.0
#include "velnor/problem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "bits.h"
#include "test_matrix.h"
#include "velnor/kernel_set.h"
#include "velnor/lu.h"
#include "velnor/solvers.h"

namespace velnor {
namespace {

using testing::TestMatrix;

// Builds the test system from a fixed sequence of draws and pins its elements, row sums and
// largest element by their bits. The other tests build on that system: the rule for repeated rows
// is held against real factorisations, and the matrix-vector product against the row sums, which
// make a vector of ones the exact solution. The scaling of machine epsilon is checked on its own.
TEST(GenerateProblem, DrawsTheFixedSequenceRowByRow) {
  TestMatrix a(6);
  std::vector<double> b(6);
  generate_problem(a.get(), 6, b.data());
  // The first six draws fill row 0; seeds 11857, 25285, 44745, 39837, 37761, 38325.
  const double first_row[] = {-1.27630615234375, -0.45672607421875, 0.73101806640625,
                              0.43145751953125,  0.30474853515625,  0.33917236328125};
  // A seed s gives the element (s - 32768) / 16384: 11857 gives -20911/16384 = -1.27630615234375,
  // and 38325 gives 5557/16384 = 0.33917236328125.
  for (std::int32_t j = 0; j < 6; ++j) EXPECT_SAME_BITS(a.at(0, j), first_row[j]) << "column " << j;
}

TEST(GenerateProblem, SmallOrdersGiveTheirKnownSystems) {
  TestMatrix one(1);
  std::vector<double> b1(1);
  // The only element is negative, so the largest element stays +0.0.
  EXPECT_SAME_BITS(generate_problem(one.get(), 1, b1.data()), 0.0);
  // With a single column the row sum is the element itself, so b repeats it.
  EXPECT_SAME_BITS(one.at(0, 0), -1.27630615234375);
  EXPECT_SAME_BITS(b1[0], -1.27630615234375);

  TestMatrix two(2);
  std::vector<double> b2(2);
  EXPECT_SAME_BITS(generate_problem(two.get(), 2, b2.data()), 0.73101806640625);
  // A column-by-column fill would put 0.73101806640625 at row 0, column 1.
  EXPECT_SAME_BITS(two.at(0, 0), -1.27630615234375);
  EXPECT_SAME_BITS(two.at(0, 1), -0.45672607421875);
  EXPECT_SAME_BITS(two.at(1, 0), 0.73101806640625);
  EXPECT_SAME_BITS(two.at(1, 1), 0.43145751953125);
  // Row sums: -1.27630615234375 - 0.45672607421875 here, and 0.73101806640625 + 0.43145751953125
  // for row 1.
  EXPECT_SAME_BITS(b2[0], -1.7330322265625);
  EXPECT_SAME_BITS(b2[1], 1.1624755859375);
}

TEST(GenerateProblem, Order200HasTheLargestSignedValueAndExactRowSums) {
  TestMatrix a(200);
  std::vector<double> b(200);
  // 32765/16384, not the element of largest magnitude -32767/16384.
  EXPECT_SAME_BITS(generate_problem(a.get(), 200, b.data()), 1.99981689453125);
  // The elements are multiples of 1/16384 below 2 in magnitude, so sums of 200 of them need no
  // rounding and the order of adding cannot change these bits.
  EXPECT_SAME_BITS(b[0], -22.63330078125);
  EXPECT_SAME_BITS(b[199], -8.96142578125);
  for (std::int32_t j = 0; j < 200; ++j) {
    EXPECT_SAME_BITS(a.column(j)[200], 0.0) << "the unused entry of column " << j;
  }
}

TEST(GenerateProblem, RebuildsTheSameSystemOverAnyContent) {
  TestMatrix first(37);
  std::vector<double> b_first(37);
  const double largest = generate_problem(first.get(), 37, b_first.data());

  // Old NaNs would spread into any result that read them, and the -1.0 entries would shift a b
  // that was added to without being cleared first.
  TestMatrix second(37, std::numeric_limits<double>::quiet_NaN());
  std::vector<double> b_second(37, -1.0);
  generate_problem(second.get(), 37, b_second.data());
  // The second call runs over the first one's output, so it also shows that the sequence restarts
  // at each call.
  EXPECT_SAME_BITS(generate_problem(second.get(), 37, b_second.data()), largest);
  for (std::int32_t j = 0; j < 37; ++j) {
    for (std::int32_t i = 0; i < 37; ++i) ASSERT_SAME_BITS(second.at(i, j), first.at(i, j));
  }
  for (std::size_t i = 0; i < 37; ++i) ASSERT_SAME_BITS(b_second[i], b_first[i]);
}

TEST(GenerateProblem, NonPositiveOrderTouchesNothing) {
  // The last value is the smallest 32-bit integer, written as a difference because 2147483648 does
  // not fit in an int.
  for (std::int32_t n : {0, -1, -2147483647 - 1}) {
    TestMatrix a(1, 7.0);
    std::vector<double> b(1, 7.0);
    EXPECT_SAME_BITS(generate_problem(a.get(), n, b.data()), 0.0) << n;
    EXPECT_SAME_BITS(a.at(0, 0), 7.0);
    EXPECT_SAME_BITS(b[0], 7.0);
  }
}

// The rule against the factorisation itself: an order meets a zero pivot exactly when the rule
// says its rows repeat. A sanitized or emulated build, some forty times slower, stops short of
// the orders above 300 (256 is the first singular one); the native release build factors them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || VELNOR_TESTS_EMULATED
constexpr std::int32_t kLargestFactoredOrder = 300;
#else
// Reaching 600 brings in the singular orders 320, 384, 448, 512, 544 and 576 besides 256.
constexpr std::int32_t kLargestFactoredOrder = 600;
#endif

TEST(RepeatedRows, TheRuleNamesExactlyTheOrdersWhoseFactorisationMeetsAZeroPivot) {
  // One matrix of the largest order serves every n, because generate_problem rewrites the part in
  // use before each factorisation.
  TestMatrix a(kLargestFactoredOrder);
  std::vector<double> b(static_cast<std::size_t>(kLargestFactoredOrder));
  std::vector<std::int32_t> pivots(static_cast<std::size_t>(kLargestFactoredOrder));
  const Solvers& solvers = solvers_on(active_kernel_set());
  for (std::int32_t n = 1; n <= kLargestFactoredOrder; ++n) {
    generate_problem(a.get(), n, b.data());
    solvers.blocked_dgefa(a.get(), n, pivots.data());  // the classic bits, sooner
    // The test asks the factors and not the returned indicator, which reads 0 both for no zero
    // pivot and for one at step 0 only.
    EXPECT_EQ(first_zero_pivot(a.get(), n) >= 0, has_repeated_rows(n)) << "order " << n;
  }
}

// Nothing is factored here, so the rule can be checked far beyond the orders the previous test
// reaches. The two branches claim nothing about even orders below the period or about the period
// itself; the list covers the even orders up to 1000.
TEST(RepeatedRows, OddOrdersBelowThePeriodAreFreeAndEveryOrderAboveItIsNot) {
  std::vector<std::int32_t> up_to_1000;
  for (std::int32_t n = 1; n <= 46340; ++n) {
    if (n % 2 == 1 && n < kProblemPeriod) {
      EXPECT_FALSE(has_repeated_rows(n)) << n;
    }
    if (n > kProblemPeriod) {
      EXPECT_TRUE(has_repeated_rows(n)) << n;
    }
    if (n <= 1000 && has_repeated_rows(n)) up_to_1000.push_back(n);
  }
  // As a sweep of the runner from 1 to 1000 finds them.
  std::vector<std::int32_t> expected = {256, 320, 384, 448, 512};
  // Adds the 15 multiples of 32 from 544 to 992, making 20 orders in all.
  for (std::int32_t n = 544; n <= 992; n += 32) expected.push_back(n);
  EXPECT_EQ(up_to_1000, expected);
}

TEST(MatvecAccumulate, AddsMatrixTimesVectorInColumnOrder) {
  TestMatrix a(2);
  std::vector<double> b(2);
  generate_problem(a.get(), 2, b.data());
  std::vector<double> y = {0.0, 0.0};
  // Unequal entries tell rows from columns: row 0 gives -1.27630615234375 + 2 * -0.45672607421875,
  // while a transposed product would take 0.73101806640625 as its second factor.
  const std::vector<double> x = {1.0, 2.0};
  matvec_accumulate(2, y.data(), 2, x.data(), a.get());
  EXPECT_SAME_BITS(y[0], -2.18975830078125);
  EXPECT_SAME_BITS(y[1], 1.59393310546875);
}

TEST(MatvecAccumulate, ResidualOfTheExactSolutionIsPositiveZero) {
  TestMatrix a(200);
  std::vector<double> y(200);
  generate_problem(a.get(), 200, y.data());
  // Starting from -b, adding the matrix times ones cancels each row sum exactly. A number plus its
  // negative rounds to +0.0, so a negative zero would fail too.
  for (double& v : y) v = -v;
  const std::vector<double> ones(200, 1.0);
  matvec_accumulate(200, y.data(), 200, ones.data(), a.get());
  for (double v : y) ASSERT_SAME_BITS(v, 0.0);
}

TEST(MatvecAccumulate, NonPositiveCountsLeaveYUnchanged) {
  TestMatrix a({{1.0, 2.0}, {3.0, 4.0}});
  const std::vector<double> x = {1.0, 1.0};
  // Each count is tried at 0 and at -1 while the other stays valid, so either one alone must stop
  // the work.
  for (auto [r, c] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{-1, 2}, std::pair{2, -1}}) {
    std::vector<double> y = {5.0, 6.0};
    matvec_accumulate(r, y.data(), c, x.data(), a.get());
    EXPECT_SAME_BITS(y[0], 5.0) << r << " x " << c;
    EXPECT_SAME_BITS(y[1], 6.0) << r << " x " << c;
  }
}

TEST(MachineEpsilon, ScalesTheMagnitudeBy2ToTheMinus52) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x, expected;
  } cases[] = {
      {1.0, 2.220446049250313e-16},
      {-3.0, 6.661338147750939e-16},
      {0.0, 0.0},
      {-0.0, 0.0},
      {inf, inf},
      {-inf, inf},
  };
  for (const auto& c : cases) EXPECT_SAME_BITS(machine_epsilon(c.x), c.expected) << c.x;
  // NaN is checked by kind, since its sign and payload are not pinned.
  EXPECT_TRUE(std::isnan(machine_epsilon(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace velnor
