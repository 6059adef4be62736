// SPDX-License-Identifier: Apache-2.0
#pragma once

// A check's or a stress's results as metrics in the Prometheus text exposition format, as
// node_exporter's textfile collector reads them: velnor-bench writes its own run's, velnor-fleet
// every host's, each with a host label. Every series carries the mode, so that a check's file
// and a stress's can lie in one directory.

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::cli {

// One CPU's figures, as its worker's record gives them.
struct CpuMetrics {
  std::int32_t cpu = 0;
  std::optional<std::int32_t> core;
  std::optional<std::int32_t> package;
  std::optional<std::int32_t> numa_node;
  bool passed = true;
  std::int64_t solves = 0;
  std::int64_t mismatches = 0;
  double relative_rate = 1.0;       // its median rate against the median CPU's
  double relative_work_rate = 1.0;  // its work per second of wall time against the median CPU's
  bool slow = false;                // by either
  std::optional<std::int32_t> family;
  std::optional<std::int32_t> model;
  std::optional<std::int32_t> stepping;
  std::optional<std::uint64_t> microcode;
};

// One check or stress: a machine's, or one host's of a fleet.
struct CheckMetrics {
  std::optional<std::string> host;  // a fleet's host, its label; none for velnor-bench's own
  std::string mode = "check";       // "check" or "stress"
  // False for a host of a fleet that gave no report: only its passed (0) is written.
  bool reported = true;
  bool passed = false;  // every result matched and every worker finished
  bool interrupted = false;
  std::optional<double> start_time;  // seconds since the Unix epoch
  double duration_seconds = 0.0;
  std::int64_t solves = 0;  // every worker's, the run on every CPU together included
  std::int64_t mismatches = 0;
  std::vector<std::string> kernel_sets;  // compared
  std::vector<std::string> solvers;      // compared
  std::string version;                   // of the build
  std::string kernel_set;                // the set the build runs on this processor
  std::vector<CpuMetrics> cpus;
};

// Writes the runs' metrics: each metric once with its HELP and TYPE lines, then a series per run
// (and per CPU of each), so that a file of many hosts is as valid as one of a single machine.
void write_check_metrics(std::ostream& out, std::span<const CheckMetrics> runs);

// Returns the seconds since the Unix epoch of a date as the reports' context writes it
// ("2027-01-04T07:19:03+01:00", or with Z); nothing for other text.
std::optional<double> unix_seconds(std::string_view date);

}  // namespace velnor::cli
