// SPDX-License-Identifier: Apache-2.0
#pragma once

// Expects two runs to agree on every intermediate value, bit for bit.

#include <gtest/gtest.h>

#include "bits.h"
#include "velnor/run.h"

namespace velnor::testing {

inline void expect_same_run_details(const RunDetails& got, const RunDetails& want) {
  EXPECT_SAME_BITS(got.operation_count, want.operation_count);
  EXPECT_SAME_BITS(got.largest_element, want.largest_element);
  EXPECT_SAME_BITS(got.residual_max, want.residual_max);
  EXPECT_SAME_BITS(got.solution_max, want.solution_max);
  EXPECT_SAME_BITS(got.normalised_residual, want.normalised_residual);
  EXPECT_EQ(got.zero_pivot, want.zero_pivot);
  EXPECT_EQ(got.first_zero_pivot, want.first_zero_pivot);
}

}  // namespace velnor::testing
