// SPDX-License-Identifier: Apache-2.0
#include "velnor/run_comparison.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace velnor {
namespace {

// Checks the bit-for-bit comparison of two runs at three levels: single doubles, the figures in a
// RunDetails, and whole solved systems. Most tests are tables whose rows change one thing in a
// fresh base value and state what the comparison must then report. For systems, System owns the
// storage and view() lends pointers into it, while ExpectedSystem::copy_of takes the snapshot to
// compare against. The snapshot has to be taken before the change, or both sides would hold the
// changed values and nothing would differ.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Reinterprets the bits rather than converting the number, so with_bits(1) is the smallest
// subnormal and not 1.0.
double with_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// Operator == would fail three of these rows: it calls 0.0 and -0.0 equal, and no NaN equal to
// another.
TEST(SameBits, MatchesBitPatternsAndAnyNanWithAnyNan) {
  const struct {
    double a, b;
    bool same;
  } cases[] = {
      {1.0, 1.0, true},
      {0.0, -0.0, false},
      {1.0, std::nextafter(1.0, 2.0), false},
      {kNan, -kNan, true},
      {kNan, with_bits(0x7ff0000000000001), true},  // a signalling NaN's pattern
      {kNan, std::numeric_limits<double>::infinity(), false},
      {with_bits(1), 0.0, false},  // the smallest subnormal
  };
  for (const auto& c : cases) {
    // Both argument orders are tried, so a NaN or signed-zero rule applied to one side alone would
    // show.
    EXPECT_EQ(same_bits(c.a, c.b), c.same) << c.a << " and " << c.b;
    EXPECT_EQ(same_bits(c.b, c.a), c.same) << c.b << " and " << c.a;
  }
}

TEST(RunDetailsComparison, NamesTheFirstDifferingField) {
  // The normalised residual is NaN here, so even the row that changes nothing passes only if NaN
  // counts as equal to NaN.
  const RunDetails base{
      5413333.333333333, 1.99981689453125, 3.064215547965432e-13, 1.0000000000001852, kNan, 0, -1};
  const struct {
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(RunDetails&);
    // The name the comparison must give, or null when the two runs must count as the same.
    const char* field;
  } cases[] = {
      {[](RunDetails&) {}, nullptr},
      {[](RunDetails& d) { d.normalised_residual = -kNan; }, nullptr},
      {[](RunDetails& d) { d.operation_count = std::nextafter(d.operation_count, 0.0); },
       "operation count"},
      {[](RunDetails& d) { d.largest_element = -d.largest_element; }, "largest element"},
      {[](RunDetails& d) { d.residual_max = 0.0; }, "residual max"},
      {[](RunDetails& d) { d.solution_max = 1.0; }, "solution max"},
      {[](RunDetails& d) { d.normalised_residual = 3.45; }, "normalised residual"},
      {[](RunDetails& d) { d.zero_pivot = 3; }, "zero-pivot indicator"},
      {[](RunDetails& d) { d.first_zero_pivot = 3; }, "first zero pivot"},
      {[](RunDetails& d) {
         // Two fields differ, and the one that comes first in RunDetails must be named: residual
         // max, not the zero-pivot indicator.
         d.residual_max = 0.0;
         d.zero_pivot = 3;
       },
       "residual max"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row keeps one row's change from leaking into the next.
    RunDetails changed = base;
    c.change(changed);
    const char* field = first_run_details_difference(base, changed);
    if (c.field == nullptr) {
      // The name is streamed only when the check fails, which is exactly when it is not null.
      EXPECT_EQ(field, nullptr) << field;
      EXPECT_TRUE(same_run_details(base, changed));
    } else {
      ASSERT_NE(field, nullptr) << c.field;
      EXPECT_STREQ(field, c.field);
      EXPECT_FALSE(same_run_details(base, changed));
    }
  }
}

// A system of order 3 with its own columns, shown as a run shows one.
struct System {
  // Indexed as columns[column][row]: the NaN is at row 2 of column 1.
  std::vector<std::vector<double>> columns{{4.0, 0.5, -0.25}, {1.0, 3.0, kNan}, {2.0, -1.0, 5.0}};
  std::vector<std::int32_t> pivots{0, 2, 2};
  std::int32_t zero_pivot = 0;
  std::vector<double> solution{1.0, -0.0, 0.125};
  // The table of column starts that view() hands out. It lives in the System, so a view must not
  // outlive it.
  std::vector<const double*> pointers;

  ComputedSystem view() {
    // Starting over keeps the table at three entries; appending on each call could move it away
    // from under an earlier view.
    pointers.clear();
    for (const auto& column : columns) pointers.push_back(column.data());
    return {.n = 3,
            .factors = pointers.data(),
            .pivots = pivots.data(),
            .zero_pivot = zero_pivot,
            .solution = solution.data()};
  }
};

TEST(SystemComparison, ACopyMatchesItsSystemAndAnyOtherNan) {
  System system;
  const ExpectedSystem expected = ExpectedSystem::copy_of(system.view());
  // Column by column, n entries each.
  ASSERT_EQ(expected.factors.size(), 9u);
  // Entry (row, column) of the copy is at column * 3 + row: index 3 is row 0 of column 1, index 5
  // is row 2 of column 1, and index 7 is row 1 of column 2.
  EXPECT_EQ(expected.factors[3], 1.0);
  EXPECT_TRUE(std::isnan(expected.factors[5]));
  EXPECT_EQ(expected.factors[7], -1.0);
  EXPECT_EQ(expected.pivots, system.pivots);
  // The sign is tested directly because -0.0 == 0.0 would hold even if the copy had lost it.
  EXPECT_TRUE(std::signbit(expected.solution[1]));
  EXPECT_FALSE(first_difference(expected, system.view()).has_value());
  // A NaN with another sign and payload than the one in the snapshot still counts as the same
  // value.
  system.columns[1][2] = with_bits(0xfff8000000000042);
  EXPECT_FALSE(first_difference(expected, system.view()).has_value());
  EXPECT_FALSE(first_difference(expected, ExpectedSystem::copy_of(system.view())).has_value());
}

TEST(SystemComparison, DescribesTheFirstDifferenceAndCountsThemAll) {
  using Part = SystemDifference::Part;
  const struct {
    void (*change)(System&);
    Part part;
    // For a pivot or a solution entry, row is its index and column is 0; for the indicator both
    // are 0.
    std::int32_t row, column;
    // Doubles appear as their bit patterns and integers widened with their sign, so a pivot of -1
    // becomes 0xffffffffffffffff.
    std::uint64_t expected_bits, computed_bits;
    std::int64_t count;
  } cases[] = {
      {[](System& s) { s.columns[2][1] = -0.5; }, Part::factor, 1, 2,
       std::bit_cast<std::uint64_t>(-1.0), std::bit_cast<std::uint64_t>(-0.5), 1},
      {[](System& s) { s.columns[1][2] = 0.0; }, Part::factor, 2, 1, 0x7ff8000000000000, 0, 1},
      {[](System& s) {
         // The solution is changed first in time but reported last: the factor at row 2, column 0
         // is the first difference, and the count of 3 still takes in the pivot and the solution
         // entry.
         s.solution[1] = 0.0;
         // Flips the lowest bit only, the smallest change a double can have.
         s.columns[0][2] = with_bits(std::bit_cast<std::uint64_t>(-0.25) ^ 1);
         s.pivots[2] = 1;
       },
       Part::factor, 2, 0, std::bit_cast<std::uint64_t>(-0.25),
       std::bit_cast<std::uint64_t>(-0.25) ^ 1, 3},
      {[](System& s) { s.pivots[1] = -1; }, Part::pivot, 1, 0, 2, 0xffffffffffffffff, 1},
      {[](System& s) {
         // The indicator is reported ahead of the solution, and both are counted.
         s.zero_pivot = 3;
         s.solution[2] = 0.25;
       },
       Part::indicator, 0, 0, 0, 3, 2},
      {[](System& s) { s.solution[1] = 0.0; }, Part::solution, 1, 0, 0x8000000000000000, 0, 1},
  };
  for (const auto& c : cases) {
    System system;
    const ExpectedSystem expected = ExpectedSystem::copy_of(system.view());
    c.change(system);
    const auto difference = first_difference(expected, system.view());
    // Stops the test here when nothing was found, since the lines below dereference the result.
    ASSERT_TRUE(difference.has_value()) << part_name(c.part);
    EXPECT_EQ(difference->part, c.part) << part_name(difference->part);
    EXPECT_EQ(difference->row, c.row) << part_name(c.part);
    EXPECT_EQ(difference->column, c.column) << part_name(c.part);
    EXPECT_EQ(difference->expected_bits, c.expected_bits) << part_name(c.part);
    EXPECT_EQ(difference->computed_bits, c.computed_bits) << part_name(c.part);
    // The exclusive or marks the bits that changed: pivot 2 against -1 gives 0xfffffffffffffffd.
    EXPECT_EQ(difference->differing_bits, c.expected_bits ^ c.computed_bits) << part_name(c.part);
    EXPECT_EQ(difference->differing_elements, c.count) << part_name(c.part);
  }
}

TEST(SystemComparison, RefusesSystemsOfDifferentOrders) {
  System system;
  ExpectedSystem smaller = ExpectedSystem::copy_of(system.view());
  // Only the order changes; the arrays keep their nine factors. The mismatch must be refused by an
  // exception, not reported as a difference.
  smaller.n = 2;
  EXPECT_THROW(first_difference(smaller, system.view()), std::invalid_argument);
}

}  // namespace
}  // namespace velnor
