// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the runner's work takes of its machine's memory, for a program that starts several such
// works on one machine at once.

#include <cstdint>
#include <optional>
#include <string>

namespace velnor::cli {

// Returns the bytes the work of the command line holds at its peak, all of its processes
// together (a check's workers and their expected answers, the blocked solver's workspaces), on
// the processors this process may run on; nothing for a line the runner refuses. argv[0] is the
// program name.
std::optional<std::uint64_t> memory_needed(int argc, const char* const* argv);

// What the machine leaves to all of its processes together: the least of the memory it has
// available and what the memory limits of this process's control groups leave.
struct MemoryLeft {
  std::uint64_t bytes = 0;
  std::string what;  // follows "N GB", e.g. "of memory available (MemAvailable)"
};
std::optional<MemoryLeft> memory_left_to_all();

}  // namespace velnor::cli
