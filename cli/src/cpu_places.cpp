// SPDX-License-Identifier: Apache-2.0
#include "cpu_places.h"

#include <sched.h>

#include <fstream>
#include <string>

#include "machine.h"
#include "whole_number.h"

namespace velnor::cli {
namespace {

// Gathers what is needed to place work on CPUs: the CPUs the process may use, where each one sits
// according to its sysfs topology files, and a way to pin the calling thread to some of them. A
// topology file that cannot be read, or whose first line is not accepted as a count, gives -1, so
// places_of still returns one entry per CPU, in the order given.
std::int32_t read_topology_number(std::int32_t cpu, const char* name) {
  std::ifstream file("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/" + name);
  std::string text;
  if (!std::getline(file, text)) return -1;
  return parse_count(text, 0, 1 << 30).value_or(-1);
}

}  // namespace

std::vector<std::int32_t> allowed_cpus() { return usable_processors(); }

std::vector<CpuPlace> places_of(std::span<const std::int32_t> cpus) {
  std::vector<CpuPlace> places;
  for (const std::int32_t cpu : cpus) {
    places.push_back({cpu, read_topology_number(cpu, "core_id"),
                      read_topology_number(cpu, "physical_package_id")});
  }
  return places;
}

bool pin_calling_thread(std::span<const std::int32_t> cpus) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  for (const std::int32_t cpu : cpus) CPU_SET(static_cast<std::size_t>(cpu), &mask);
  // Pid 0 means the calling thread alone, not the whole process. An empty list leaves the mask
  // empty, which the kernel refuses, so the result is false.
  return sched_setaffinity(0, sizeof mask, &mask) == 0;
}

}  // namespace velnor::cli
