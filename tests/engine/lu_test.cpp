// SPDX-License-Identifier: Apache-2.0
// The factorisation and solve on small matrices whose every bit is known, for every kernel set.

#include "velnor/lu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bits.h"
#include "kernel_set_param.h"
#include "test_matrix.h"
#include "velnor/kernel_set.h"
#include "velnor/problem.h"
#include "velnor/solvers.h"

namespace velnor {
namespace {

using testing::TestMatrix;

// Factors a matrix in place, then solves in place over b, reading the factors and pivots that the
// factorisation left, so solve follows factor on the same matrix and pivots. The fixture looks up
// the solvers built on the kernel set under test. After factoring, U lies on and above the
// diagonal and the negated multipliers below it, which is the layout the expected columns spell
// out. Most results are compared by bits, so even the sign of a zero counts.
constexpr double kInf = std::numeric_limits<double>::infinity();

class Lu : public testing::KernelSetTest {
 protected:
  std::int32_t factor(TestMatrix& a, std::vector<std::int32_t>& pivots) const {
    // No row has index -7, so an entry the factorisation leaves unwritten shows up when the pivots
    // are compared. Refilling also lets a test reuse one vector for matrices of different orders.
    pivots.assign(static_cast<std::size_t>(a.order()), -7);
    return solvers_on(set()).dgefa(a.get(), a.order(), pivots.data());
  }
  void solve(const TestMatrix& a, const std::vector<std::int32_t>& pivots,
             std::vector<double>& b) const {
    solvers_on(set()).dgesl(a.get(), a.order(), pivots.data(), b.data());
  }
};

void expect_column(const TestMatrix& a, std::int32_t j, std::vector<double> expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_SAME_BITS(a.column(j)[i], expected[i]) << "row " << i << ", column " << j;
  }
}

// Forming the multiplier by a direct division, or fusing a multiply with its add, changes the
// last digits here.
TEST_P(Lu, WorkedOrderTwoExampleGivesEveryBit) {
  // Column 0 is {3, 5}, so row 1 becomes the pivot row. The multiplier is 3 times the rounded
  // -1/5, and the last pivot is 1 + 6 * -0.6000000000000001.
  TestMatrix a({{3.0, 1.0}, {5.0, 6.0}});
  std::vector<std::int32_t> pivots;
  EXPECT_EQ(factor(a, pivots), 0);
  EXPECT_EQ(pivots, (std::vector<std::int32_t>{1, 1}));
  expect_column(a, 0, {5.0, -0.6000000000000001});
  expect_column(a, 1, {6.0, -2.6000000000000005});

  std::vector<double> b = {1.0, 2.0};
  solve(a, pivots, b);
  EXPECT_SAME_BITS(b[0], 0.30769230769230765);
  EXPECT_SAME_BITS(b[1], 0.07692307692307697);
}

TEST_P(Lu, ForwardEliminationOfTheWorkedExample) {
  TestMatrix a({{3.0, 1.0}, {5.0, 6.0}});
  std::vector<std::int32_t> pivots;
  factor(a, pivots);
  // With U replaced by the identity, back substitution leaves b as forward elimination made it.
  a.at(0, 0) = 1.0;
  // The multiplier at (1, 0) and the pivots must stay, since forward elimination reads both: b is
  // exchanged to {2, 1}, then its second entry becomes 1 + 2 * -0.6000000000000001.
  a.at(0, 1) = 0.0;
  a.at(1, 1) = 1.0;
  std::vector<double> b = {1.0, 2.0};
  solve(a, pivots, b);
  EXPECT_SAME_BITS(b[0], 2.0);
  EXPECT_SAME_BITS(b[1], -0.20000000000000018);
}

TEST_P(Lu, OrderOneRecordsNoPivotAndDivides) {
  for (double entry : {4.0, 0.0}) {
    TestMatrix a({{entry}});
    std::vector<std::int32_t> pivots;
    EXPECT_EQ(factor(a, pivots), 0) << entry;  // a zero pivot at step 0 reads as none
    // The last step has no rows left to exchange and records its own index, which is 0 at order 1.
    EXPECT_EQ(pivots[0], 0);
    EXPECT_SAME_BITS(a.at(0, 0), entry);
  }
  TestMatrix a({{4.0}});
  std::vector<std::int32_t> pivots;
  factor(a, pivots);
  std::vector<double> b = {2.0};
  solve(a, pivots, b);
  EXPECT_SAME_BITS(b[0], 0.5);
}

TEST_P(Lu, ZeroPivotSkipsItsWholeStep) {
  TestMatrix diagonal({{1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}});
  std::vector<std::int32_t> pivots;
  // Column 1 is zero from the diagonal down at step 1, hence the indicator. That step does not
  // scale, so its zeros keep their plus sign, while those of column 0 turn negative.
  EXPECT_EQ(factor(diagonal, pivots), 1);
  EXPECT_EQ(pivots, (std::vector<std::int32_t>{0, 1, 2}));
  expect_column(diagonal, 0, {1.0, -0.0, -0.0});  // scaled by -1/1
  expect_column(diagonal, 1, {0.0, 0.0, 0.0});
  expect_column(diagonal, 2, {0.0, 0.0, 1.0});

  TestMatrix zero_first_column({{0.0, 1.0}, {0.0, 2.0}});
  EXPECT_EQ(factor(zero_first_column, pivots), 0);  // as for a regular matrix
  EXPECT_EQ(pivots, (std::vector<std::int32_t>{0, 1}));
  expect_column(zero_first_column, 0, {0.0, 0.0});
  // Still the original entries: a skipped step neither exchanges rows nor eliminates in the later
  // columns.
  expect_column(zero_first_column, 1, {1.0, 2.0});
}

// The indicator reads 0 both for no zero pivot and for one at step 0 only; the factors tell.
TEST_P(Lu, TheFactorsShowEveryZeroPivot) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Here -1 means no zero pivot. The indicator keeps the last zero pivot and first_zero_pivot
  // gives the first: the fifth matrix has one at all three steps, so they read 2 and 0.
  struct {
    TestMatrix a;
    std::int32_t indicator;
    std::int32_t first_zero_pivot;
  } cases[] = {
      {TestMatrix({{0.0, 1.0}, {0.0, 2.0}}), 0, 0},  // at step 0 only
      {TestMatrix({{0.0}}), 0, 0},
      {TestMatrix({{1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}}), 1, 1},
      {TestMatrix({{1.0, 2.0}, {2.0, 4.0}}), 1, 1},  // at the last step
      {TestMatrix({{0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}}), 2, 0},
      {TestMatrix({{3.0, 1.0}, {5.0, 6.0}}), 0, -1},
      {TestMatrix({{4.0}}), 0, -1},
      {TestMatrix({{nan, 1.0}, {0.0, 1.0}}), 0, -1},  // a NaN pivot is no zero pivot
  };
  for (auto& c : cases) {
    std::vector<std::int32_t> pivots;
    EXPECT_EQ(factor(c.a, pivots), c.indicator) << "order " << c.a.order();
    // This reads the factors, so it must come after the call that overwrites the matrix with them.
    EXPECT_EQ(first_zero_pivot(c.a.get(), c.a.order()), c.first_zero_pivot)
        << "order " << c.a.order() << ", indicator " << c.indicator;
  }
}

TEST_P(Lu, EqualMagnitudesKeepTheFirstRowAsPivot) {
  // With row 0 as pivot the scale is -1/2, which turns -2 into 1 and 2 into -1. Taking row 1
  // instead would leave {-2, 1, 1}.
  TestMatrix a({{2.0, 1.0, 0.0}, {-2.0, 0.0, 1.0}, {2.0, 1.0, 1.0}});
  std::vector<std::int32_t> pivots;
  factor(a, pivots);
  EXPECT_EQ(pivots[0], 0);
  expect_column(a, 0, {2.0, 1.0, -1.0});
}

TEST_P(Lu, SingularSystemYieldsInfinitiesWithoutReport) {
  // Row 1 is the pivot row, and 2 + 4 * -0.5 leaves a zero last pivot. In the solve b becomes {1,
  // 0.5}; 0.5 / 0 gives plus infinity, and substituting that back gives minus infinity.
  TestMatrix a({{1.0, 2.0}, {2.0, 4.0}});
  std::vector<std::int32_t> pivots;
  EXPECT_EQ(factor(a, pivots), 1);
  EXPECT_EQ(pivots, (std::vector<std::int32_t>{1, 1}));
  expect_column(a, 0, {2.0, -0.5});
  expect_column(a, 1, {4.0, 0.0});
  std::vector<double> b = {1.0, 1.0};
  solve(a, pivots, b);
  EXPECT_SAME_BITS(b[0], -kInf);
  EXPECT_SAME_BITS(b[1], kInf);
}

TEST_P(Lu, SolvesTheOrder200SystemToWithinItsBounds) {
  TestMatrix a(200);
  std::vector<double> b(200);
  generate_problem(a.get(), 200, b.data());
  std::vector<std::int32_t> pivots;
  EXPECT_EQ(factor(a, pivots), 0);
  solve(a, pivots, b);
  // Since b holds the row sums, the exact solution is all ones. The two extremes pinned below lie
  // about 1.8e-13 either side of 1.
  double low = b[0];
  double high = b[0];
  for (double v : b) {
    low = std::fmin(low, v);
    high = std::fmax(high, v);
  }
  EXPECT_SAME_BITS(low, 0.9999999999998223);
  EXPECT_SAME_BITS(high, 1.0000000000001852);
  // Each column has one entry more than the order, and neither generating nor factoring may write
  // to it.
  for (std::int32_t j = 0; j < 200; ++j) {
    EXPECT_SAME_BITS(a.column(j)[200], 0.0) << "the unused entry of column " << j;
  }
}

VELNOR_INSTANTIATE_FOR_KERNEL_SETS(Lu);

}  // namespace
}  // namespace velnor
