// SPDX-License-Identifier: Apache-2.0
#include "machine/cpu_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_sysfs.h"

namespace velnor::cli {
namespace {

class FakeIdentity : public FakeSysfs {
 protected:
  // A CPU of a two-thread core, in NUMA node `node` (none: no node link).
  void add_cpu(int cpu, const char* core, const char* siblings, std::optional<int> node) {
    const auto dir = root_ / ("cpu" + std::to_string(cpu));
    write(dir / "topology" / "physical_package_id", "0");
    write(dir / "topology" / "core_id", core);
    write(dir / "topology" / "thread_siblings_list", siblings);
    if (node) write(dir / ("node" + std::to_string(*node)) / "cpumap", "ff");
  }
  std::vector<CpuIdentity> read(std::vector<std::int32_t> cpus) {
    return read_cpu_identities(cpus, read_sysfs_topology(root_), {root_, root_ / "proc-cpuinfo"});
  }
};

// Four CPUs of two cores over two NUMA nodes, numbered as x86 Linux does (second threads last);
// CPU 3 runs other microcode and exposes a PPIN, CPU 2 a PPIN of 0 (none).
TEST_F(FakeIdentity, ReadsEachCpusNodeThreadProcessorMicrocodeAndPpin) {
  write(root_ / "online", "0-3");
  add_cpu(0, "0", "0,2", 0);
  add_cpu(1, "1", "1,3", 1);
  add_cpu(2, "0", "0,2", 0);
  add_cpu(3, "1", "1,3", 1);
  std::string cpuinfo;
  for (int cpu = 0; cpu < 4; ++cpu) {
    cpuinfo += "processor\t: " + std::to_string(cpu) +
               "\nvendor_id\t: AuthenticAMD\ncpu family\t: 26\nmodel\t\t: 2\nmodel name\t: AMD "
               "EPYC\nstepping\t: 1\nmicrocode\t: " +
               (cpu == 3 ? "0xb002116" : "0xb002110") + "\ncpu MHz\t\t: 2596.120\n\n";
  }
  write(root_ / "proc-cpuinfo", cpuinfo);
  write(root_ / "cpu2" / "topology" / "ppin", "0x0");
  write(root_ / "cpu3" / "topology" / "ppin", "0x2e4a1b3c5d6f7081");

  const std::vector<CpuIdentity> got = read({3, 0, 2});
  ASSERT_EQ(got.size(), 3u);
  const struct {
    std::int32_t cpu, node, thread;
    std::uint64_t microcode;
    std::optional<std::uint64_t> ppin;
  } want[] = {{3, 1, 1, 0xb002116, 0x2e4a1b3c5d6f7081},
              {0, 0, 0, 0xb002110, std::nullopt},
              {2, 0, 1, 0xb002110, std::nullopt}};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].cpu, want[i].cpu);
    EXPECT_EQ(got[i].numa_node, want[i].node) << want[i].cpu;
    EXPECT_EQ(got[i].thread, want[i].thread) << want[i].cpu;
    EXPECT_EQ(got[i].family, 26) << want[i].cpu;
    EXPECT_EQ(got[i].model, 2) << want[i].cpu;
    EXPECT_EQ(got[i].stepping, 1) << want[i].cpu;
    EXPECT_EQ(got[i].microcode, want[i].microcode) << want[i].cpu;
    EXPECT_EQ(got[i].ppin, want[i].ppin) << want[i].cpu;
  }
}

// An aarch64 kernel's cpuinfo names implementers and parts, not families; a machine without NUMA
// has no node links; a CPU the topology lacks has no thread; the microcode then comes from sysfs.
TEST_F(FakeIdentity, WhatTheSystemDoesNotSayStaysUnknown) {
  write(root_ / "online", "0");
  add_cpu(0, "0", "0", std::nullopt);
  write(root_ / "proc-cpuinfo",
        "processor\t: 0\nBogoMIPS\t: 50.00\nCPU implementer\t: 0x41\nCPU architecture: 8\n"
        "CPU variant\t: 0x3\nCPU part\t: 0xd0c\nCPU revision\t: 1\n\n");
  write(root_ / "cpu5" / "microcode" / "version", "0x8701021");
  const std::vector<CpuIdentity> got = read({0, 5});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].thread, 0);
  for (const CpuIdentity& identity : got) {
    EXPECT_EQ(identity.numa_node, std::nullopt) << identity.cpu;
    EXPECT_EQ(identity.family, std::nullopt) << identity.cpu;
    EXPECT_EQ(identity.model, std::nullopt) << identity.cpu;
    EXPECT_EQ(identity.stepping, std::nullopt) << identity.cpu;
    EXPECT_EQ(identity.ppin, std::nullopt) << identity.cpu;
  }
  EXPECT_EQ(got[0].microcode, std::nullopt);
  EXPECT_EQ(got[1].thread, std::nullopt);
  EXPECT_EQ(got[1].microcode, 0x8701021u);
}

// Odd or hostile files give unknown fields, never a wrapped or made-up value.
TEST_F(FakeIdentity, MalformedFilesGiveUnknownFields) {
  write(root_ / "online", "0");
  add_cpu(0, "0", "0", std::nullopt);
  write(root_ / "cpu0" / "node1" / "cpumap", "1");
  write(root_ / "cpu0" / "node2" / "cpumap", "1");  // two nodes at once
  write(root_ / "cpu0" / "topology" / "ppin", "0x1ffffffffffffffff");
  write(root_ / "proc-cpuinfo",
        "processor\t: 0\ncpu family\t: -\nmodel\t\t: 99999999999\nstepping\t: unknown\n"
        "microcode\t: 1000065\n\nprocessor\t: x\ncpu family\t: 6\n");
  const std::vector<CpuIdentity> got = read({0});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].numa_node, std::nullopt);
  EXPECT_EQ(got[0].family, std::nullopt);
  EXPECT_EQ(got[0].model, std::nullopt);
  EXPECT_EQ(got[0].stepping, std::nullopt);
  EXPECT_EQ(got[0].microcode, std::nullopt);
  EXPECT_EQ(got[0].ppin, std::nullopt);
}

// This machine's CPUs: each has a thread; x86 kernels give family, model and stepping.
TEST(CpuIdentity, ReadsThisMachine) {
  const std::vector<std::int32_t> cpus = {0};
  const std::vector<CpuIdentity> got = read_cpu_identities(cpus, read_topology());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].thread.has_value());
#if defined(__x86_64__)
  EXPECT_TRUE(got[0].family && got[0].model && got[0].stepping);
#endif
}

}  // namespace
}  // namespace velnor::cli
