// SPDX-License-Identifier: Apache-2.0
#include "check/check_orders.h"

#include "runs/known_answer.h"
#include "velnor/problem.h"

namespace velnor::cli {
namespace {

// The check's orders by default: the table's, up to the order at which a check stops taking
// seconds.
constexpr std::int32_t kLargestDefaultOrder = 1000;

}  // namespace

CheckOrders check_orders(const Options& options) {
  if (options.check.orders_given) return {options.orders, options.skipped_orders};
  CheckOrders orders;
  for (const KnownAnswer& answer : known_answers()) {
    if (answer.order > kLargestDefaultOrder) continue;
    const bool left_out = options.skip_singular && has_repeated_rows(answer.order);
    (left_out ? orders.skipped : orders.orders).push_back(answer.order);
  }
  return orders;
}

}  // namespace velnor::cli
