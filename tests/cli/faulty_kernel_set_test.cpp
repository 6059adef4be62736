// SPDX-License-Identifier: Apache-2.0
#include "faulty_kernel_set.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <vector>

#include "velnor/problem.h"

namespace velnor::testing {
namespace {

// Checks two kernel sets that fail on purpose: one flips a single bit of one factor element by a
// plan, the other dies by SIGSEGV on a chosen CPU. The tests factor the same generated problem
// with such a set and with the first of kernel_sets(), then compare the results. The plan and the
// crash CPU stay in force from one factorisation to the next, so the order of the calls within a
// test matters. Both faults also depend on the thread's affinity mask, which the tests read before
// they change it.
TEST(FaultPlan, ReadsEveryKeyAndRefusesAnythingElse) {
  const auto plan = parse_fault_plan("cpu=3,after=2,row=5,column=7,bit=63");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->cpu, 3);
  EXPECT_EQ(plan->after_calls, 2);
  EXPECT_EQ(plan->row, 5);
  EXPECT_EQ(plan->column, 7);
  EXPECT_EQ(plan->bit, 63);
  // A key missing from the text keeps its default, which for pivot is -1.
  EXPECT_EQ(plan->pivot, -1);
  EXPECT_EQ(parse_fault_plan("pivot=4")->pivot, 4);
  EXPECT_EQ(parse_fault_plan("")->cpu, -1);
  // Bit 64 is one past the last bit of a double. Writing pivot=-1 is refused although -1 is what
  // an absent pivot reads as.
  for (const char* bad :
       {"bit=64", "cpu=-2", "row=x", "row", "size=3", "row=1,", "after=-1", "pivot=-1"}) {
    EXPECT_FALSE(parse_fault_plan(bad)) << bad;
  }
}

// The mask must hold at least one CPU, since nothing else ends the loop. With only CPUs 2 and 3
// allowed it returns 2.
std::int32_t first_allowed_cpu(const cpu_set_t& mask) {
  std::int32_t cpu = 0;
  while (!CPU_ISSET(static_cast<std::size_t>(cpu), &mask)) ++cpu;
  return cpu;
}

struct Factored {
  std::vector<std::vector<double>> columns;
  std::vector<std::int32_t> pivots;
};

Factored factor(const KernelSet& set, std::int32_t n) {
  const auto size = static_cast<std::size_t>(n);
  Factored f{std::vector<std::vector<double>>(size, std::vector<double>(size + 1)),
             std::vector<std::int32_t>(size)};
  std::vector<double*> pointers;
  // The pointers alias f.columns, so the problem is generated and factored in place, and f holds
  // the factors on return.
  for (auto& column : f.columns) pointers.push_back(column.data());
  std::vector<double> b(size);
  generate_problem(pointers.data(), n, b.data());
  solvers_on(set).dgefa(pointers.data(), n, f.pivots.data());
  return f;
}

// Counts the elements that differ, and expects any that does to be the planned one, by one bit.
int differing_elements(const Factored& got, const Factored& want, const FaultPlan& plan) {
  int count = 0;
  for (std::size_t j = 0; j < got.columns.size(); ++j) {
    for (std::size_t i = 0; i < got.columns.size(); ++i) {
      // Comparing bit patterns tells -0 from +0 and leaves exactly the flipped bits: a flip of bit
      // 17 gives 0x20000.
      const auto x = std::bit_cast<std::uint64_t>(got.columns[j][i]) ^
                     std::bit_cast<std::uint64_t>(want.columns[j][i]);
      if (x == 0) continue;
      ++count;
      EXPECT_EQ(i, static_cast<std::size_t>(plan.row));
      EXPECT_EQ(j, static_cast<std::size_t>(plan.column));
      EXPECT_EQ(x, std::uint64_t{1} << plan.bit);
    }
  }
  EXPECT_EQ(got.pivots, want.pivots);
  return count;
}

TEST(FaultyKernelSet, FlipsThePlannedBitAfterThePlannedCallsOnThePlannedCpuOnly) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  std::int32_t cpu = first_allowed_cpu(before);
  cpu_set_t alone;
  CPU_ZERO(&alone);
  CPU_SET(static_cast<std::size_t>(cpu), &alone);
  const Factored want = factor(*kernel_sets().front(), 30);

  set_fault_plan({.cpu = cpu, .after_calls = 1, .row = 4, .column = 9, .bit = 17});
  // This unpinned run must not use up the one call that after_calls lets pass, or the first pinned
  // run below would already show the flip.
  EXPECT_EQ(differing_elements(factor(kFaultyKernelSet, 30), want, {}), 0) << "not pinned";
  ASSERT_EQ(sched_setaffinity(0, sizeof alone, &alone), 0);
  const FaultPlan plan{.cpu = cpu, .after_calls = 1, .row = 4, .column = 9, .bit = 17};
  EXPECT_EQ(differing_elements(factor(kFaultyKernelSet, 30), want, plan), 0) << "first call";
  EXPECT_EQ(differing_elements(factor(kFaultyKernelSet, 30), want, plan), 1) << "second call";
  EXPECT_EQ(differing_elements(factor(kFaultyKernelSet, 30), want, plan), 1) << "third call";
  // Order 9 has columns 0 to 8, so the planned column 9 does not exist and nothing may change.
  EXPECT_EQ(
      differing_elements(factor(kFaultyKernelSet, 9), factor(*kernel_sets().front(), 9), plan), 0)
      << "an order without the element";
  // The mask is restored before the last case, which shows that cpu = -1 needs no pinning.
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  set_fault_plan({.cpu = -1, .after_calls = 0, .row = 0, .column = 0, .bit = 0});
  EXPECT_EQ(differing_elements(factor(kFaultyKernelSet, 30), want, {}), 1) << "anywhere";
}

TEST(CrashingKernelSetDeathTest, DiesBySegmentationFaultOnlyPinnedToItsCpu) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  std::int32_t cpu = first_allowed_cpu(before);
  set_crash_cpu(cpu);
  EXPECT_EQ(factor(kCrashingKernelSet, 20).pivots, factor(*kernel_sets().front(), 20).pivots);
  // The statement runs in a child process, so neither the pinning nor the signal reaches the test
  // process, and no mask has to be restored.
  EXPECT_EXIT(
      {
        cpu_set_t alone;
        CPU_ZERO(&alone);
        CPU_SET(static_cast<std::size_t>(cpu), &alone);
        sched_setaffinity(0, sizeof alone, &alone);
        factor(kCrashingKernelSet, 20);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
}  // namespace velnor::testing
