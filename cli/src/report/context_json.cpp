// SPDX-License-Identifier: Apache-2.0
#include "report/context_json.h"

namespace velnor::cli {

// Adds a "context" object to a document whose outer object the caller has already opened: the
// build and its kernels first, then the machine, then how the runs were set up. It closes only
// what it opens, so the caller can go on adding keys.
void write_context(PrettyJson& json, const RunContext& context) {
  json.open_object("context");
  json.value("version", context.version);
  json.value("processor", context.processor);
  json.value("compiler", context.compiler);
  json.value("compiler_version", context.compiler_version);
  json.value("engine_flags", context.engine_flags);
  json.value("build_type", context.build_type);
  json.value("kernels", context.kernels);
  json.optional_value("kernels_requested", context.kernels_requested);
  json.value("default_kernels", context.default_kernels);
  const SystemContext& system = context.system;
  json.value("date", system.date);
  json.value("host_name", system.host_name);
  json.value("num_cpus", system.num_cpus);
  json.value("num_cpus_allowed", system.num_cpus_allowed);
  json.open_array("caches");
  // One object per cache in the order the system context holds them; with none, the array is still
  // written, empty.
  for (const CacheInfo& cache : system.caches) {
    json.open_object();
    json.value("type", cache.type);
    json.value("level", cache.level);
    json.value("size", cache.size);
    json.value("num_sharing", cache.num_sharing);
    json.close_object();
  }
  json.close_array();
  json.optional_value("frequency_governor", system.frequency_governor);
  json.value("kernel_release", system.kernel_release);
  json.value("warmup", context.warmup);
  // Without an order both keys are left out. With one, "seed" is present but null unless the runs
  // were interleaved, so a seed that played no part is not reported.
  if (context.order) {
    json.value("interleaved", context.order->interleaved);
    json.optional_value(
        "seed", context.order->interleaved ? std::optional(context.order->seed) : std::nullopt);
  }
  json.close_object();
}

}  // namespace velnor::cli
