// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velnor::cli {

// Two sizes in gigabytes (10^9 bytes), each rounded half up to the same number of decimals: the
// fewest, from one, that tell them apart.
struct GigabyteFigures {
  std::string needed;
  std::string available;
};
GigabyteFigures gigabytes_apart(std::uint64_t needed_bytes, std::uint64_t available_bytes);

// Returns the processors this process may run on, in increasing order: its affinity mask, or
// every processor online when the mask cannot be read; at least one.
std::vector<std::int32_t> usable_processors();

// Returns how many processors this process may run on, as usable_processors counts them.
std::int32_t usable_processor_count();

// Returns the processor's model name, or "unknown".
std::string processor_model();

// Returns the frequency-scaling governor of processor 0, if the system has one.
std::optional<std::string> frequency_governor();

}  // namespace velnor::cli
