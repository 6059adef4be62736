// SPDX-License-Identifier: Apache-2.0
// The register kernels that measure the machine's limit: each set's kernel takes exactly the
// operations it counts, at the set's width, rounded as plain multiplies and adds.

#include "velnor/register_limit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bits.h"
#include "kernel_set_param.h"

namespace velnor {
namespace {

using testing::KernelSetTest;

// Start values in [1, 2), a different one in every lane, so that a lane skipped or swapped shows.
std::vector<double> start_values(const RegisterLimitKernel& kernel) {
  std::vector<double> values(limit_value_count(kernel));
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = 1.0 + static_cast<double>(i) * 0x1p-7;
  }
  return values;
}

// The same rounds one double at a time: each step of a chain rounded on its own.
std::vector<double> plain_model(const RegisterLimitKernel& kernel, std::int64_t rounds) {
  std::vector<double> values = start_values(kernel);
  const std::size_t half = values.size() / 2;
  for (std::int64_t r = 0; r < rounds; ++r) {
    for (int twice = 0; twice < 2; ++twice) {
      for (std::size_t i = 0; i < half; ++i) values[i] = values[i] * kLimitMultiplier;
      for (std::size_t i = half; i < values.size(); ++i) values[i] = values[i] + kLimitAddend;
    }
  }
  return values;
}

class RegisterLimitKernelTest : public KernelSetTest {};

TEST_P(RegisterLimitKernelTest, TakesExactlyTheCountedOperations) {
  const RegisterLimitKernel& kernel = set().limit_kernel;
  for (const std::int64_t rounds : {0, 1, 2, 7, 1000}) {
    SCOPED_TRACE(rounds);
    std::vector<double> values = start_values(kernel);
    kernel.run(rounds, values.data());
    const std::vector<double> expected = plain_model(kernel, rounds);
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_SAME_BITS(values[i], expected[i]);
  }
}

// One round fewer or more changes every value, so a kernel that drops a round or runs one
// extra cannot match the model by chance.
TEST_P(RegisterLimitKernelTest, EveryRoundChangesEveryValue) {
  const RegisterLimitKernel& kernel = set().limit_kernel;
  const std::vector<double> before = plain_model(kernel, 999);
  std::vector<double> values = start_values(kernel);
  kernel.run(1000, values.data());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NE(values[i], before[i]) << i;
}

TEST_P(RegisterLimitKernelTest, RunsAtTheSetsWidth) {
  struct Width {
    std::string_view set;
    std::int32_t doubles;
  };
  // Scalar for the portable sets: their code promises no wider instruction than one double.
  constexpr Width kWidths[] = {{"reference", 1}, {"generic", 1}, {"sse2", 2},
                               {"avx2", 4},      {"avx512", 8},  {"neon", 2}};
  const RegisterLimitKernel& kernel = set().limit_kernel;
  bool listed = false;
  for (const Width& width : kWidths) {
    if (width.set != set().name) continue;
    listed = true;
    EXPECT_EQ(kernel.doubles, width.doubles);
  }
  EXPECT_TRUE(listed) << "no width given for " << set().name;
  EXPECT_EQ(limit_flops_per_round(kernel), 4.0 * kernel.chains * kernel.doubles);
}

VELNOR_INSTANTIATE_FOR_KERNEL_SETS(RegisterLimitKernelTest);

}  // namespace
}  // namespace velnor
