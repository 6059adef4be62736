// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host_record.h"

namespace velnor::fleet {

// Expands a list of host names as Slurm writes them, "node[01-03,07],login1", into one name
// each, keeping the digits' zero padding; throws std::invalid_argument naming what is wrong.
std::vector<std::string> expand_host_list(std::string_view list);

// Adds a failed record, without a rank, for every expected host that no record comes from, so
// that a host the job never reached is named in the table rather than missed.
void add_missing_hosts(std::vector<HostRecord>& records, const std::vector<std::string>& expected);

}  // namespace velnor::fleet
