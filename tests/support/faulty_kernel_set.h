// SPDX-License-Identifier: Apache-2.0
#pragma once

// Kernel sets that go wrong on purpose, for the tests of the check and the stress: compiled into
// test programs only, never into the programs users run.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velnor/kernel_set.h"
#include "velnor/solvers.h"

namespace velnor::testing {

// Where and when the faulty set corrupts its factors.
struct FaultPlan {
  std::int32_t cpu = -1;         // only on a thread pinned to this CPU alone; -1: anywhere
  std::int64_t after_calls = 0;  // factorisations left intact there first
  std::int32_t row = 0;          // the element of the factors that goes wrong,
  std::int32_t column = 0;       // untouched at orders that lack it
  std::int32_t bit = 0;          // which of its 64 bits flips, 0 the lowest
  // The step whose pivot index goes wrong instead, the factors left as they are; -1 for none.
  // Untouched at its order's last step, which has one row to choose.
  std::int32_t pivot = -1;
};

// Reads a plan such as "cpu=3,after=2,row=5,column=7,bit=12" or "pivot=4"; keys left out keep
// their defaults.
// Returns nothing for any other text.
std::optional<FaultPlan> parse_fault_plan(std::string_view text);

// The environment variable a test program reads the faulty set's plan from.
inline constexpr const char* kFaultPlanVariable = "VELNOR_TEST_FAULT";
// The environment variable naming the CPU on which the crashing set crashes.
inline constexpr const char* kCrashCpuVariable = "VELNOR_TEST_CRASH_CPU";

// Sets the plan of the faulty set for this process; without one it computes correctly.
void set_fault_plan(const FaultPlan& plan);

// Sets the CPU on which the crashing set crashes; without one it never does.
void set_crash_cpu(std::int32_t cpu);

// The environment variable naming the CPU on which the greedy set takes memory, and how much:
// "3,500000000".
inline constexpr const char* kGreedyCpuVariable = "VELNOR_TEST_GREEDY_CPU";

// Sets the CPU on which the greedy set takes that many bytes; without one it takes none.
void set_greedy_cpu(std::int32_t cpu, std::uint64_t bytes);

// Sets the CPU on which each factorisation of the stalling set first sleeps for the time given;
// without one it never does.
void set_stall(std::int32_t cpu, std::chrono::milliseconds time);

// The reference loops, with every factorisation after the plan's first ones flipping one bit of
// one element of the factors, as a core with a faulty unit would. The solvers of both sets are
// known to solvers_on from the start of the program.
extern const KernelSet kFaultyKernelSet;

// The reference loops, whose factorisation dies by SIGSEGV on a thread pinned to the crash CPU
// alone, as a core that executes garbage would.
extern const KernelSet kCrashingKernelSet;

// The reference loops, whose first factorisation on a thread pinned alone to the greedy CPU
// takes and touches more memory than any run counts, as a worker beside another program's
// growth would meet the kernel's out-of-memory killer.
extern const KernelSet kGreedyKernelSet;

// The reference loops, whose factorisation first sleeps on a thread pinned to the stall CPU
// alone: a solve that outlasts whatever time it was given.
extern const KernelSet kStallingKernelSet;

}  // namespace velnor::testing
