// SPDX-License-Identifier: Apache-2.0
// A run given CPUs keeps its threads on them: each member of the team is let run on its own CPU
// of the list alone, the calling thread gets its CPUs back, and the figures stay the classic ones.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <system_error>
#include <vector>

#include "same_run_details.h"
#include "threads/team.h"
#include "velnor/run.h"

namespace velnor {
namespace {

std::vector<std::int32_t> cpus_of(const cpu_set_t& set) {
  std::vector<std::int32_t> cpus;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(static_cast<std::int32_t>(cpu));
  }
  return cpus;
}

std::vector<std::int32_t> calling_thread_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(pthread_getaffinity_np(pthread_self(), sizeof set, &set), 0);
  return cpus_of(set);
}

// Two CPUs this test may use, the last two of its mask so that they differ from the first one the
// threads start on; none when it has one only, where pinning to the list would prove nothing.
std::vector<std::int32_t> two_usable_cpus() {
  const std::vector<std::int32_t> all = calling_thread_cpus();
  if (all.size() < 2) return {};
  return {all[all.size() - 2], all.back()};
}

TEST(ThreadPinning, EachMemberMayRunOnItsCpuOfTheListAlone) {
  const std::vector<std::int32_t> list = two_usable_cpus();
  if (list.empty()) GTEST_SKIP() << "needs two CPUs: on one, every member runs there anyway";
  const std::vector<std::int32_t> caller = calling_thread_cpus();
  constexpr std::int32_t kMembers = 5;  // more members than CPUs: the list wraps
  detail::ThreadTeam team(kMembers, list);
  std::vector<std::vector<std::int32_t>> seen(kMembers);
  auto job = [&seen](std::int32_t member) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) == 0) {
      seen[static_cast<std::size_t>(member)] = cpus_of(set);
    }
  };
  team.run(job);
  EXPECT_EQ(seen[0], caller) << "member 0 is the caller's to pin";
  for (std::int32_t member = 1; member < kMembers; ++member) {
    EXPECT_EQ(seen[static_cast<std::size_t>(member)],
              std::vector<std::int32_t>{list[static_cast<std::size_t>(member) % list.size()]})
        << "member " << member;
  }
}

// The monotonic clock, noting the CPUs the calling thread may use when the clock is read.
class WatchingCounter final : public PerformanceCounter {
 public:
  std::int64_t count() const override {
    seen = calling_thread_cpus();
    return clock_.count();
  }
  std::int64_t frequency() const override { return clock_.frequency(); }
  mutable std::vector<std::int32_t> seen;

 private:
  MonotonicCounter clock_;
};

TEST(ThreadPinning, APinnedThreadedRunGivesTheClassicBitsAndGivesBackTheCallersCpus) {
  const std::vector<std::int32_t> list = two_usable_cpus();
  if (list.empty()) GTEST_SKIP() << "needs two CPUs: on one, every member runs there anyway";
  const std::vector<std::int32_t> before = calling_thread_cpus();
  const WatchingCounter counter;
  // Order 600 is cut into several groups, so that every member takes a share.
  constexpr std::int32_t kOrder = 600;
  BenchmarkResult classic;
  const RunDetails want = run_benchmark_detailed(classic, kOrder, kOrder, RunSetup{});
  for (const std::int32_t threads : {1, 3}) {
    BenchmarkResult pinned;
    const RunDetails got = run_benchmark_detailed(
        pinned, kOrder, kOrder,
        RunSetup{.counter = &counter, .solver = Solver::blocked, .threads = threads, .cpus = list});
    EXPECT_EQ(counter.seen, std::vector<std::int32_t>{list.front()}) << "inside the run";
    testing::expect_same_run_details(got, want);
    EXPECT_SAME_BITS(pinned.norm_res, classic.norm_res);
    EXPECT_SAME_BITS(pinned.precision, classic.precision);
    EXPECT_EQ(calling_thread_cpus(), before) << threads << " threads";
  }
}

TEST(ThreadPinning, ACpuTheProcessMayNotUseIsRefusedBeforeTheRun) {
  const std::vector<std::int32_t> before = calling_thread_cpus();
  const std::int32_t usable = before.front();
  const std::int32_t absent = 4 * CPU_SETSIZE;  // far beyond any CPU this machine has
  const std::vector<std::vector<std::int32_t>> lists = {{absent}, {usable, absent}, {-1}};
  for (const std::vector<std::int32_t>& list : lists) {
    BenchmarkResult result;
    result.time = -1.0;
    EXPECT_THROW(
        run_benchmark_detailed(result, 300, 300,
                               RunSetup{.solver = Solver::blocked, .threads = 2, .cpus = list}),
        std::system_error)
        << list.back();
    EXPECT_EQ(result.time, -1.0) << "nothing written";
    EXPECT_EQ(calling_thread_cpus(), before);
  }
}

}  // namespace
}  // namespace velnor
