// SPDX-License-Identifier: Apache-2.0
#include "options/order_list.h"

#include <unordered_map>

#include "velnor/runner/whole_number.h"

namespace velnor::cli {
namespace {

// Reads the text of an order list into the orders it names, or into a ListProblem that says what
// is wrong. split_list cuts the text at commas, parse_item turns an item into a Range, and
// parse_order_list checks the total before it expands the ranges and refuses repeats. A single
// order is a Range of one, so both kinds of item take the same path.
std::string quoted(std::string_view text) {
  std::string result = "'";
  result.append(text).append("'");
  return result;
}

struct Range {
  std::int32_t first = 0;
  std::int32_t last = 0;
  std::int32_t step = 1;

  // Integer division drops a last step that would overshoot: 1:10:4 gives 9 / 4 + 1 = 3 orders, 1,
  // 5 and 9. The step must be at least 1.
  std::int64_t count() const { return (std::int64_t{last} - first) / step + 1; }
};

// Reads one item: an order, or first:last:step.
std::variant<Range, ListProblem> parse_item(std::string_view item, std::int32_t max_order) {
  const std::string bounds = "a whole number from 1 to " + std::to_string(max_order);
  const std::size_t first_colon = item.find(':');
  if (first_colon == std::string_view::npos) {
    const auto order = parse_count(item, 1, max_order);
    if (!order) return ListProblem{quoted(item) + " is not an order (" + bounds + ")"};
    return Range{*order, *order, 1};
  }
  const std::size_t second_colon = item.find(':', first_colon + 1);
  // Exactly two colons make a range, so both 1:5 and 1:5:1:2 are refused here.
  if (second_colon == std::string_view::npos ||
      item.find(':', second_colon + 1) != std::string_view::npos) {
    return ListProblem{quoted(item) + " is not a range first:last:step"};
  }
  const auto first = parse_count(item.substr(0, first_colon), 1, max_order);
  const auto last =
      parse_count(item.substr(first_colon + 1, second_colon - first_colon - 1), 1, max_order);
  if (!first || !last) {
    return ListProblem{"the range " + quoted(item) + " must start and end at orders (" + bounds +
                       ")"};
  }
  // The lower bound of 1 keeps count() from dividing by zero and makes the expanding loop advance.
  // A step longer than the range is accepted and names only its first order.
  const auto step = parse_count(item.substr(second_colon + 1), 1, max_order);
  if (!step) {
    return ListProblem{"the step of the range " + quoted(item) + " must be positive (" + bounds +
                       ")"};
  }
  if (*last < *first) return ListProblem{"the range " + quoted(item) + " ends before it starts"};
  return Range{*first, *last, *step};
}

}  // namespace

std::variant<std::vector<std::string_view>, ListProblem> split_list(std::string_view text) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  // A trailing comma leaves start at the end of the text, where substr yields an empty item, so
  // "100," is refused like "100,,200".
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (item.empty()) return ListProblem{"empty item in the list " + quoted(text)};
    items.push_back(item);
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

std::variant<std::vector<std::int32_t>, ListProblem> parse_order_list(std::string_view text,
                                                                      std::int32_t max_order) {
  const auto split = split_list(text);
  if (const auto* problem = std::get_if<ListProblem>(&split)) return *problem;
  // Every item is read and counted before any is expanded, so a huge range costs nothing.
  std::vector<Range> ranges;
  // The sum is 64-bit because many ranges can each name up to max_order orders.
  std::int64_t count = 0;
  for (const std::string_view item : std::get<std::vector<std::string_view>>(split)) {
    const auto parsed = parse_item(item, max_order);
    if (const auto* problem = std::get_if<ListProblem>(&parsed)) return *problem;
    ranges.push_back(std::get<Range>(parsed));
    count += ranges.back().count();
  }
  if (count > kMaxSweepOrders) {
    return ListProblem{"the list names " + std::to_string(count) + " orders, more than " +
                       std::to_string(kMaxSweepOrders)};
  }
  // An order named twice would run, and be reported, twice.
  const std::vector<std::string_view>& items = std::get<std::vector<std::string_view>>(split);
  // Maps each order to the index of the item that first named it, so a repeat can quote both
  // items.
  std::unordered_map<std::int32_t, std::size_t> named_by;
  std::vector<std::int32_t> orders;
  orders.reserve(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const Range& range = ranges[i];
    // The counter is 64-bit, so adding a step past the last order cannot overflow.
    for (std::int64_t order = range.first; order <= range.last; order += range.step) {
      const auto n = static_cast<std::int32_t>(order);
      const auto [earlier, first_time] = named_by.emplace(n, i);
      if (!first_time) {
        const std::string_view other = items[earlier->second];
        // Equal text means the same item was written twice. Otherwise different items overlap:
        // 100,50:150:50 reports order 100 as named by both.
        if (other == items[i]) {
          return ListProblem{
              (range.count() == 1 ? "order " + std::to_string(n) : "the range " + quoted(other)) +
              " is listed twice"};
        }
        return ListProblem{"order " + std::to_string(n) + " is named by both " + quoted(other) +
                           " and " + quoted(items[i])};
      }
      orders.push_back(n);
    }
  }
  return orders;
}

}  // namespace velnor::cli
