// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <span>

namespace velnor::cli {

struct Spread {
  double min = 0.0;
  double q1 = 0.0;      // the first quartile, interpolated between the closest ranks
  double median = 0.0;  // the mean of the two middle values for an even count
  double q3 = 0.0;      // the third quartile, as the first
  double max = 0.0;
  double mad = 0.0;  // the median absolute deviation from the median, unscaled
};

// Returns the spread of at least one value; a NaN counts as larger than any number.
Spread spread_of(std::span<const double> values);

// Returns the median of the values, as spread_of gives it; none for no value.
std::optional<double> median_of(std::span<const double> values);

}  // namespace velnor::cli
