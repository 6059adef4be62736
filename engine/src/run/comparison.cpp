// SPDX-License-Identifier: Apache-2.0
#include <bit>
#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "velnor/run_comparison.h"

namespace velnor {
namespace {

std::uint64_t bits_of(double v) { return std::bit_cast<std::uint64_t>(v); }

// Goes through the signed 64-bit type, so a negative value is sign-extended: -1 becomes 64 set
// bits, not 32.
std::uint64_t bits_of(std::int32_t v) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
}

// Widens before any multiplication, so that offsets such as j * n are formed in std::size_t and
// not in 32 bits. A negative i would become a huge offset.
std::size_t index(std::int32_t i) { return static_cast<std::size_t>(i); }

// Counts the differences of one part and records the first, in the order the parts are visited.
class DifferenceTally {
 public:
  // Both sides share one type T, which picks the overloads of same and bits_of: doubles go through
  // same_bits, integers through plain equality.
  template <class T>
  void compare(SystemDifference::Part part, std::int32_t row, std::int32_t column, T expected,
               T computed) {
    if (same(expected, computed)) return;
    // A count of zero means nothing is recorded yet, so this test has to come before the
    // increment; later differences only raise the count.
    if (first_.differing_elements == 0) {
      first_.part = part;
      first_.row = row;
      first_.column = column;
      first_.expected_bits = bits_of(expected);
      first_.computed_bits = bits_of(computed);
      // The set bits mark where the two patterns disagree: +0 against -0 leaves the sign bit
      // alone, pivots 5 and 6 leave 3.
      first_.differing_bits = first_.expected_bits ^ first_.computed_bits;
    }
    ++first_.differing_elements;
  }

  std::optional<SystemDifference> result() const {
    if (first_.differing_elements == 0) return std::nullopt;
    return first_;
  }

 private:
  static bool same(double a, double b) { return same_bits(a, b); }
  static bool same(std::int32_t a, std::int32_t b) { return a == b; }

  SystemDifference first_;
};

}  // namespace

// Stricter than == for zeros, since +0 and -0 differ here, and looser for NaN: two NaNs match
// whatever their sign or payload.
bool same_bits(double a, double b) {
  return bits_of(a) == bits_of(b) || (std::isnan(a) && std::isnan(b));
}

// Tests the fields in a fixed order and names the first that differs, so later differences go
// unreported; null means that all seven agree.
const char* first_run_details_difference(const RunDetails& expected, const RunDetails& computed) {
  if (!same_bits(expected.operation_count, computed.operation_count)) return "operation count";
  if (!same_bits(expected.largest_element, computed.largest_element)) return "largest element";
  if (!same_bits(expected.residual_max, computed.residual_max)) return "residual max";
  if (!same_bits(expected.solution_max, computed.solution_max)) return "solution max";
  if (!same_bits(expected.normalised_residual, computed.normalised_residual)) {
    return "normalised residual";
  }
  if (expected.zero_pivot != computed.zero_pivot) return "zero-pivot indicator";
  if (expected.first_zero_pivot != computed.first_zero_pivot) return "first zero pivot";
  return nullptr;
}

bool same_run_details(const RunDetails& a, const RunDetails& b) {
  return first_run_details_difference(a, b) == nullptr;
}

ExpectedSystem ExpectedSystem::copy_of(const ComputedSystem& computed) {
  const std::int32_t n = computed.n;
  ExpectedSystem copy;
  copy.n = n;
  copy.factors.reserve(index(n) * index(n));
  // The source is reached through column pointers and may have gaps between columns; the copy
  // packs them, n doubles each, so element (i, j) lands at j * n + i. With n = 3, row 1 of column
  // 2 is at 7.
  for (std::int32_t j = 0; j < n; ++j) {
    copy.factors.insert(copy.factors.end(), computed.factors[j], computed.factors[j] + n);
  }
  copy.pivots.assign(computed.pivots, computed.pivots + n);
  copy.zero_pivot = computed.zero_pivot;
  copy.solution.assign(computed.solution, computed.solution + n);
  return copy;
}

const char* part_name(SystemDifference::Part part) {
  switch (part) {
    case SystemDifference::Part::factor:
      return "factor";
    case SystemDifference::Part::pivot:
      return "pivot";
    case SystemDifference::Part::indicator:
      return "zero-pivot indicator";
    case SystemDifference::Part::solution:
      return "solution";
  }
  return "unknown";
}

std::optional<SystemDifference> first_difference(const ExpectedSystem& expected,
                                                 const ComputedSystem& computed) {
  const std::int32_t n = expected.n;
  // The loops below index both sides by the one n, so a smaller computed system would be read past
  // its end.
  if (computed.n != n) throw std::invalid_argument("systems of different orders");
  using Part = SystemDifference::Part;
  DifferenceTally tally;
  // Factors come first, column by column, then pivots, indicator and solution: the difference
  // reported is the first in that order, while the count covers all four parts.
  for (std::int32_t j = 0; j < n; ++j) {
    const double* column = computed.factors[j];
    const std::size_t start = index(j) * index(n);
    for (std::int32_t i = 0; i < n; ++i) {
      tally.compare(Part::factor, i, j, expected.factors[start + index(i)], column[i]);
    }
  }
  for (std::int32_t k = 0; k < n; ++k) {
    tally.compare(Part::pivot, k, 0, expected.pivots[index(k)], computed.pivots[k]);
  }
  tally.compare(Part::indicator, 0, 0, expected.zero_pivot, computed.zero_pivot);
  for (std::int32_t i = 0; i < n; ++i) {
    tally.compare(Part::solution, i, 0, expected.solution[index(i)], computed.solution[i]);
  }
  return tally.result();
}

std::optional<SystemDifference> first_difference(const ExpectedSystem& expected,
                                                 const ExpectedSystem& computed) {
  // Presents the packed factors as column pointers, which the call below borrows, so the vector
  // has to live until it returns. Unequal orders are caught there.
  std::vector<const double*> columns;
  columns.reserve(index(computed.n));
  for (std::int32_t j = 0; j < computed.n; ++j) {
    columns.push_back(computed.factors.data() + index(j) * index(computed.n));
  }
  return first_difference(expected, ComputedSystem{.n = computed.n,
                                                   .factors = columns.data(),
                                                   .pivots = computed.pivots.data(),
                                                   .zero_pivot = computed.zero_pivot,
                                                   .solution = computed.solution.data()});
}

}  // namespace velnor
