// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "options/check_options.h"
#include "velnor/kernel_set.h"
#include "velnor/run.h"
#include "velnor/runner/exit_status.h"

namespace velnor::cli {

inline constexpr std::int32_t kDefaultOrder = 200;
// The largest order whose n * n count fits a 32-bit integer.
inline constexpr std::int32_t kMaxOrder = 46340;
inline constexpr std::int32_t kMaxRuns = 1'000'000;
inline constexpr std::int32_t kMaxThreads = 1024;

struct Options {
  std::vector<std::int32_t> orders = {kDefaultOrder};
  std::vector<Solver> solvers = {Solver::classic};
  std::int32_t runs = 1;
  std::int32_t warmup = 0;   // untimed runs before the timed ones, at each order and solver
  std::int32_t threads = 1;  // of the blocked solver
  bool json = false;
  std::optional<std::string> output;  // --output: the report's file instead of stdout
  // --metrics: a check's or a stress's metrics file, for node_exporter's textfile collector.
  std::optional<std::string> metrics;
  // --limit: the register-only limit of the run's CPUs measured before and after each point's
  // timed runs, and the median's share of it.
  bool limit = false;
  // --orders, or more than one solver: a report per order and solver instead of one report.
  bool sweep = false;
  // --interleave: a sweep's runs in rounds of one timed run of every point, shuffled anew each
  // round from the seed; off, each point's runs one after another.
  bool interleave = true;
  std::optional<std::uint64_t> seed;   // --seed; none: drawn for each sweep
  const KernelSet* kernels = nullptr;  // null: the set chosen for this processor
  // --skip-singular: a sweep's orders, and a check's, leave out those whose matrix repeats a row.
  bool skip_singular = false;
  // The orders of --orders that --skip-singular left out.
  std::vector<std::int32_t> skipped_orders;
  CheckOptions check;  // --check and --stress
};

// What the command line asks for instead of runs: help or version text, or a usage error.
struct Exit {
  int status = 0;
  std::string out;  // for stdout
  std::string err;  // one line for stderr
};

// Parses the command line; argv[0] is the program name. --kernels may also name one of the
// extra sets, which a test program adds beside the compiled ones.
std::variant<Options, Exit> parse_options(int argc, const char* const* argv,
                                          std::span<const KernelSet* const> extra_sets = {});

}  // namespace velnor::cli
