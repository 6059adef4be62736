// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <span>

namespace velnor::cli {

struct Spread {
  double min = 0.0;
  double median = 0.0;  // the mean of the two middle values for an even count
  double max = 0.0;
};

// Returns the spread of at least one value; a NaN counts as larger than any number.
Spread spread_of(std::span<const double> values);

}  // namespace velnor::cli
