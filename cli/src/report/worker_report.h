// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a check or a stress found, as its reports show it: a record per worker, its figures
// computed once, and the verdict.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/cpu_identity.h"
#include "machine/cpu_places.h"
#include "machine/error_counters.h"
#include "options/check_options.h"
#include "runs/point_key.h"

namespace velnor::cli {

// Where a result first departs from its known answer. Plain data: a worker sends it through its
// pipe.
struct WorkerMismatch {
  char part[40] = {};  // "factor", "pivot", "zero-pivot indicator", "solution" or a run detail
  std::int32_t row = 0;
  std::int32_t column = 0;
  std::uint64_t expected_bits = 0;
  std::uint64_t computed_bits = 0;
  std::int64_t differing_elements = 0;
};

// How a worker ended, when it ended other than by being told to.
struct WorkerFailure {
  // out_of_memory: killed by the kernel for want of memory, a SIGKILL that is no fault of its CPU.
  enum class Kind { signal, hung, exited, error, out_of_memory };
  Kind kind = Kind::signal;
  int signal = 0;       // signal: which
  int exit_status = 0;  // exited: the status
  std::string message;  // error: the worker's own words
};

// Returns the name of a signal, e.g. "SIGSEGV".
std::string signal_name(int signal);

// Returns a sentence fragment for a failure: "died by SIGSEGV", "hung and was killed", "was
// killed by the kernel's out-of-memory killer".
std::string failure_text(const WorkerFailure& failure);

// One result that differs from its known answer.
struct MismatchRecord {
  PointKey point;
  double at = 0.0;       // seconds from the start of the solves
  std::string utc_time;  // when it was seen, ISO 8601 in UTC
  WorkerMismatch mismatch;
};

// One point's solves on a worker.
struct PointRate {
  PointKey point;
  std::size_t solves = 0;
  std::optional<double> median_mflops;  // none before the first solve
};

// What one worker did, pinned to one CPU or on every CPU together: a part of the check's report.
struct WorkerReport {
  std::vector<CpuPlace> places;  // one CPU, or every CPU of the together run
  bool together = false;
  std::optional<CpuIdentity> identity;  // one CPU's, where it was read
  std::int64_t solves = 0;
  std::int64_t mismatches = 0;
  std::optional<WorkerFailure> failure;
  std::optional<double> median_mflops;  // of all its solves
  // One CPU's: the median of its rates against the median CPU's, point by point; its work per
  // second of wall time against the median CPU's (its solves, each weighed by the time the median
  // CPU's rate gives it, over the time its jobs took), which a CPU that shares its core loses
  // between solves that fit in the scheduler's slices; and whether either is low enough to name
  // it slow.
  double relative_rate = 1.0;
  double relative_work_rate = 1.0;
  bool slow_by_rate = false;
  bool slow_by_work = false;
  bool slow = false;                             // either
  std::vector<PointRate> rates;                  // each point of its list, in the list's order
  std::vector<MismatchRecord> mismatch_details;  // the first ones; every one is counted

  bool passed() const { return mismatches == 0 && !failure; }
  // Whether what it found tells against its CPU: a mismatch, or a death other than the kernel's
  // killing it for want of memory.
  bool faulty() const {
    return mismatches > 0 || (failure && failure->kind != WorkerFailure::Kind::out_of_memory);
  }
};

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

// The end of a check or a stress, after its workers' records: what it compared and its verdict.
struct CheckVerdict {
  CheckOptions::Mode mode = CheckOptions::Mode::check;
  bool passed = true;   // every result matched and every worker finished
  bool faulty = false;  // some worker found what tells against its CPU
  bool interrupted = false;
  // The verdict in one line, e.g. "15 CPUs, 2,040 solves: every result has the expected bits"
  // or "CPU 7 (core 7): 3 of 136 results differ".
  std::string line;
  std::int64_t solves = 0;
  std::int64_t mismatches = 0;
  double elapsed = 0.0;  // seconds of solving
  std::vector<std::int32_t> orders;
  std::vector<std::int32_t> known_answer_orders;  // those among them the committed table holds
  std::vector<std::string> kernels;               // the sets compared, in the order they ran
  std::vector<std::string> solvers;               // the solvers compared, likewise
  std::optional<StressFigures> stress;
  ErrorCounterReport error_counters;
};

// Returns the verdict of the workers' reports, the CPUs' first and every CPU together last.
CheckVerdict check_verdict(std::span<const WorkerReport> workers, bool interrupted, double elapsed);

// "CPU 7 (core 7)", with its package and, where the system tells it, its PPIN too when asked;
// "all 15 CPUs together".
std::string worker_name(const WorkerReport& worker, bool with_package = false);

// What a worker that did not pass did, as the verdict says it: "CPU 7 (core 7): 3 of 136
// results differ", "CPU 3 (core 3): the worker died by SIGSEGV after 12 solves".
std::string worker_verdict(const WorkerReport& worker, bool with_package = false);

}  // namespace velnor::cli
