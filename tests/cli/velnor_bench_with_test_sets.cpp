// SPDX-License-Identifier: Apache-2.0
// velnor-bench with the kernel sets that go wrong on purpose beside the compiled ones, for the
// tests of the check and the stress. Their faults are set through the environment, read here.

#include <sched.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "faulty_kernel_set.h"
#include "journal/journal_stream.h"
#include "terminal/interrupt.h"
#include "velnor/runner/runner.h"
#include "velnor/runner/whole_number.h"

// Turns three optional environment variables into fault settings, then hands the command line to
// run_cli together with three extra kernel sets. An unset variable leaves its setting alone, while
// one that does not parse ends the program with status 2 before anything runs. The settings are
// made first because run_cli does all the work, and its result passes through
// exit_status_or_interrupt to become the exit status.
int main(int argc, char** argv) {
  using namespace velnor::testing;
  if (const char* text = std::getenv(kFaultPlanVariable)) {
    const auto plan = parse_fault_plan(text);
    if (!plan) {
      std::cerr << "velnor-bench-with-test-sets: " << kFaultPlanVariable << " is not a plan\n";
      return 2;
    }
    set_fault_plan(*plan);
  }
  if (const char* text = std::getenv(kCrashCpuVariable)) {
    // CPU_SETSIZE - 1 is the highest CPU number a cpu_set_t can hold.
    const auto cpu = velnor::cli::parse_count(text, 0, CPU_SETSIZE - 1);
    if (!cpu) {
      std::cerr << "velnor-bench-with-test-sets: " << kCrashCpuVariable << " is not a CPU\n";
      return 2;
    }
    set_crash_cpu(*cpu);
  }
  if (const char* text = std::getenv(kGreedyCpuVariable)) {
    const std::string_view value = text;
    // "3,4096" splits into CPU 3 and 4096 bytes; without a comma, bytes stays empty and the value
    // is refused.
    const std::size_t comma = value.find(',');
    const auto cpu = velnor::cli::parse_count(value.substr(0, comma), 0, CPU_SETSIZE - 1);
    const auto bytes = comma == std::string_view::npos
                           ? std::nullopt
                           : velnor::cli::parse_unsigned64(value.substr(comma + 1));
    if (!cpu || !bytes) {
      std::cerr << "velnor-bench-with-test-sets: " << kGreedyCpuVariable
                << " is not a CPU and a size\n";
      return 2;
    }
    set_greedy_cpu(*cpu, *bytes);
  }
  // A write to a pipe whose reader has gone now fails with EPIPE instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  velnor::cli::exit_at_once_on_interrupt();
  static constexpr std::array<const velnor::KernelSet*, 3> test_sets = {
      &kFaultyKernelSet, &kCrashingKernelSet, &kGreedyKernelSet};
  velnor::cli::StandardStreams streams;
  return velnor::cli::exit_status_or_interrupt(velnor::cli::run_cli(
      argc, argv, streams.out(), streams.err(), isatty(STDERR_FILENO) == 1, test_sets));
}
