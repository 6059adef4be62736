// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ostream>
#include <span>

#include "options/options.h"
#include "report/metrics_file.h"
#include "velnor/kernel_set.h"

namespace velnor::cli {

// How a check or a stress ended.
struct CheckEnd {
  // 0 when every result matched, 1 when any differed or a worker failed, 2 for a request this
  // machine cannot serve, 130 when interrupted.
  int status = kExitSuccess;
  bool reported = true;  // false: it ended before its report, which it did not write
};

// Runs --check or --stress: every result of every worker compared bit for bit with its known
// answer, the report on out, diagnostics and the progress line on err. The extra sets are
// compared too, unless --kernels chose others. An interrupted run reports what it found so far.
// With metrics, the metrics file is written at the first fault found and at the end, unless the
// run was interrupted before it found any.
CheckEnd run_check(const Options& options, std::span<const KernelSet* const> extra_sets,
                   std::ostream& out, MetricsFile* metrics, std::ostream& err,
                   bool err_is_terminal);

}  // namespace velnor::cli
