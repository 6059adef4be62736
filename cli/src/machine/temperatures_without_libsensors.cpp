// SPDX-License-Identifier: Apache-2.0
#include "machine/sensors.h"

namespace velnor::cli {

// Built where no libsensors for the target is at hand (the aarch64 cross build).
std::optional<std::vector<Temperature>> read_temperatures(
    const std::optional<std::filesystem::path>&) {
  return std::nullopt;
}

}  // namespace velnor::cli
