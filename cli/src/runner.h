// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ostream>

#include "options.h"

namespace velnor::cli {

// Runs the command line: reports go to out, diagnostics to err, and a progress line too when err
// is a terminal. Returns the exit status.
int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            bool err_is_terminal = false);

}  // namespace velnor::cli
