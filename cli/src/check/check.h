// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ostream>
#include <span>

#include "options/options.h"
#include "velnor/kernel_set.h"

namespace velnor::cli {

// Runs --check or --stress: every result of every worker compared bit for bit with its known
// answer, the report on out, diagnostics and the progress line on err. The extra sets are
// compared too, unless --kernels chose others. Returns the exit status: 0 when every result
// matched, 1 when any differed or a worker failed, 2 for a request this machine cannot serve,
// 130 when interrupted, after the report so far.
int run_check(const Options& options, std::span<const KernelSet* const> extra_sets,
              std::ostream& out, std::ostream& err, bool err_is_terminal);

}  // namespace velnor::cli
