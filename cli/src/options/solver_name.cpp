// SPDX-License-Identifier: Apache-2.0
#include "options/solver_name.h"

namespace velnor::cli {

// Gives the option parser and the JSON report one shared spelling.
const char* solver_name(Solver solver) { return solver == Solver::blocked ? "blocked" : "classic"; }

}  // namespace velnor::cli
