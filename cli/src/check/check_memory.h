// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>

#include "options/options.h"
#include "runs/memory_need.h"

namespace velnor::cli {

// The need of a check or a stress on that many CPUs: the expected answers, held by the parent
// and shared with every worker; before the workers start, the reference runs that make them
// (two at once for an order the table lacks); then a worker on each CPU, all at once, each with
// one solve of the largest order at a time; for a check on several CPUs, then the blocked solver
// on all of them in one more.
MemoryNeed check_memory_need(const Options& options, std::int32_t cpus);

}  // namespace velnor::cli
