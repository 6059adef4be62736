#pragma once

#include <ostream>

#include "options.h"

namespace velnor::cli {

// Runs the command line: reports go to out, diagnostics to err. Returns the exit status.
int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace velnor::cli
