// SPDX-License-Identifier: Apache-2.0
#include "machine/topology.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "machine/sysfs_text.h"
#include "machine/topology_hwloc.h"

namespace velnor::cli {
namespace {

// Describes the processors, cores and caches of the machine, from hwloc where it gives a result
// and otherwise from sysfs, and answers lookups on that description. The sysfs reader visits the
// online processors in increasing order, groups them into cores by their sibling lists and gathers
// their caches. The lookups use binary search, so the processors, and those within each cache,
// must stay in increasing order. Returned pointers and spans lead into the Topology passed in and
// must not outlive it.
std::filesystem::path cpu_dir(const std::filesystem::path& root, std::int32_t cpu) {
  return root / ("cpu" + std::to_string(cpu));
}

std::vector<std::int32_t> online_cpus(const std::filesystem::path& root) {
  if (const auto line = first_line(root / "online")) {
    // A malformed list is treated like a missing one and falls through to the probing below.
    if (auto cpus = parse_cpu_list(*line)) return std::move(*cpus);
  }
  // Without the list, the processors numbered from 0 without gaps.
  std::vector<std::int32_t> cpus;
  // Passing an error code keeps is_directory from throwing; a failed check simply ends the
  // probing.
  std::error_code error;
  for (std::int32_t cpu = 0;
       cpu <= kHighestCpuNumber && std::filesystem::is_directory(cpu_dir(root, cpu), error);
       ++cpu) {
    cpus.push_back(cpu);
  }
  return cpus;
}

std::optional<std::int32_t> topology_number(const std::filesystem::path& dir, const char* name) {
  const auto line = first_line(dir / "topology" / name);
  return line ? small_integer(*line) : std::nullopt;
}

// The caches a processor's cache directory lists; the kernel numbers them index0, index1, ...
// without gaps.
void add_caches(const std::filesystem::path& dir, std::int32_t cpu, std::vector<Cache>& caches) {
  for (int i = 0;; ++i) {
    const std::filesystem::path index_dir = dir / "cache" / ("index" + std::to_string(i));
    const auto level = first_line(index_dir / "level");
    // A missing level file marks the end of the caches, while an index with other details missing
    // or malformed is skipped and the walk goes on.
    if (!level) break;
    const auto type = first_line(index_dir / "type");
    const auto size = first_line(index_dir / "size");
    const auto level_number = small_integer(*level);
    const auto bytes = size ? parse_cache_size(*size) : std::nullopt;
    if (!type || !level_number || !bytes) continue;
    const auto sharing = first_line(index_dir / "shared_cpu_list");
    auto shared = sharing ? parse_cpu_list(*sharing) : std::nullopt;
    // Starts out as serving this processor alone, with 0 sharers standing for unknown. It stays so
    // when the shared list is missing or leaves this processor out, and is then added without a
    // search for duplicates.
    Cache cache{*type, *level_number, *bytes, {cpu}, 0};
    // Every processor lists the caches it shares: each is kept once, where the list is known.
    if (shared && std::binary_search(shared->begin(), shared->end(), cpu)) {
      // The size is taken before the list is moved away.
      cache.num_sharing = static_cast<std::int32_t>(shared->size());
      cache.cpus = std::move(*shared);
      // With a level 1 data cache shared by 0 and 4, processor 0 adds it, and processor 4 finds
      // the same level, type and list and skips it.
      const bool listed = std::any_of(caches.begin(), caches.end(), [&cache](const Cache& other) {
        return other.level == cache.level && other.type == cache.type && other.cpus == cache.cpus;
      });
      if (listed) continue;
    }
    caches.push_back(std::move(cache));
  }
}

void sort_caches(std::vector<Cache>& caches) {
  std::sort(caches.begin(), caches.end(), [](const Cache& a, const Cache& b) {
    return std::tie(a.level, a.type, a.cpus) < std::tie(b.level, b.type, b.cpus);
  });
}

}  // namespace

Topology read_sysfs_topology(const std::filesystem::path& cpu_root) {
  Topology topology;
  topology.source = "sysfs";
  // A core is the set of hardware threads that name each other as siblings.
  std::map<std::vector<std::int32_t>, std::int32_t> core_of_siblings;
  for (const std::int32_t cpu : online_cpus(cpu_root)) {
    const std::filesystem::path dir = cpu_dir(cpu_root, cpu);
    // A package or core number that cannot be read becomes -1.
    LogicalCpu logical{cpu, topology_number(dir, "physical_package_id").value_or(-1),
                       topology_number(dir, "core_id").value_or(-1), 0};
    const auto siblings_line = first_line(dir / "topology" / "thread_siblings_list");
    auto siblings = siblings_line ? parse_cpu_list(*siblings_line) : std::nullopt;
    // A sibling list that leaves out its own processor cannot be relied on, so the processor
    // becomes a core by itself.
    if (!siblings || !std::binary_search(siblings->begin(), siblings->end(), cpu)) {
      siblings = std::vector<std::int32_t>{cpu};
    }
    // The index offered is the one a new core would get, and emplace ignores it when the siblings
    // are already known. If 0 and 4 are siblings, 0 creates core 0 and 4 joins it. The kernel's
    // core_id would not do as the key, since it can repeat across packages.
    const auto [entry, added] =
        core_of_siblings.emplace(*siblings, static_cast<std::int32_t>(topology.cores.size()));
    // A new core has to be added before its threads are reached through the index below.
    if (added) topology.cores.push_back({logical.package, logical.core, {}});
    logical.core_index = entry->second;
    topology.cores[static_cast<std::size_t>(entry->second)].threads.push_back(cpu);
    topology.cpus.push_back(logical);
    add_caches(dir, cpu, topology.caches);
  }
  sort_caches(topology.caches);
  return topology;
}

Topology read_topology() {
  if (auto topology = detail::read_hwloc_topology()) {
    // Sorted here as well, so that both sources list caches in the same order.
    sort_caches(topology->caches);
    return std::move(*topology);
  }
  return read_sysfs_topology("/sys/devices/system/cpu");
}

// Needs topology.cpus in increasing order of number. A processor that is not listed gives null,
// not its nearest neighbour.
const LogicalCpu* find_cpu(const Topology& topology, std::int32_t cpu) {
  const auto found = std::lower_bound(
      topology.cpus.begin(), topology.cpus.end(), cpu,
      [](const LogicalCpu& logical, std::int32_t number) { return logical.cpu < number; });
  return found != topology.cpus.end() && found->cpu == cpu ? &*found : nullptr;
}

// The span includes the processor asked about, and is empty for one the topology does not list.
std::span<const std::int32_t> core_threads(const Topology& topology, std::int32_t cpu) {
  const LogicalCpu* logical = find_cpu(topology, cpu);
  if (logical == nullptr) return {};
  return topology.cores[static_cast<std::size_t>(logical->core_index)].threads;
}

// Keeps the topology's cache order, so the result runs by level, then type.
std::vector<const Cache*> caches_of(const Topology& topology, std::int32_t cpu) {
  std::vector<const Cache*> caches;
  for (const Cache& cache : topology.caches) {
    if (std::binary_search(cache.cpus.begin(), cache.cpus.end(), cpu)) caches.push_back(&cache);
  }
  return caches;
}

}  // namespace velnor::cli
