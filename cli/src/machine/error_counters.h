// SPDX-License-Identifier: Apache-2.0
#pragma once

// The machine's own counts of the hardware errors it found: the memory controllers' corrected
// and uncorrected errors (EDAC) and the processors' machine-check exceptions, read before and
// after a check so that a change can be reported beside its results.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velnor::cli {

// One counter, named by where it was read, e.g. "mc0 ce_count", "mc0 dimm1
// (CPU_SrcID#0_Ha#0_Chan#0_DIMM#1) dimm_ue_count" or "cpu3 MCE".
struct ErrorCounter {
  std::string name;
  std::uint64_t count = 0;
};

// Every counter of each kind, or none where the system has no readable interface for it.
struct ErrorCounters {
  std::optional<std::vector<ErrorCounter>> memory;          // EDAC
  std::optional<std::vector<ErrorCounter>> machine_checks;  // per processor
};

// Where the counters are read.
struct ErrorCounterSources {
  std::filesystem::path edac = "/sys/devices/system/edac/mc";
  std::filesystem::path interrupts = "/proc/interrupts";
};

// Returns the error counters the system exposes under the given sources.
ErrorCounters read_error_counters(const ErrorCounterSources& sources = {});

// A counter that changed between two readings; a counter that appeared counts from 0.
struct ErrorCounterChange {
  std::string name;
  std::uint64_t before = 0;
  std::uint64_t after = 0;
};

// Returns the counters of both kinds whose count differs between two readings, in reading order.
std::vector<ErrorCounterChange> error_counter_changes(const ErrorCounters& before,
                                                      const ErrorCounters& after);

}  // namespace velnor::cli
