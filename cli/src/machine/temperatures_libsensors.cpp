// SPDX-License-Identifier: Apache-2.0
#include <sensors/error.h>
#include <sensors/sensors.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "machine/sensors.h"

namespace velnor::cli {
namespace {

// Reads temperatures through libsensors: under one lock, each call starts the library, walks the
// chips and their features, and shuts it down again. The lock has to span all of this, because the
// steps share the library's global state. Locals are destroyed in reverse order, so the session
// ends before the configuration file closes and the lock is released.
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// libsensors keeps its chips in one state for the whole process.
std::mutex& library_lock() {
  static std::mutex lock;
  return lock;
}

// Mistakes in the system's configuration are libsensors's to skip, not the runner's to print.
void ignore_parse_error(const char*, int) {}
void ignore_parse_error_in_file(const char*, const char*, int) {}

// Cleans up the library on every way out after a successful start. Copying is deleted because a
// copy would clean up twice.
struct Session {
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() { sensors_cleanup(); }
};

std::string chip_name(const sensors_chip_name* chip) {
  char name[128];
  if (sensors_snprintf_chip_name(name, sizeof name, chip) < 0) return "unknown";
  return name;
}

}  // namespace

std::optional<std::vector<Temperature>> read_temperatures(
    const std::optional<std::filesystem::path>& config) {
  const std::lock_guard<std::mutex> hold(library_lock());
  std::unique_ptr<std::FILE, CloseFile> file;
  if (config) {
    file.reset(std::fopen(config->c_str(), "r"));
    if (!file) return std::nullopt;
  }
  // Set before sensors_init, which parses the configuration and reports mistakes through these
  // hooks.
  sensors_parse_error = ignore_parse_error;
  sensors_parse_error_wfn = ignore_parse_error_in_file;
  // A null file makes libsensors load the system's configuration. On failure no Session exists
  // yet, so the cleanup is called by hand.
  if (sensors_init(file.get()) != 0) {
    sensors_cleanup();
    return std::nullopt;
  }
  const Session session;
  std::vector<Temperature> temperatures;
  int chip_number = 0;
  while (const sensors_chip_name* chip = sensors_get_detected_chips(nullptr, &chip_number)) {
    // The library advances this cursor, which must start at 0 again for each chip.
    int feature_number = 0;
    while (const sensors_feature* feature = sensors_get_features(chip, &feature_number)) {
      if (feature->type != SENSORS_FEATURE_TEMP) continue;
      const sensors_subfeature* input =
          sensors_get_subfeature(chip, feature, SENSORS_SUBFEATURE_TEMP_INPUT);
      double value = 0.0;
      // A sensor that cannot be read is skipped, and the others are still reported.
      if (input == nullptr || sensors_get_value(chip, input->number, &value) != 0 ||
          !std::isfinite(value)) {
        continue;
      }
      // The label is allocated with malloc and is the caller's to free; without one the feature's
      // own name is used.
      const std::unique_ptr<char, decltype(&std::free)> label(sensors_get_label(chip, feature),
                                                              &std::free);
      temperatures.push_back(
          {chip_name(chip) + " " + (label ? label.get() : feature->name), value});
    }
  }
  return temperatures;
}

}  // namespace velnor::cli
