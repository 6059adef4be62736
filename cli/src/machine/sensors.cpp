// SPDX-License-Identifier: Apache-2.0
#include "machine/sensors.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <string_view>

#include "machine/sysfs_text.h"

namespace velnor::cli {
namespace {

// Finds processor clocks in MHz, asking each processor's cpufreq file first and falling back on a
// table parsed from cpuinfo. The results line up with the processors asked for, so a clock that is
// not known takes an empty place instead of being dropped. Zero, negative, non-finite or partly
// numeric readings count as unknown from either source.
std::optional<double> megahertz(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
      value <= 0.0) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> cpufreq_mhz(const std::filesystem::path& cpu_root, std::int32_t cpu) {
  const auto line =
      first_line(cpu_root / ("cpu" + std::to_string(cpu)) / "cpufreq" / "scaling_cur_freq");
  if (!line) return std::nullopt;
  const auto kilohertz = whole_number(*line);
  if (!kilohertz || *kilohertz == 0) return std::nullopt;
  // The kernel gives this figure in kHz: 3400000 becomes 3400.0 MHz.
  return static_cast<double>(*kilohertz) / 1000.0;
}

// "cpu MHz" of each "processor" block of /proc/cpuinfo (x86; other kernels leave it out).
std::map<std::int32_t, double> cpuinfo_mhz(const std::filesystem::path& file) {
  std::map<std::int32_t, double> clocks;
  std::ifstream stream(file);
  std::optional<std::int32_t> processor;
  for (std::string line; std::getline(stream, line);) {
    const auto field = key_and_value(line);
    if (!field) continue;
    if (field->key == "processor") {
      // A malformed number clears the current processor, so the "cpu MHz" that follows is not
      // credited to the previous block.
      processor = small_integer(field->value);
    } else if (field->key == "cpu MHz" && processor) {
      if (const auto mhz = megahertz(field->value)) clocks.emplace(*processor, *mhz);
    }
  }
  return clocks;
}

}  // namespace

std::vector<std::optional<double>> cpu_frequencies_mhz(std::span<const std::int32_t> cpus,
                                                       const FrequencySources& sources) {
  std::vector<std::optional<double>> clocks;
  std::optional<std::map<std::int32_t, double>> from_cpuinfo;  // read once, when first needed
  for (const std::int32_t cpu : cpus) {
    auto mhz = cpufreq_mhz(sources.cpu_root, cpu);
    if (!mhz) {
      // An empty table still counts as read, so a missing cpuinfo is not opened again for each
      // processor.
      if (!from_cpuinfo) from_cpuinfo = cpuinfo_mhz(sources.cpuinfo);
      if (const auto found = from_cpuinfo->find(cpu); found != from_cpuinfo->end()) {
        mhz = found->second;
      }
    }
    clocks.push_back(mhz);
  }
  return clocks;
}

}  // namespace velnor::cli
