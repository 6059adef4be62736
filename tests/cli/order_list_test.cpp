// SPDX-License-Identifier: Apache-2.0
#include "options/order_list.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace velnor::cli {
namespace {

// Passed to each parse as the largest order allowed; the messages below quote it.
constexpr std::int32_t kMax = 46340;

// Items keep the order they are written in, without sorting: 300 stays ahead of the range 1:3:1. A
// range stops at the last step that does not pass its end, so 5:20:10 gives 5 and 15, and one may
// end on the largest order itself.
TEST(OrderList, ExpandsOrdersAndRangesInTheirOrder) {
  const struct {
    const char* text;
    std::vector<std::int32_t> orders;
  } cases[] = {
      {"200", {200}},
      {"100,200,500", {100, 200, 500}},
      {"50:250:50", {50, 100, 150, 200, 250}},
      {"5:20:10", {5, 15}},  // the last is not reached
      {"7:7:1", {7}},
      {"300,1:3:1,5", {300, 1, 2, 3, 5}},  // mixed
      {"46339:46340:1", {46339, 46340}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_order_list(c.text, kMax);
    // The result holds either the orders or a problem; getting the wrong one would throw, so the
    // kind is checked first.
    ASSERT_TRUE(std::holds_alternative<std::vector<std::int32_t>>(parsed)) << c.text;
    EXPECT_EQ(std::get<std::vector<std::int32_t>>(parsed), c.orders) << c.text;
  }
}

TEST(OrderList, AcceptsTenThousandOrdersAndNoMore) {
  const auto most = parse_order_list("1:10000:1", kMax);
  ASSERT_TRUE(std::holds_alternative<std::vector<std::int32_t>>(most));
  EXPECT_EQ(std::get<std::vector<std::int32_t>>(most).size(), 10'000u);
  // The count runs over the whole list, 5,000 and 5,001 here, not item by item. The two ranges
  // also overlap, and the count is what gets reported, not the repeated orders.
  const auto too_many = parse_order_list("1:5000:1,1:5001:1", kMax);
  ASSERT_TRUE(std::holds_alternative<ListProblem>(too_many));
  EXPECT_EQ(std::get<ListProblem>(too_many).message,
            "the list names 10001 orders, more than 10000");
}

// Numbers are taken strictly: a leading space, a sign or a decimal point is refused. A range needs
// three parts, so 1:10 is no range, while 1:10: is one with a bad step. Repeats are found after
// expansion: 10:30:10 and 25:35:5 meet at 30.
TEST(OrderList, NamesTheProblemOfABadList) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "empty item in the list ''"},
      {"100,,200", "empty item in the list '100,,200'"},
      {"100,", "empty item in the list '100,'"},
      {",100", "empty item in the list ',100'"},
      {"0", "'0' is not an order (a whole number from 1 to 46340)"},
      {"46341", "'46341' is not an order (a whole number from 1 to 46340)"},
      {"1.5", "'1.5' is not an order (a whole number from 1 to 46340)"},
      {"-5", "'-5' is not an order (a whole number from 1 to 46340)"},
      {" 5", "' 5' is not an order (a whole number from 1 to 46340)"},
      {"1:10:0",
       "the step of the range '1:10:0' must be positive (a whole number from 1 to 46340)"},
      {"1:10:-2",
       "the step of the range '1:10:-2' must be positive (a whole number from 1 to 46340)"},
      {"1:10:", "the step of the range '1:10:' must be positive (a whole number from 1 to 46340)"},
      {"0:10:1",
       "the range '0:10:1' must start and end at orders (a whole number from 1 to 46340)"},
      {"1:46341:1",
       "the range '1:46341:1' must start and end at orders (a whole number from 1 to 46340)"},
      {"10:5:1", "the range '10:5:1' ends before it starts"},
      {"1:10", "'1:10' is not a range first:last:step"},
      {"1:2:3:4", "'1:2:3:4' is not a range first:last:step"},
      {"200,200", "order 200 is listed twice"},
      {"1:3:1,1:3:1", "the range '1:3:1' is listed twice"},
      {"300,1:3:1,2", "order 2 is named by both '1:3:1' and '2'"},
      {"10:30:10,25:35:5", "order 30 is named by both '10:30:10' and '25:35:5'"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_order_list(c.text, kMax);
    ASSERT_TRUE(std::holds_alternative<ListProblem>(parsed)) << c.text;
    EXPECT_EQ(std::get<ListProblem>(parsed).message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace velnor::cli
