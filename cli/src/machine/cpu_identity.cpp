// SPDX-License-Identifier: Apache-2.0
#include "machine/cpu_identity.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

#include "machine/sysfs_text.h"

namespace velnor::cli {
namespace {

// What /proc/cpuinfo says of one processor.
struct CpuinfoFields {
  std::optional<std::int32_t> family;
  std::optional<std::int32_t> model;
  std::optional<std::int32_t> stepping;
  std::optional<std::uint64_t> microcode;
};

// The fields of each "processor" block; a block without its number is skipped.
std::map<std::int32_t, CpuinfoFields> read_cpuinfo(const std::filesystem::path& file) {
  std::map<std::int32_t, CpuinfoFields> blocks;
  std::ifstream stream(file);
  CpuinfoFields* block = nullptr;
  for (std::string line; std::getline(stream, line);) {
    const auto field = key_and_value(line);
    if (!field) continue;
    if (field->key == "processor") {
      const auto number = small_integer(field->value);
      block = number && *number >= 0 ? &blocks[*number] : nullptr;
    } else if (block == nullptr) {
      continue;
    } else if (field->key == "cpu family") {
      block->family = small_integer(field->value);
    } else if (field->key == "model") {
      block->model = small_integer(field->value);
    } else if (field->key == "stepping") {
      block->stepping = small_integer(field->value);
    } else if (field->key == "microcode") {
      block->microcode = hex_number(field->value);
    }
  }
  return blocks;
}

// The node of the cpuN/nodeM link the kernel makes for each CPU on NUMA systems.
std::optional<std::int32_t> numa_node_of(const std::filesystem::path& cpu_dir) {
  std::error_code error;
  std::optional<std::int32_t> node;
  for (const auto& entry : std::filesystem::directory_iterator(cpu_dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= 4 || name.compare(0, 4, "node") != 0) continue;
    const auto number = small_integer(std::string_view(name).substr(4));
    if (!number || *number < 0) continue;
    if (node && *node != *number) return std::nullopt;  // two nodes: the kernel is not saying
    node = number;
  }
  return node;
}

// A hexadecimal value of a sysfs file, none when it cannot be read or is no such value.
std::optional<std::uint64_t> hex_file(const std::filesystem::path& file) {
  const auto line = first_line(file);
  return line ? hex_number(trimmed(*line)) : std::nullopt;
}

std::optional<std::int32_t> thread_of(const Topology& topology, std::int32_t cpu) {
  const std::span<const std::int32_t> threads = core_threads(topology, cpu);
  const auto found = std::find(threads.begin(), threads.end(), cpu);
  if (found == threads.end()) return std::nullopt;
  return static_cast<std::int32_t>(found - threads.begin());
}

}  // namespace

std::vector<CpuIdentity> read_cpu_identities(std::span<const std::int32_t> cpus,
                                             const Topology& topology,
                                             const IdentitySources& sources) {
  const std::map<std::int32_t, CpuinfoFields> cpuinfo = read_cpuinfo(sources.cpuinfo);
  std::vector<CpuIdentity> identities;
  for (const std::int32_t cpu : cpus) {
    const std::filesystem::path dir = sources.cpu_root / ("cpu" + std::to_string(cpu));
    CpuIdentity identity;
    identity.cpu = cpu;
    identity.numa_node = numa_node_of(dir);
    identity.thread = thread_of(topology, cpu);
    if (const auto found = cpuinfo.find(cpu); found != cpuinfo.end()) {
      identity.family = found->second.family;
      identity.model = found->second.model;
      identity.stepping = found->second.stepping;
      identity.microcode = found->second.microcode;
    }
    if (!identity.microcode) identity.microcode = hex_file(dir / "microcode" / "version");
    // Readable by root alone; the kernel leaves the file out, or gives 0, where the processor
    // has no PPIN or the firmware hides it.
    identity.ppin = hex_file(dir / "topology" / "ppin");
    if (identity.ppin == 0u) identity.ppin.reset();
    identities.push_back(identity);
  }
  return identities;
}

}  // namespace velnor::cli
