// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velnor::cli {

// Two sizes in gigabytes (10^9 bytes), each rounded half up to the same number of decimals: the
// fewest, from one, that tell them apart.
struct GigabyteFigures {
  std::string needed;
  std::string available;
};
GigabyteFigures gigabytes_apart(std::uint64_t needed_bytes, std::uint64_t available_bytes);

// Returns how many processors this process may run on (its affinity mask), at least 1.
std::int32_t usable_processor_count();

// Returns the processor's model name, or "unknown".
std::string processor_model();

// Returns the frequency-scaling governor of processor 0, if the system has one.
std::optional<std::string> frequency_governor();

}  // namespace velnor::cli
