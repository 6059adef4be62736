// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ostream>
#include <span>

#include "options/options.h"
#include "runs/limit_source.h"

namespace velnor::cli {

// Runs the command line: reports go to out, diagnostics to err, and a progress line too when err
// is a terminal. Returns the exit status. Extra kernel sets, which only test programs give, can
// be chosen by --kernels as the compiled ones can; --limit measures with limits, when given, in
// place of the register kernels, as the tests of the reports do.
int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            bool err_is_terminal = false, std::span<const KernelSet* const> extra_sets = {},
            LimitSource* limits = nullptr);

}  // namespace velnor::cli
