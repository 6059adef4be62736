// SPDX-License-Identifier: Apache-2.0
#pragma once

// The runner as another program uses it: velnor-bench's command line run in process.

#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "velnor/kernel_set.h"
#include "velnor/runner/exit_status.h"

namespace velnor::cli {

class LimitSource;

// Runs the command line: reports go to out, diagnostics to err, and a progress line too when err
// is a terminal. Returns the exit status. Extra kernel sets, which only test programs give, can
// be chosen by --kernels as the compiled ones can; --limit measures with limits, when given, in
// place of the register kernels, as the tests of the reports do.
int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            bool err_is_terminal = false, std::span<const KernelSet* const> extra_sets = {},
            LimitSource* limits = nullptr);

// Returns the line velnor-bench would write on stderr instead of running this command line
// (argv[0] is the program name): a usage error, or nothing when the line runs.
std::optional<std::string> command_line_refusal(int argc, const char* const* argv);

}  // namespace velnor::cli
