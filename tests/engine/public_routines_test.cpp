// SPDX-License-Identifier: Apache-2.0
// The public routines, on the kernel set this process chose: each gives its known result, with
// its arguments where they belong.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bits.h"
#include "test_matrix.h"
#include "velnor/kernels.h"
#include "velnor/lu.h"
#include "velnor/problem.h"

namespace velnor {
namespace {

using testing::TestMatrix;

TEST(PublicRoutines, VectorKernelsTakeTheirCountsStartsAndScalars) {
  // The search covers 1, -2, 2, -7, 7. The larger 9.0 and -9.5 lie just outside, so a wrong start
  // or count would change the answer.
  const std::vector<double> x = {9.0, 1.0, -2.0, 2.0, -7.0, 7.0, -9.5};
  EXPECT_EQ(idamax(5, x.data(), 1), 3);  // counted from the start; the first -7/7 tie wins
  EXPECT_EQ(idamax(0, x.data(), 1), -1);

  std::vector<double> v = {1.0, 2.0, 3.0, 4.0};
  // Only v[1] and v[2] are scaled; the first and last entries show that the start and the count
  // were not mixed up.
  dscal(2, -0.5, v.data(), 1);
  EXPECT_EQ(v, (std::vector<double>{1.0, -1.0, -1.5, 4.0}));

  std::vector<double> y = {10.0, 20.0, 30.0, 40.0};
  // The two starts differ, so swapping them would show: 20 + 3 * -2 = 14 and 30 + 3 * 2 = 36.
  daxpy(2, 3.0, x.data(), 2, y.data(), 1);  // y[1..2] += 3 x[2..3]
  EXPECT_EQ(y, (std::vector<double>{10.0, 14.0, 36.0, 40.0}));

  // (1 + 2^-30)^2 rounds to 1 + 2^-29 before the add; a fused multiply-add would keep 2^-60.
  const double a = 1.0 + 0x1p-30;
  // Nine elements leave one over after groups of two, four or eight, so a vector loop and its
  // remainder must both round this way.
  std::vector<double> ones(9, -1.0);
  const std::vector<double> as(9, a);
  daxpy(9, a, as.data(), 0, ones.data(), 0);
  for (const double e : ones) EXPECT_SAME_BITS(e, 0x1p-29);
}

TEST(PublicRoutines, FactorAndSolveTheWorkedExample) {
  TestMatrix a({{3.0, 1.0}, {5.0, 6.0}});
  // Both routines work in place: dgefa leaves factors and pivots that dgesl needs unchanged, and
  // dgesl puts the solution in b.
  std::vector<std::int32_t> pivots(2, -7);
  EXPECT_EQ(dgefa(a.get(), 2, pivots.data()), 0);
  EXPECT_EQ(pivots, (std::vector<std::int32_t>{1, 1}));
  EXPECT_SAME_BITS(a.at(1, 0), -0.6000000000000001);
  EXPECT_SAME_BITS(a.at(1, 1), -2.6000000000000005);
  std::vector<double> b = {1.0, 2.0};
  dgesl(a.get(), 2, pivots.data(), b.data());
  EXPECT_SAME_BITS(b[0], 0.30769230769230765);
  EXPECT_SAME_BITS(b[1], 0.07692307692307697);
}

TEST(PublicRoutines, BlockedFactorsGiveTheClassicOnesAndTheirSolution) {
  constexpr std::int32_t kOrder = 200;
  TestMatrix classic(kOrder);
  std::vector<double> b(kOrder);
  generate_problem(classic.get(), kOrder, b.data());
  // The copy has to be made after the system is generated and before dgefa overwrites it, so that
  // both factorisations start from the same matrix.
  TestMatrix blocked(classic);
  std::vector<std::int32_t> classic_pivots(kOrder, -7);
  std::vector<std::int32_t> blocked_pivots(kOrder, -7);
  EXPECT_EQ(dgefa(classic.get(), kOrder, classic_pivots.data()), 0);
  EXPECT_EQ(blocked_dgefa(blocked.get(), kOrder, blocked_pivots.data()), 0);
  EXPECT_EQ(blocked_pivots, classic_pivots);
  // This compares whole columns, the unused last entries included.
  EXPECT_EQ(blocked.entries(), classic.entries());

  // b still holds the original right-hand side, since factoring does not take it. Solving with the
  // blocked factors must give the same extremes as the classic path.
  dgesl(blocked.get(), kOrder, blocked_pivots.data(), b.data());
  double low = b[0];
  double high = b[0];
  for (const double v : b) {
    low = std::fmin(low, v);
    high = std::fmax(high, v);
  }
  EXPECT_SAME_BITS(low, 0.9999999999998223);
  EXPECT_SAME_BITS(high, 1.0000000000001852);
}

}  // namespace
}  // namespace velnor
