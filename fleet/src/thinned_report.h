// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "host_record.h"

namespace velnor::fleet {

// The runs of a point that a host's report keeps whole, and the most it keeps past them. A host's
// runs of a point give the same bits on a steady machine, so past the first ones the fleet needs
// only those whose figures are new, and a report of a million runs a host is held whole on no
// rank.
inline constexpr std::size_t kRunsKeptWhole = 100;
inline constexpr std::size_t kDistinctRunsKeptPast = 8;

// Returns a velnor-bench report parsed from text or a file, each point's runs thinned as it is
// read: the first kRunsKeptWhole, then those whose bitwise figures or known answer differ from
// every run kept before them, at most kDistinctRunsKeptPast, and the count of the others in the
// point's "runs_left_out", added where some were left out. Throws Json::parse_error as
// Json::parse does.
Json parse_thinned_report(const std::string& text);
Json parse_thinned_report(std::FILE* file);

}  // namespace velnor::fleet
