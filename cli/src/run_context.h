// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "system_context.h"

namespace velnor::cli {

// What ran, for readers comparing figures across machines and builds.
struct RunContext {
  std::string processor;
  std::string compiler;
  std::string compiler_version;
  std::string engine_flags;
  std::string build_type;
  std::string kernels;                           // the set that ran
  std::optional<std::string> kernels_requested;  // by --kernels or VELNOR_KERNELS, if either
  SystemContext system;
  std::int32_t warmup = 0;  // untimed runs before the timed ones, at each point
};

}  // namespace velnor::cli
