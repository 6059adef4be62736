// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace velnor {

// Rounds a figure half up to a whole multiple of 1/scale: (v * scale + 0.5) truncated toward zero
// to a 32-bit integer, then divided by scale. A value whose scaled form has no 32-bit integer
// (NaN, an infinity, or out of range) is returned as it is, so the user sees inf or nan rather
// than the arbitrary figure a raw conversion would give.
double round_figure(double v, double scale);

}  // namespace velnor
