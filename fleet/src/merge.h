// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <ostream>

#include "fleet_options.h"

namespace velnor::fleet {

// Reads the reports named by --merge, a host each (or the hosts of a velnor-fleet report), and
// writes the fleet table or JSON, and, given a stream for them, every host's metrics. A file
// that cannot be read as either, or reports that make no metrics when they are asked for, get
// one line on err, nothing on out, and status 2.
int merge_reports(const FleetOptions& options, std::ostream& out, std::ostream* metrics,
                  std::ostream& err);

}  // namespace velnor::fleet
