// SPDX-License-Identifier: Apache-2.0
#include "machine/topology.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <vector>

#include "fake_sysfs.h"

namespace velnor::cli {
namespace {

using Cpus = std::vector<std::int32_t>;

Cpus as_vector(std::span<const std::int32_t> cpus) { return {cpus.begin(), cpus.end()}; }

class FakeTopology : public FakeSysfs {
 protected:
  void add_cpu(int cpu, const char* package, const char* core, const char* siblings) {
    const auto dir = root_ / ("cpu" + std::to_string(cpu)) / "topology";
    write(dir / "physical_package_id", package);
    write(dir / "core_id", core);
    write(dir / "thread_siblings_list", siblings);
  }
};

// Two packages of two cores with two threads each, numbered as Linux numbers them on x86: the
// second threads after all the first ones; CPU 5 is offline.
TEST_F(FakeTopology, GroupsThreadsIntoCoresAndPackages) {
  write(root_ / "online", "0-4,6-7");
  // The kernel lists online siblings only.
  const char* siblings[] = {"0,4", "1", "2,6", "3,7", "0,4", "", "2,6", "3,7"};
  for (int cpu = 0; cpu < 8; ++cpu) {
    if (cpu == 5) continue;
    add_cpu(cpu, cpu % 4 < 2 ? "0" : "1", cpu % 2 == 0 ? "0" : "4", siblings[cpu]);
    add_cache(cpu, "index0", "1", "Data", "32K", siblings[cpu]);
    add_cache(cpu, "index1", "3", "Unified", "16M", cpu % 4 < 2 ? "0-1,4-5" : "2-3,6-7");
  }
  const Topology topology = read_sysfs_topology(root_);
  EXPECT_EQ(topology.source, "sysfs");
  ASSERT_EQ(topology.cpus.size(), 7u);
  const struct {
    std::int32_t cpu, package, core;
    Cpus threads;
  } want[] = {{0, 0, 0, {0, 4}}, {1, 0, 4, {1}},    {2, 1, 0, {2, 6}}, {3, 1, 4, {3, 7}},
              {4, 0, 0, {0, 4}}, {6, 1, 0, {2, 6}}, {7, 1, 4, {3, 7}}};
  for (const auto& w : want) {
    const LogicalCpu* cpu = find_cpu(topology, w.cpu);
    ASSERT_NE(cpu, nullptr) << w.cpu;
    EXPECT_EQ(cpu->package, w.package) << w.cpu;
    EXPECT_EQ(cpu->core, w.core) << w.cpu;
    EXPECT_EQ(as_vector(core_threads(topology, w.cpu)), w.threads) << w.cpu;
  }
  EXPECT_EQ(find_cpu(topology, 5), nullptr);
  EXPECT_TRUE(core_threads(topology, 5).empty());
  EXPECT_EQ(topology.cores.size(), 4u);

  // Each shared cache once: four L1 data caches, two L3.
  ASSERT_EQ(topology.caches.size(), 6u);
  const auto of_six = caches_of(topology, 6);
  ASSERT_EQ(of_six.size(), 2u);
  EXPECT_EQ(of_six[0]->cpus, (Cpus{2, 6}));
  EXPECT_EQ(of_six[1]->level, 3);
  EXPECT_EQ(of_six[1]->cpus, (Cpus{2, 3, 6, 7}));
  EXPECT_EQ(of_six[1]->num_sharing, 4);
}

// As inside some containers and emulators: processors without topology or cache directories,
// and without the online list.
TEST_F(FakeTopology, ProcessorsWithoutTopologyAreCoresOfTheirOwn) {
  for (int cpu = 0; cpu < 3; ++cpu) {
    std::filesystem::create_directories(root_ / ("cpu" + std::to_string(cpu)));
  }
  add_cpu(1, "0", "0", "0-2147483647");  // a hostile sibling list counts for nothing
  const Topology topology = read_sysfs_topology(root_);
  ASSERT_EQ(topology.cpus.size(), 3u);
  ASSERT_EQ(topology.cores.size(), 3u);
  for (std::int32_t cpu = 0; cpu < 3; ++cpu) {
    EXPECT_EQ(as_vector(core_threads(topology, cpu)), Cpus{cpu});
  }
  EXPECT_EQ(find_cpu(topology, 0)->package, -1);
  EXPECT_EQ(find_cpu(topology, 1)->package, 0);
  EXPECT_TRUE(topology.caches.empty());
}

// hwloc and the kernel's own files describe the same machine.
TEST(Topology, AgreesWithSysfsOnThisMachine) {
  const Topology topology = read_topology();
  const Topology sysfs = read_sysfs_topology("/sys/devices/system/cpu");
  ASSERT_FALSE(topology.cpus.empty());
  ASSERT_EQ(topology.cpus.size(), sysfs.cpus.size()) << topology.source;
  for (const LogicalCpu& cpu : sysfs.cpus) {
    ASSERT_NE(find_cpu(topology, cpu.cpu), nullptr) << cpu.cpu;
    EXPECT_EQ(as_vector(core_threads(topology, cpu.cpu)), as_vector(core_threads(sysfs, cpu.cpu)))
        << cpu.cpu;
    const auto caches = caches_of(topology, cpu.cpu);
    const auto sysfs_caches = caches_of(sysfs, cpu.cpu);
    ASSERT_EQ(caches.size(), sysfs_caches.size()) << cpu.cpu;
    for (std::size_t i = 0; i < caches.size(); ++i) {
      EXPECT_EQ(caches[i]->level, sysfs_caches[i]->level) << cpu.cpu;
      EXPECT_EQ(caches[i]->type, sysfs_caches[i]->type) << cpu.cpu;
      EXPECT_EQ(caches[i]->size, sysfs_caches[i]->size) << cpu.cpu;
      EXPECT_EQ(caches[i]->cpus, sysfs_caches[i]->cpus) << cpu.cpu;
    }
  }
  // The processors this process may run on are among them.
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &mask)) {
      EXPECT_NE(find_cpu(topology, cpu), nullptr) << cpu;
    }
  }
}

}  // namespace
}  // namespace velnor::cli
