// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the machine's sensors say while it works: each processor's clock and the temperatures
// its hardware monitors report.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velnor::cli {

// Where the processors' clocks are read.
struct FrequencySources {
  std::filesystem::path cpu_root = "/sys/devices/system/cpu";
  std::filesystem::path cpuinfo = "/proc/cpuinfo";
};

// Returns each processor's current clock in MHz, from cpufreq's scaling_cur_freq or else
// /proc/cpuinfo's "cpu MHz", in the order given; none for a processor that neither tells.
std::vector<std::optional<double>> cpu_frequencies_mhz(std::span<const std::int32_t> cpus,
                                                       const FrequencySources& sources = {});

// One temperature a hardware monitor reports, e.g. "k10temp-pci-00c3 Tctl" at 45.5.
struct Temperature {
  std::string name;  // the chip and the sensor's label
  double celsius = 0.0;
};

// Returns every temperature libsensors reads, with its system configuration or the given file;
// none when libsensors is not built in or cannot start, an empty list without monitor chips.
// Safe to call from any thread.
std::optional<std::vector<Temperature>> read_temperatures(
    const std::optional<std::filesystem::path>& config = std::nullopt);

}  // namespace velnor::cli
