// SPDX-License-Identifier: Apache-2.0
#include "machine/topology_hwloc.h"

#include <hwloc.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>

namespace velnor::cli::detail {
namespace {

// Copies hwloc's view of the machine into a Topology that keeps no pointer into hwloc, so the
// handle can be destroyed on return. The processors are walked first, and each finds or creates
// its core on the way; only then are processors and threads sorted. The caches follow in a
// separate pass. A failed init, setup or load, or a machine with no numbered processor, gives
// nullopt rather than a partial answer.
struct DestroyTopology {
  void operator()(hwloc_topology* topology) const { hwloc_topology_destroy(topology); }
};
using TopologyHandle = std::unique_ptr<hwloc_topology, DestroyTopology>;

// hwloc's unknown index becomes -1.
std::int32_t number_of(hwloc_obj_t object) {
  // Null comes in when a processor has no such ancestor. The upper bound keeps the cast below
  // within the signed range.
  if (object == nullptr || object->os_index == HWLOC_UNKNOWN_INDEX ||
      object->os_index > static_cast<unsigned>(INT32_MAX)) {
    return -1;
  }
  return static_cast<std::int32_t>(object->os_index);
}

std::vector<std::int32_t> members(hwloc_const_bitmap_t set) {
  std::vector<std::int32_t> cpus;
  // Both calls return -1 when no bit is left, so an empty set gives an empty list. The numbers
  // come out in increasing order.
  for (int id = hwloc_bitmap_first(set); id >= 0; id = hwloc_bitmap_next(set, id)) {
    cpus.push_back(id);
  }
  return cpus;
}

const char* cache_type(hwloc_obj_cache_type_t type) {
  switch (type) {
    case HWLOC_OBJ_CACHE_DATA:
      return "Data";
    case HWLOC_OBJ_CACHE_INSTRUCTION:
      return "Instruction";
    case HWLOC_OBJ_CACHE_UNIFIED:
      return "Unified";
  }
  return "Unified";
}

}  // namespace

std::optional<Topology> read_hwloc_topology() {
  hwloc_topology_t raw = nullptr;
  if (hwloc_topology_init(&raw) != 0) return std::nullopt;
  const TopologyHandle handle(raw);
  // The whole machine, not only the processors this process may use: the caller narrows.
  // Instruction caches too, which hwloc leaves out by default.
  if (hwloc_topology_set_flags(raw, HWLOC_TOPOLOGY_FLAG_INCLUDE_DISALLOWED) != 0 ||
      hwloc_topology_set_icache_types_filter(raw, HWLOC_TYPE_FILTER_KEEP_ALL) != 0 ||
      hwloc_topology_load(raw) != 0) {
    return std::nullopt;
  }
  Topology topology;
  topology.source = "hwloc";
  // Keyed by object, not by number: core 0 of package 0 and core 0 of package 1 are two cores.
  std::map<hwloc_obj_t, std::int32_t> core_index;
  const int pu_count = hwloc_get_nbobjs_by_type(raw, HWLOC_OBJ_PU);
  for (int i = 0; i < pu_count; ++i) {
    const hwloc_obj_t pu = hwloc_get_obj_by_type(raw, HWLOC_OBJ_PU, static_cast<unsigned>(i));
    // Skipped before its core is looked up, so that no core is created without a thread.
    if (pu == nullptr || number_of(pu) < 0) continue;
    const hwloc_obj_t package = hwloc_get_ancestor_obj_by_type(raw, HWLOC_OBJ_PACKAGE, pu);
    // A processor hwloc places in no core is a core of its own.
    const hwloc_obj_t core = hwloc_get_ancestor_obj_by_type(raw, HWLOC_OBJ_CORE, pu);
    LogicalCpu logical{number_of(pu), number_of(package), number_of(core), 0};
    // The size is the position the new core is about to take. The first processor gets 0 and adds
    // a core; its sibling finds that 0 and adds nothing; the next core's first processor gets 1.
    const auto [entry, added] = core_index.emplace(
        core != nullptr ? core : pu, static_cast<std::int32_t>(topology.cores.size()));
    if (added) topology.cores.push_back({logical.package, logical.core, {}});
    logical.core_index = entry->second;
    topology.cores[static_cast<std::size_t>(entry->second)].threads.push_back(logical.cpu);
    topology.cpus.push_back(logical);
    // The first package that has a model names it for the whole machine.
    if (!topology.processor_model && package != nullptr) {
      if (const char* model = hwloc_obj_get_info_by_name(package, "CPUModel")) {
        topology.processor_model = model;
      }
    }
  }
  if (topology.cpus.empty()) return std::nullopt;
  // hwloc's own order need not follow the system's numbers. The cores stay where they are, since
  // core_index holds their positions.
  std::sort(topology.cpus.begin(), topology.cpus.end(),
            [](const LogicalCpu& a, const LogicalCpu& b) { return a.cpu < b.cpu; });
  for (Core& c : topology.cores) std::sort(c.threads.begin(), c.threads.end());

  for (int type = HWLOC_OBJ_TYPE_MIN; type < HWLOC_OBJ_TYPE_MAX; ++type) {
    const auto object_type = static_cast<hwloc_obj_type_t>(type);
    if (!hwloc_obj_type_is_cache(object_type)) continue;
    const int count = hwloc_get_nbobjs_by_type(raw, object_type);
    for (int i = 0; i < count; ++i) {
      const hwloc_obj_t cache = hwloc_get_obj_by_type(raw, object_type, static_cast<unsigned>(i));
      if (cache == nullptr || cache->attr == nullptr || cache->cpuset == nullptr) continue;
      std::vector<std::int32_t> cpus = members(cache->cpuset);
      // Counted before the list is moved into the cache below.
      const auto sharing = static_cast<std::int32_t>(cpus.size());
      topology.caches.push_back({cache_type(cache->attr->cache.type),
                                 static_cast<std::int32_t>(cache->attr->cache.depth),
                                 cache->attr->cache.size, std::move(cpus), sharing});
    }
  }
  return topology;
}

}  // namespace velnor::cli::detail
