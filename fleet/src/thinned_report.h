// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "host_record.h"

namespace velnor::fleet {

// The most runs of a point that a host's report keeps. A host's runs of a point give the same
// bits on a steady machine, so the fleet judges them by their distinct figures, and a report of a
// million runs a host is not held whole on any rank.
inline constexpr std::size_t kRunsKept = 8;

// Returns a velnor-bench report parsed from text or a file, each point's runs thinned as it is
// read to those whose bitwise figures or known answer differ from every run kept before them,
// at most kRunsKept, and the count of the others added to the point's "runs_left_out". Throws
// Json::parse_error as Json::parse does.
Json parse_thinned_report(const std::string& text);
Json parse_thinned_report(std::FILE* file);

}  // namespace velnor::fleet
