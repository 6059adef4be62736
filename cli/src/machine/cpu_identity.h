// SPDX-License-Identifier: Apache-2.0
#pragma once

// Who each logical CPU is, beyond the core and package it sits in: its NUMA node, its thread
// within its core, and its processor's family, model, stepping, microcode revision and PPIN (the
// protected processor inventory number, which names the part), as the kernel tells them. What a
// system does not say stays unknown: nothing is guessed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "machine/topology.h"

namespace velnor::cli {

struct CpuIdentity {
  std::int32_t cpu = 0;
  std::optional<std::int32_t> numa_node;
  std::optional<std::int32_t> thread;  // its place among its core's hardware threads, from 0
  std::optional<std::int32_t> family;
  std::optional<std::int32_t> model;
  std::optional<std::int32_t> stepping;
  std::optional<std::uint64_t> microcode;
  std::optional<std::uint64_t> ppin;
};

// Where the identities are read.
struct IdentitySources {
  std::filesystem::path cpu_root = "/sys/devices/system/cpu";
  std::filesystem::path cpuinfo = "/proc/cpuinfo";
};

// Returns the identity of each CPU, in the order given: its thread within its core from the
// topology, its NUMA node and PPIN from sysfs, the rest from /proc/cpuinfo (x86 kernels give
// family, model, stepping and microcode there; the microcode also appears in sysfs).
std::vector<CpuIdentity> read_cpu_identities(std::span<const std::int32_t> cpus,
                                             const Topology& topology,
                                             const IdentitySources& sources = {});

}  // namespace velnor::cli
