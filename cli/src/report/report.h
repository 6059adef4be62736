// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <ostream>

#include "report/reporter.h"

namespace velnor::cli {

// Writes each run's four display lines as it ends; more than one run adds a min / median / max
// summary. For a plan of one point.
std::unique_ptr<Reporter> make_text_reporter(std::ostream& out);

// Writes one JSON object holding the point's solver, every run, the summary and the context, each
// run as it ends, so that the runs leave only their summary's figures behind. Every double reads
// back to the same bits; NaN and infinities are written as null. For a plan of one point.
std::unique_ptr<Reporter> make_json_reporter(std::ostream& out);

// Writes one JSON object, {"reports": [...], "context": {...}}, each report the object that the
// JSON reporter writes for its point, without the context, in the order of the plan.
std::unique_ptr<Reporter> make_sweep_json_reporter(std::ostream& out);

}  // namespace velnor::cli
