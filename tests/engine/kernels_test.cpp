// SPDX-License-Identifier: Apache-2.0
// The kernels' edge cases, for every kernel set this processor runs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bits.h"
#include "kernel_set_param.h"
#include "velnor/kernel_set.h"
#include "velnor/solvers.h"

namespace velnor {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Kernels : public testing::KernelSetTest {};

TEST_P(Kernels, IdamaxFindsTheFirstLargestMagnitude) {
  const struct {
    std::vector<double> x;
    std::int32_t start, count, expected;
  } cases[] = {
      {{1.0}, 0, 0, -1},
      {{1.0}, 0, -3, -1},
      {{kNan}, 0, 1, 0},  // n = 1 never looks at the element
      {{-3.0, 3.0}, 0, 2, 0},
      {{1.0, -5.0, 5.0}, 0, 3, 1},
      {{kNan, 5.0}, 0, 2, 0},
      {{1.0, kNan, 2.0}, 0, 3, 2},
      {{-0.0, 0.0}, 0, 2, 0},
      {{9.0, 1.0, -2.0, 2.0}, 1, 3, 1},  // counted from the start offset
      {{0.0, 0.0, 0.0, 0.0, 0.0, 1.0, -1.0, 1.0, 0.5}, 0, 9, 5},
      {{1.0, 2.0, 3.0, 4.0, 5.0, -6.0, 6.0, kInf, -kInf}, 0, 9, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(set().idamax(c.count, c.x.data(), c.start), c.expected)
        << "count " << c.count << " from " << c.start;
  }
}

TEST_P(Kernels, DaxpySkipsAZeroScalarAndAppliesANanOne) {
  const std::vector<double> x = {kInf, kNan, 1.0, -kInf, 2.0};
  for (double zero : {0.0, -0.0}) {
    std::vector<double> y = {-0.0, 1.0, 2.0, 3.0, 4.0};
    set().daxpy(5, zero, x.data(), 0, y.data(), 0);
    EXPECT_SAME_BITS(y[0], -0.0) << "scalar " << zero;  // -0 + 0 * inf would be NaN
    EXPECT_SAME_BITS(y[4], 4.0) << "scalar " << zero;
  }
  std::vector<double> y = {1.0, 1.0, 1.0};
  set().daxpy(2, kNan, x.data(), 2, y.data(), 1);
  EXPECT_SAME_BITS(y[0], 1.0);
  EXPECT_TRUE(std::isnan(y[1]));
  EXPECT_TRUE(std::isnan(y[2]));
}

TEST_P(Kernels, DaxpyRoundsEachProductBeforeItsAdd) {
  // (1 + 2^-30)^2 rounds to 1 + 2^-29; a fused multiply-add would keep the 2^-60.
  const double a = 1.0 + 0x1p-30;
  const std::vector<double> x(9, a);
  std::vector<double> y(9, -1.0);
  set().daxpy(9, a, x.data(), 0, y.data(), 0);
  for (double v : y) ASSERT_SAME_BITS(v, 0x1p-29);
}

TEST_P(Kernels, DaxpyAndDscalDoNothingForNonPositiveCounts) {
  std::vector<double> x = {1.0, 2.0};
  std::vector<double> y = {3.0, 4.0};
  for (std::int32_t n : {0, -1}) {
    set().daxpy(n, 2.0, x.data(), 0, y.data(), 0);
    set().dscal(n, 2.0, x.data(), 0);
  }
  EXPECT_EQ(x, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(y, (std::vector<double>{3.0, 4.0}));
}

TEST_P(Kernels, DscalMultipliesEvenByZero) {
  std::vector<double> x = {7.0, kInf, -2.0, 3.0, 5.0, 6.0};
  set().dscal(5, 0.0, x.data(), 1);
  EXPECT_SAME_BITS(x[0], 7.0);  // before the start offset
  EXPECT_TRUE(std::isnan(x[1]));
  EXPECT_SAME_BITS(x[2], -0.0);
  EXPECT_SAME_BITS(x[3], 0.0);
  EXPECT_SAME_BITS(x[5], 0.0);
}

VELNOR_INSTANTIATE_FOR_KERNEL_SETS(Kernels);

TEST(KernelSetChoice, TakesTheWidestSupportedSetUnlessOneIsNamed) {
  EXPECT_EQ(kernel_sets().front()->name, "reference");
  const KernelSet* widest = nullptr;
  for (const KernelSet* set : kernel_sets()) {
    if (set->is_supported()) widest = set;
  }
  ASSERT_NE(widest, nullptr);
  EXPECT_EQ(choose_kernel_set(nullptr), widest);
  EXPECT_EQ(choose_kernel_set(""), widest);
  for (const KernelSet* set : kernel_sets()) {
    const std::string name(set->name);
    EXPECT_EQ(find_kernel_set(name), set) << name;
    EXPECT_EQ(choose_kernel_set(name.c_str()), set->is_supported() ? set : nullptr) << name;
  }
  EXPECT_EQ(choose_kernel_set("no-such-set"), nullptr);
  EXPECT_EQ(choose_kernel_set("AVX2"), nullptr);  // names are exact
}

// The build's list names each set, narrowest first, and only there: a set that calls itself
// otherwise, or an array out of the list's order, shows here.
TEST(KernelSetList, HoldsTheSetsOfTheBuildsListByTheirNamesInItsOrder) {
  std::string names;
  for (const KernelSet* set : kernel_sets()) {
    if (!names.empty()) names += ',';
    names += set->name;
  }
  EXPECT_EQ(names, VELNOR_BUILT_KERNEL_SETS);
}

// Each set of the build has solvers of its own, built on it; a set made elsewhere has none until
// its maker adds them.
TEST(KernelSetList, FindsTheSolversBuiltOnEachSet) {
  std::set<const Solvers*> distinct;
  for (const KernelSet* set : kernel_sets()) {
    const Solvers& solvers = solvers_on(*set);
    EXPECT_EQ(&solvers.kernels, set) << set->name;
    distinct.insert(&solvers);
  }
  EXPECT_EQ(distinct.size(), kernel_sets().size());

  const KernelSet& plain = *kernel_sets().front();
  static const KernelSet stranger = {"stranger",        plain.is_supported, plain.idamax,
                                     plain.dscal,       plain.daxpy,        plain.blocked_shape,
                                     plain.limit_kernel};
  EXPECT_THROW(solvers_on(stranger), std::invalid_argument);
  const Solvers& plain_solvers = solvers_on(plain);
  static const Solvers added = {stranger, plain_solvers.dgefa, plain_solvers.dgesl,
                                plain_solvers.blocked_dgefa, plain_solvers.blocked_dgefa_on};
  add_solvers(added);
  EXPECT_EQ(&solvers_on(stranger), &added);
}

}  // namespace
}  // namespace velnor
