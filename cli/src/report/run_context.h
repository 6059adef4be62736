// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "machine/system_context.h"
#include "runs/sweep_schedule.h"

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
  std::int32_t warmup = 0;        // untimed runs before the timed ones, at each point
  std::optional<RunOrder> order;  // a sweep's, so that the order of its runs can be repeated
};

}  // namespace velnor::cli
