// SPDX-License-Identifier: Apache-2.0
#include "host_list.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <stdexcept>

#include "fleet_options.h"

namespace velnor::fleet {
namespace {

// Every name a range of the brackets' list stands for, "07" or "01-03", joined to its prefix.
void expand_range(std::string_view range, const std::string& prefix, std::string_view rest,
                  std::vector<std::string>& names);

// The digits must be used up to the last character. In "01-03-05" the upper bound is "03-05",
// where parsing stops at the dash, so it is refused, as are an empty text and a value beyond 64
// bits.
std::uint64_t number(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
    throw std::invalid_argument("'" + std::string(digits) + "' is not a number in a range");
  }
  return value;
}

// Expands one name, which may hold several bracket groups: "rack[1-2]-node[1-4]".
void expand_name(std::string_view name, const std::string& prefix,
                 std::vector<std::string>& names) {
  // Only the first bracket group is handled here. expand_range calls back with the text after it,
  // so groups nest and the last one varies fastest: "rack[1-2]-node[1-4]" gives rack1-node1 to
  // rack1-node4, then the same for rack2.
  const std::size_t open = name.find('[');
  if (open == std::string_view::npos) {
    if (name.find(']') != std::string_view::npos) throw std::invalid_argument("a ']' without '['");
    names.push_back(prefix + std::string(name));
    return;
  }
  const std::size_t close = name.find(']', open);
  if (close == std::string_view::npos) throw std::invalid_argument("a '[' without ']'");
  const std::string head = prefix + std::string(name.substr(0, open));
  std::string_view ranges = name.substr(open + 1, close - open - 1);
  if (ranges.empty()) throw std::invalid_argument("an empty '[]'");
  while (!ranges.empty()) {
    const std::string_view range = ranges.substr(0, ranges.find(','));
    // Drops the range and its comma. The last range has no comma, so the minimum keeps the cut
    // within the text: "07" removes 2 characters, not 3.
    ranges.remove_prefix(std::min(ranges.size(), range.size() + 1));
    expand_range(range, head, name.substr(close + 1), names);
  }
}

void expand_range(std::string_view range, const std::string& prefix, std::string_view rest,
                  std::vector<std::string>& names) {
  const std::size_t dash = range.find('-');
  const std::string_view first = range.substr(0, dash);
  // A single number is a range from itself to itself.
  const std::string_view last = dash == std::string_view::npos ? first : range.substr(dash + 1);
  const std::uint64_t from = number(first);
  const std::uint64_t to = number(last);
  if (to < from) throw std::invalid_argument("the range '" + std::string(range) + "' runs down");
  // Checked before the loop, so that a huge range is refused without being built. The subtraction
  // cannot wrap, as to is at least from here.
  if (to - from >= kMaxExpectedHosts) throw std::invalid_argument("too many hosts");
  for (std::uint64_t n = from; n <= to; ++n) {
    std::string digits = std::to_string(n);
    // Pads to the width of the first bound: "08-11" gives 08, 09, 10 and 11, while "8-11" gives 8,
    // 9, 10 and 11.
    if (digits.size() < first.size()) digits.insert(0, first.size() - digits.size(), '0');
    expand_name(rest, prefix + digits, names);
    // Several groups multiply, so ranges that each pass the check above can still give too many
    // names together.
    if (names.size() > kMaxExpectedHosts) throw std::invalid_argument("too many hosts");
  }
}

}  // namespace

std::vector<std::string> expand_host_list(std::string_view list) {
  std::vector<std::string> names;
  // Commas inside brackets separate ranges, not names.
  std::size_t start = 0;
  int depth = 0;
  // Runs one step past the end, so that the end closes the last name as a comma would. An empty
  // list therefore throws for an empty name.
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] == '[') ++depth;
    if (i < list.size() && list[i] == ']') --depth;
    // In "node[01-03,07],login1" the comma at index 10 is inside brackets and passed over; the one
    // at index 14 ends the first name, and the next starts at 15.
    if (i < list.size() && (list[i] != ',' || depth > 0)) continue;
    const std::string_view name = list.substr(start, i - start);
    if (name.empty()) throw std::invalid_argument("an empty host name");
    expand_name(name, {}, names);
    start = i + 1;
  }
  return names;
}

void add_missing_hosts(std::vector<HostRecord>& records, const std::vector<std::string>& expected) {
  std::set<std::string> present;
  for (const HostRecord& record : records) present.insert(record.host_name);
  std::set<std::string> added;
  for (const std::string& host : expected) {
    // Names must match as whole strings. The second set keeps a host that is listed twice from
    // getting two records.
    if (present.count(host) > 0 || !added.insert(host).second) continue;
    // The report stays null, which record_from_json demands of any record whose status is not 0.
    HostRecord record;
    record.rank = kNoRank;
    record.host_name = host;
    record.status = kExitNotExpected;
    record.error = "velnor-fleet: not in the job";
    records.push_back(std::move(record));
  }
}

}  // namespace velnor::fleet
