// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <vector>

#include "options/options.h"

namespace velnor::cli {

// The orders a check or a stress compares, and those --skip-singular left out of them.
struct CheckOrders {
  std::vector<std::int32_t> orders;
  std::vector<std::int32_t> skipped;
};

// Returns the orders of --order or --orders (which the options already cut), else the committed
// table's up to the order at which a check stops taking seconds, without the singular ones when
// --skip-singular says so.
CheckOrders check_orders(const Options& options);

}  // namespace velnor::cli
