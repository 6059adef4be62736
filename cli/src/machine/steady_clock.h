// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>

namespace velnor::cli {

// Returns steady-clock seconds, the clock every process of the machine shares.
inline double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace velnor::cli
