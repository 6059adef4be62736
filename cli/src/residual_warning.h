// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ostream>
#include <span>

#include "sweep.h"

namespace velnor::cli {

// Norm Res divides by the matrix's largest element, its largest signed value; at order 1 the one
// element is negative, that value is 0 and Norm Res 0 / 0, although the system is solved
// exactly. Says so once per order, beside the singular systems' warning.
void warn_about_undefined_residuals(std::span<const SweepPoint> points, std::ostream& err);

}  // namespace velnor::cli
