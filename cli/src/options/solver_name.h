// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "velnor/run.h"

namespace velnor::cli {

// The name of a solver on the command line and in the reports.
const char* solver_name(Solver solver);

}  // namespace velnor::cli
