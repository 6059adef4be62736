// SPDX-License-Identifier: Apache-2.0
#pragma once

// Bitwise comparison of what runs computed. Which of two NaNs an operation returns is the one
// latitude the kernel sets have, so here any NaN equals any NaN; every other double must match
// bit for bit, -0 differing from +0.

#include <cstdint>
#include <optional>
#include <vector>

#include "velnor/run.h"

namespace velnor {

// Returns whether two doubles have the same bits, any NaN counting as equal to any NaN.
bool same_bits(double a, double b);

// Returns whether two runs agree on every intermediate value, bit for bit.
bool same_run_details(const RunDetails& a, const RunDetails& b);

// Returns the name of the first field in which two runs' intermediate values differ ("operation
// count", "largest element", "residual max", "solution max", "normalised residual", "zero-pivot
// indicator", "first zero pivot"), or null when they agree.
const char* first_run_details_difference(const RunDetails& expected, const RunDetails& computed);

// An owned copy of what a run computed, kept as the expected answer to compare others with.
struct ExpectedSystem {
  std::int32_t n = 0;
  std::vector<double> factors;  // column by column, n * n
  std::vector<std::int32_t> pivots;
  std::int32_t zero_pivot = 0;
  std::vector<double> solution;

  // Returns a copy of the system a run shows its inspection hook.
  static ExpectedSystem copy_of(const ComputedSystem& computed);
};

// Where a computed system first departs from the expected one, and how far it departs in all.
struct SystemDifference {
  enum class Part { factor, pivot, indicator, solution };
  Part part = Part::factor;
  // The element: row and column of a factor; the index in row and 0 in column for a pivot or a
  // solution component; 0 and 0 for the indicator.
  std::int32_t row = 0;
  std::int32_t column = 0;
  // The element's bits: a double's pattern, or an integer's value sign-extended to 64 bits.
  std::uint64_t expected_bits = 0;
  std::uint64_t computed_bits = 0;
  std::uint64_t differing_bits = 0;  // expected_bits ^ computed_bits
  // Elements that differ in all parts, the indicator counting as one.
  std::int64_t differing_elements = 0;
};

// Returns the name of a part: "factor", "pivot", "zero-pivot indicator" or "solution".
const char* part_name(SystemDifference::Part part);

// Returns the first difference between the expected system and a computed one of the same order,
// looking at the factors column by column, then the pivots, the indicator and the solution; none
// when they agree. Throws std::invalid_argument when the orders differ.
std::optional<SystemDifference> first_difference(const ExpectedSystem& expected,
                                                 const ComputedSystem& computed);

// The same for two owned copies, e.g. the expected answers computed on two processors.
std::optional<SystemDifference> first_difference(const ExpectedSystem& expected,
                                                 const ExpectedSystem& computed);

}  // namespace velnor
