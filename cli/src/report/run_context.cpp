// SPDX-License-Identifier: Apache-2.0
#include "report/run_context.h"

#include <utility>

#include "velnor/kernel_set.h"
#include "velnor/runner/build_info.h"
#include "velnor/runner/machine.h"

namespace velnor::cli {

// Builds the description of a call from what the caller passes and what the build constants, the
// processor, the active kernel set and the system report at that moment.
RunContext current_context(std::string kernels, std::optional<std::string> kernels_requested,
                           std::int32_t warmup, std::optional<RunOrder> order) {
  // The initializers must keep the order in which RunContext declares its fields. The default
  // kernel set is asked for separately from the kernels that ran, so a report can show both.
  return {.version = kVersion,
          .processor = processor_model(),
          .compiler = kCompilerId,
          .compiler_version = kCompilerVersion,
          .engine_flags = kEngineFlags,
          .build_type = kBuildType,
          .kernels = std::move(kernels),
          .kernels_requested = std::move(kernels_requested),
          .default_kernels = std::string(active_kernel_set().name),
          .system = current_system_context(),
          .warmup = warmup,
          .order = order};
}

}  // namespace velnor::cli
