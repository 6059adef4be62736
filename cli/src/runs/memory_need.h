// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "machine/memory_limit.h"
#include "options/options.h"

namespace velnor::cli {

// What a call takes of memory at its peak, counted before anything is allocated.
struct MemoryNeed {
  std::uint64_t per_process = 0;  // the most any one of its processes holds
  std::uint64_t together = 0;     // the most all of its processes hold at once
  std::string subject;            // what needs it: "--order 46340", "--check at order 6000"
  // Said after the figure when the call has more than one process, e.g. " in each worker, its
  // run and the expected answers" and " for a worker on each of its 9 CPUs and the expected
  // answers"; empty for a call of one.
  std::string per_process_detail;
  std::string together_detail;
};

// The need of the runs: the largest, with its workspaces, in this process alone.
MemoryNeed run_memory_need(const Options& options);

// Refuses a call whose need would not fit the memory it can have, before anything is allocated:
// one line on err naming both figures. The per-process need is held against the address-space
// limit, the whole need against what the machine and the control groups leave. Returns whether
// it fits; an unknown bound refuses nothing.
bool fits_in_memory(const MemoryNeed& need, const MemorySources& sources, std::ostream& err);

}  // namespace velnor::cli
