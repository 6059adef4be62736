// SPDX-License-Identifier: Apache-2.0
#pragma once

// Exact comparison of doubles by their bits, with hexadecimal floats in the failure message.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

namespace velnor::testing {

inline std::string hex_float(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (bits %016llx)", v,
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
  return text;
}

inline ::testing::AssertionResult SameBits(const char* actual_text, const char* expected_text,
                                           double actual, double expected) {
  if (std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual_text << " is " << hex_float(actual) << "\n"
                                       << expected_text << " is " << hex_float(expected);
}

}  // namespace velnor::testing

// Expects two doubles to have the same bits: -0 differs from +0, and NaNs must match exactly.
#define EXPECT_SAME_BITS(actual, expected) \
  EXPECT_PRED_FORMAT2(::velnor::testing::SameBits, actual, expected)
#define ASSERT_SAME_BITS(actual, expected) \
  ASSERT_PRED_FORMAT2(::velnor::testing::SameBits, actual, expected)
