// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velnor::fleet {

inline constexpr int kExitExpected = 0;
inline constexpr int kExitNotExpected = 1;  // a rank failed, gave other bits, or none agree
inline constexpr int kExitUsage = 2;        // the command line, or a file given to --merge

inline constexpr double kDefaultSlowBelow = 0.9;
inline constexpr std::int32_t kMaxWaitSeconds = 1'000'000;
inline constexpr std::size_t kMaxExpectedHosts = 1'000'000;

struct FleetOptions {
  bool json = false;
  double slow_below = kDefaultSlowBelow;
  // How long rank 0 waits for the others once its own work is done; unset: a default that grows
  // with that work.
  std::optional<std::int32_t> wait_seconds;
  std::optional<std::string> save_reports;  // a directory on rank 0's machine
  std::optional<std::string> output;        // the report's file on rank 0's machine, not stdout
  std::optional<std::string> metrics;       // every host's check metrics, on rank 0's machine
  // Hosts that should each have given a rank (or a file); those absent are named as failed.
  std::vector<std::string> expected_hosts;
  bool merge = false;
  std::vector<std::string> merge_files;
  // What every rank gives velnor-bench, without the program name; --json is added to it.
  std::vector<std::string> runner_arguments;
};

// What the command line asks for instead of work: help or version text, or a usage error.
struct FleetExit {
  int status = 0;
  std::string out;
  std::string err;  // one line, without its newline
};

// Parses velnor-fleet's own options; every other argument is left to velnor-bench, unchecked.
std::variant<FleetOptions, FleetExit> parse_fleet_options(int argc, const char* const* argv);

// Whether the command line asks for --merge, judged before parsing: such a call never starts MPI.
bool asks_for_merge(int argc, const char* const* argv);

// Checks the runner's arguments as velnor-bench would; returns its one-line usage error, worded
// for velnor-fleet, or nothing. The answer may differ between machines (--kernels avx512).
std::optional<std::string> runner_usage_error(const std::vector<std::string>& runner_arguments);

// Returns "check" or "stress", the mode velnor-bench's arguments ask for; empty for runs.
std::string runner_mode(const std::vector<std::string>& runner_arguments);

// The full argument list of the in-process runner: its name, the arguments and --json.
std::vector<std::string> runner_command_line(const std::vector<std::string>& runner_arguments);

}  // namespace velnor::fleet
