// SPDX-License-Identifier: Apache-2.0
#include "machine/system_context.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <array>

#include "velnor/runner/machine.h"

namespace velnor::cli {
namespace {

// Gathers facts about the machine and this process into one record, each from its own query made
// at the time of the call. A query that fails does not stop the others: the host name and kernel
// release become "unknown", and the online count becomes 0. The caches come from a topology read
// afresh for the purpose.
std::string host_name() {
  std::array<char, 256> name{};
  // The last byte is kept from gethostname, so even a name cut short ends in a null.
  if (gethostname(name.data(), name.size() - 1) != 0) return "unknown";
  return name.data();
}

// The caches of processor 0, or of the lowest-numbered one where 0 is offline.
std::vector<CacheInfo> caches_of_first_cpu() {
  const Topology topology = read_topology();
  if (topology.cpus.empty()) return {};
  return cache_infos(topology, topology.cpus.front().cpu);
}

std::string kernel_release() {
  utsname names{};
  if (uname(&names) != 0) return "unknown";
  return names.release;
}

}  // namespace

std::vector<CacheInfo> cache_infos(const Topology& topology, std::int32_t cpu) {
  std::vector<CacheInfo> infos;
  for (const Cache* cache : caches_of(topology, cpu)) {
    // Copies the fields, so the result does not depend on the topology staying alive.
    infos.push_back({cache->type, cache->level, cache->size, cache->num_sharing});
  }
  return infos;
}

std::string iso_local_time(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S%z", &local);
  // strftime writes the offset as +hhmm; ISO 8601's extended form, as JSON readers expect, is
  // +hh:mm.
  std::string result = text.data();
  // Inserts before the last two digits: "+0530" becomes "+05:30".
  if (result.size() >= 5) result.insert(result.size() - 2, 1, ':');
  return result;
}

SystemContext current_system_context() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return {
      .date = iso_local_time(std::time(nullptr)),
      .host_name = host_name(),
      .num_cpus = online > 0 ? static_cast<std::int32_t>(online) : 0,
      .num_cpus_allowed = usable_processor_count(),
      .caches = caches_of_first_cpu(),
      .frequency_governor = frequency_governor(),
      .kernel_release = kernel_release(),
  };
}

}  // namespace velnor::cli
