// SPDX-License-Identifier: Apache-2.0
#include "velnor/runner/machine.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <new>
#include <string_view>

#include "machine/sysfs_text.h"
#include "machine/topology.h"

namespace velnor::cli {
namespace {

constexpr int kGigabyteDigits = 9;

std::uint64_t power_of_ten(int exponent) {
  std::uint64_t value = 1;
  for (int i = 0; i < exponent; ++i) value *= 10;
  return value;
}

// The bytes in gigabytes, rounded half up to that many decimals.
std::string gigabytes(std::uint64_t bytes, int decimals) {
  const std::uint64_t unit = power_of_ten(kGigabyteDigits - decimals);
  const std::uint64_t remainder = bytes % unit;
  const std::uint64_t units = bytes / unit + (remainder >= unit - remainder ? 1 : 0);
  const std::uint64_t scale = power_of_ten(decimals);
  std::string fraction = std::to_string(units % scale);
  fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  return std::to_string(units / scale) + "." + fraction;
}

}  // namespace

GigabyteFigures gigabytes_apart(std::uint64_t needed_bytes, std::uint64_t available_bytes) {
  for (int decimals = 1;; ++decimals) {
    GigabyteFigures figures{gigabytes(needed_bytes, decimals),
                            gigabytes(available_bytes, decimals)};
    if (figures.needed != figures.available || decimals == kGigabyteDigits) return figures;
  }
}

std::vector<std::int32_t> usable_processors() {
  // The kernel refuses a set smaller than its own count of CPUs: grow until it fits.
  for (std::size_t count = 1024; count <= (std::size_t{1} << 20); count *= 2) {
    cpu_set_t* const mask = CPU_ALLOC(count);
    if (mask == nullptr) throw std::bad_alloc();
    const std::size_t size = CPU_ALLOC_SIZE(count);
    const bool read = sched_getaffinity(0, size, mask) == 0;
    const int error = errno;
    if (read) {
      std::vector<std::int32_t> cpus;
      try {
        for (std::size_t cpu = 0; cpu < count; ++cpu) {
          if (CPU_ISSET_S(cpu, size, mask)) cpus.push_back(static_cast<std::int32_t>(cpu));
        }
      } catch (...) {
        CPU_FREE(mask);
        throw;
      }
      CPU_FREE(mask);
      if (!cpus.empty()) return cpus;
      break;
    }
    CPU_FREE(mask);
    if (error != EINVAL) break;
  }
  // Without a mask, the process may run on every processor online.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  std::vector<std::int32_t> cpus;
  for (std::int32_t cpu = 0; cpu < (online > 0 ? online : 1); ++cpu) cpus.push_back(cpu);
  return cpus;
}

std::int32_t usable_processor_count() {
  return static_cast<std::int32_t>(usable_processors().size());
}

std::string processor_model() {
  if (const auto model = read_topology().processor_model) {
    // hwloc passes the firmware's string on, padding and all.
    const std::string_view name = trimmed(*model);
    if (!name.empty()) return std::string(name);
  }
  // x86 names the model; aarch64 kernels often give only "CPU part" numbers.
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    const auto field = key_and_value(line);
    if (!field) continue;
    if (field->key == "model name" || field->key == "Model" || field->key == "Hardware") {
      if (!field->value.empty()) return std::string(field->value);
    }
  }
  return "unknown";
}

std::optional<std::string> frequency_governor() {
  return first_line("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor");
}

}  // namespace velnor::cli
