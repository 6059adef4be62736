// SPDX-License-Identifier: Apache-2.0
#include "velnor/rounding.h"

#include <cstdint>

namespace velnor {

double round_figure(double v, double scale) {
  const double scaled = v * scale + 0.5;
  // Truncation toward zero has a 32-bit result exactly when -2^31 - 1 < scaled < 2^31; the
  // negated test is also true for NaN.
  if (!(scaled > -2147483649.0 && scaled < 2147483648.0)) return v;
  return static_cast<double>(static_cast<std::int32_t>(scaled)) / scale;
}

}  // namespace velnor
