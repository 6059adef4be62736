// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "host_record.h"

namespace velnor::fleet {

// The benchmark one rank runs: velnor-bench's command line (its name first), its report to out
// and its diagnostics to err; returns its exit status.
using Work = std::function<int(const std::vector<std::string>& command_line, std::ostream& out,
                               std::ostream& err)>;

// velnor-bench itself, run in this process.
int run_bench_in_process(const std::vector<std::string>& command_line, std::ostream& out,
                         std::ostream& err);

// Runs the work on this rank's processors and returns what it gave, with where it ran. A work
// that fails, or writes no report that can be read, gives a failed record with its message.
HostRecord run_local_work(std::int32_t rank, const std::vector<std::string>& command_line,
                          const Work& work);

// The record of a rank whose command line velnor-bench refuses here but not on every rank.
HostRecord refused_record(std::int32_t rank, const std::string& message);

// Returns the name of the machine this process runs on, "unknown" when it has none.
std::string this_host_name();

// Returns the processors this process may run on, as /proc writes a list: "0-3,8".
std::string allowed_cpu_list();

}  // namespace velnor::fleet
