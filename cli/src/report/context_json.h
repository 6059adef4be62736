// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "report/pretty_json.h"
#include "report/run_context.h"

namespace velnor::cli {

// Writes the "context" object of every JSON report: what ran and where; a sweep's adds the order
// of its runs.
void write_context(PrettyJson& json, const RunContext& context);

}  // namespace velnor::cli
