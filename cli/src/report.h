// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "system_context.h"
#include "velnor/benchmark_result.h"
#include "velnor/run.h"

namespace velnor::cli {

// One run's figures and the values they were derived from.
struct RunRecord {
  BenchmarkResult result;
  RunDetails details;
};

// What ran, for readers comparing figures across machines and builds.
struct RunContext {
  std::string processor;
  std::string compiler;
  std::string compiler_version;
  std::string engine_flags;
  std::string build_type;
  std::string kernels;                           // the set that ran
  std::optional<std::string> kernels_requested;  // by --kernels or VELNOR_KERNELS, if either
  SystemContext system;
  std::int32_t warmup = 0;  // untimed runs before the timed ones, at each order and solver
};

// Writes each run's four display lines; more than one run adds a min / median / max summary.
void write_text_report(std::ostream& out, std::span<const RunRecord> runs);

// Writes one JSON object holding the solver, every run, the summary and the context. Every double
// reads back to the same bits; NaN and infinities are written as null.
void write_json_report(std::ostream& out, std::int32_t order, Solver solver, std::int32_t threads,
                       std::span<const RunRecord> runs, const RunContext& context);

// The runs of one order and solver in a sweep.
struct OrderReport {
  std::int32_t order = 0;
  Solver solver = Solver::classic;
  std::int32_t threads = 1;
  std::span<const RunRecord> runs;
};

// Writes one JSON object: {"reports": [...], "context": {...}}, each report the object that
// write_json_report writes for its order and solver, without the context.
void write_sweep_json_report(std::ostream& out, std::span<const OrderReport> reports,
                             const RunContext& context);

}  // namespace velnor::cli
