// SPDX-License-Identifier: Apache-2.0
#pragma once

// The runner's report formats. A new one is a reporter in a file of its own, its maker here, and
// the line in make_reporter that chooses it.

#include <memory>
#include <ostream>

#include "options/options.h"
#include "report/reporter.h"

namespace velnor::cli {

// Writes each run's four display lines as it ends; more than one run adds a min / median / max
// summary. For a plan of one point.
std::unique_ptr<RunnerReporter> make_text_reporter(std::ostream& out);

// Writes one JSON object holding the point's solver, every run, the summary and the context, each
// run as it ends, so that the runs leave only their summary's figures behind. Every double reads
// back to the same bits; NaN and infinities are written as null. For a plan of one point.
std::unique_ptr<RunnerReporter> make_json_reporter(std::ostream& out);

// Writes one JSON object, {"reports": [...], "context": {...}}, each report the object that the
// JSON reporter writes for its point, without the context, in the order of the plan.
std::unique_ptr<RunnerReporter> make_sweep_json_reporter(std::ostream& out);

// Writes a sweep as a table, a row per point in the order of the plan: its threads and runs,
// Mflop/s min / q1 / median / q3 / max, the median absolute deviation as a percentage of the
// median, the median in Gflop/s where rates reach 100,000 Mflop/s, the median time and the
// largest Norm Res of its runs.
std::unique_ptr<RunnerReporter> make_sweep_table_reporter(std::ostream& out);

// Writes a check's or a stress's table, a row per CPU and one for every CPU together, then each
// mismatch, the slow CPUs, the error counters and the verdict line.
std::unique_ptr<RunnerReporter> make_check_text_reporter(std::ostream& out);

// Writes a check's or a stress's JSON object: the verdict, a record per CPU, the orders and the
// context, for a program that merges them across machines.
std::unique_ptr<RunnerReporter> make_check_json_reporter(std::ostream& out);

// Writes a check's or a stress's metrics in the Prometheus text exposition format, for
// node_exporter's textfile collector (velnor/runner/check_metrics.h): --metrics FILE.
std::unique_ptr<RunnerReporter> make_check_metrics_reporter(std::ostream& out);

// Sends each mismatch and failed worker of a check or a stress to the journal as a structured
// entry at error (VELNOR_CPU=, VELNOR_KERNELS=, VELNOR_DIFFERING_BITS= ...), for a runner whose
// stream is the journal's; an entry the journal does not take is a line at error on the stream.
std::unique_ptr<RunnerReporter> make_journal_entries_reporter(std::ostream& stream);

// Returns the report the options ask for, written to out.
std::unique_ptr<RunnerReporter> make_reporter(const Options& options, std::ostream& out);

}  // namespace velnor::cli
