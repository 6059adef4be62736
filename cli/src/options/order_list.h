// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velnor::cli {

// The most orders one sweep may name; past it a typo in a range is likelier than a wish.
inline constexpr std::int64_t kMaxSweepOrders = 10'000;

// What is wrong with a list, in words for a one-line usage message.
struct ListProblem {
  std::string message;
};

// Splits comma-separated text into its items; an empty item (or empty text) is a problem.
std::variant<std::vector<std::string_view>, ListProblem> split_list(std::string_view text);

// Returns the orders a list names, in the list's order: whole numbers from 1 to max_order and
// ranges first:last:step (first, first + step, ... up to last), mixed. A step below 1, a range
// that ends before it starts, an order named twice or more than kMaxSweepOrders orders in all is
// a problem.
std::variant<std::vector<std::int32_t>, ListProblem> parse_order_list(std::string_view text,
                                                                      std::int32_t max_order);

}  // namespace velnor::cli
