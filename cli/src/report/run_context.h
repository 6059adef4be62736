// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "machine/system_context.h"
#include "runs/point_key.h"
#include "runs/sweep_schedule.h"

namespace velnor::cli {

// What ran, for readers comparing figures across machines and builds.
struct RunContext {
  std::string version;  // of the build
  std::string processor;
  std::string compiler;
  std::string compiler_version;
  std::string engine_flags;
  std::string build_type;
  std::string kernels;                           // the set that ran, or the sets a check compared
  std::optional<std::string> kernels_requested;  // by --kernels or VELNOR_KERNELS, if either
  std::string default_kernels;                   // the set this build runs here unless told another
  SystemContext system;
  std::int32_t warmup = 0;        // untimed runs before the timed ones, at each point
  std::optional<RunOrder> order;  // a sweep's, so that the order of its runs can be repeated
};

// Returns the context of a call made now, on this machine with this build: the kernels as the
// report names them, the name they were asked for by, the warm-up runs and a sweep's order.
RunContext current_context(std::string kernels, std::optional<std::string> kernels_requested,
                           std::int32_t warmup, std::optional<RunOrder> order);

// What a reporter is told before the first part of the runner's report.
struct ReportContext {
  RunContext run;
  // The plan's points, in its order, which the runs' parts number; a check's workers name the
  // points of their own lists instead.
  std::span<const PointKey> points;
};

}  // namespace velnor::cli
