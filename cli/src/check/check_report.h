// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a check or a stress found, and its reports: a table with a row per CPU and one verdict
// line, or one JSON object that a program can merge across machines.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "check/check_workers.h"
#include "machine/cpu_identity.h"
#include "machine/cpu_places.h"
#include "machine/error_counters.h"
#include "options/check_options.h"
#include "report/report.h"
#include "runs/point_key.h"
#include "velnor/kernel_set.h"
#include "velnor/run.h"

namespace velnor::cli {

// One result that differs from its known answer.
struct MismatchRecord {
  std::int32_t point = 0;  // in the worker's list
  double at = 0.0;         // seconds from the start of the solves
  std::string utc_time;    // when it was seen, ISO 8601 in UTC
  WorkerMismatch mismatch;
};

// What one worker did: pinned to one CPU, or on every CPU together.
struct WorkerTally {
  std::vector<CpuPlace> places;  // one CPU, or every CPU of the together run
  std::int64_t solves = 0;
  std::int64_t mismatches = 0;
  std::vector<std::vector<double>> rates;        // Mflop/s of each solve, per point
  std::vector<MismatchRecord> mismatch_details;  // the first ones
  std::optional<WorkerFailure> failure;
  double relative_rate = 1.0;  // the median of its rates against the median CPU's, per point
  bool slow = false;

  bool passed() const { return mismatches == 0 && !failure; }
};

// The most mismatches a worker's record keeps in detail; all are counted.
inline constexpr std::size_t kMismatchDetailsKept = 20;

// Below this share of the median CPU's rate a CPU is listed as slow: throttled, or sharing its
// core with other work. A flag, not a failure.
inline constexpr double kSlowShare = 0.8;

struct StressFigures {
  std::int64_t seconds = 0;  // asked for
  Load load = Load::both;
  bool keep_going = false;
};

// The machine's hardware error counters, read before the solves and after.
struct ErrorCounterReport {
  bool memory_available = false;          // EDAC
  bool machine_checks_available = false;  // per processor
  std::vector<ErrorCounterChange> changes;
};

struct CheckResults {
  CheckOptions::Mode mode = CheckOptions::Mode::check;
  std::vector<PointKey> points;  // of each CPU's worker, pinned to it by its process
  std::vector<WorkerTally> cpus;
  std::vector<CpuIdentity> identities;    // of the CPUs, in their order; empty when not read
  std::vector<PointKey> together_points;  // of the worker on every CPU together
  std::optional<WorkerTally> together;
  std::vector<std::int32_t> orders;
  std::vector<std::int32_t> known_answer_orders;  // those among them the committed table holds
  std::optional<StressFigures> stress;
  ErrorCounterReport error_counters;
  double elapsed = 0.0;  // seconds of solving
  bool interrupted = false;
};

// Sets each CPU's relative rate and slow flag from the rates of all CPUs.
void flag_slow_cpus(std::vector<WorkerTally>& cpus, std::size_t points);

// Whether every result matched and every worker finished.
bool all_passed(const CheckResults& results);

// Returns the one verdict line, e.g. "15 CPUs, 2,040 solves: every result has the expected
// bits" or "CPU 7 (core 7): 3 of 136 results differ".
std::string verdict_line(const CheckResults& results);

// Writes the table, each mismatch, the slow CPUs and the verdict line.
void write_check_text(std::ostream& out, const CheckResults& results);

// Writes one JSON object: the verdict, a record per CPU, the orders and the context.
void write_check_json(std::ostream& out, const CheckResults& results, const RunContext& context);

// Returns a number with thousands separated by commas, e.g. 2,040.
std::string grouped(std::int64_t value);

// Returns 64 bits as 0x and sixteen hexadecimal digits.
std::string hex_bits(std::uint64_t bits);

}  // namespace velnor::cli
