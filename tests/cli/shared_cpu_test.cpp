// SPDX-License-Identifier: Apache-2.0
// A CPU that shares its core with other work, as --check sees it: a test of its own, run alone,
// for it compares the CPUs' shares of their time, which other tests running beside it would
// move.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>
#include <vector>

#include "allowed_cpus.h"
#include "child_group.h"
#include "velnor/runner/runner.h"

namespace velnor::cli {
namespace {

using velnor::testing::allowed_cpus;

void pin_to(const std::vector<std::int32_t>& cpus) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  for (const std::int32_t cpu : cpus) CPU_SET(static_cast<std::size_t>(cpu), &mask);
  sched_setaffinity(0, sizeof mask, &mask);
}

// Busy loops pinned to one CPU, each a process of its own, killed however the test ends.
class BusyLoops {
 public:
  BusyLoops(std::int32_t cpu, int count) {
    for (int i = 0; i < count; ++i) {
      velnor::testing::ChildGroup loop = velnor::testing::ChildGroup::fork_child();
      if (loop.in_child()) {
        pin_to({cpu});
        volatile std::uint64_t spins = 0;
        for (;;) spins = spins + 1;
      }
      if (loop.started()) loops_.push_back(std::move(loop));
    }
  }

 private:
  std::vector<velnor::testing::ChildGroup> loops_;
};

TEST(SharedCpu, IsSlowByItsWorkPerSecondOrItsRate) {
  const std::vector<std::int32_t> cpus = allowed_cpus();
  if (cpus.size() < 3) GTEST_SKIP() << "needs 3 CPUs, has " << cpus.size();
  const std::vector<std::int32_t> used(cpus.begin(), cpus.begin() + 3);
  const std::int32_t shared = used[1];
  // Eight of them: the CPU keeps a ninth of its time, far less than the others keep of theirs
  // while the machine's other work is shared out among them.
  const BusyLoops loops(shared, 8);
  const std::vector<std::int32_t> before = allowed_cpus();
  pin_to(used);  // the workers are forked with this thread's mask
  const char* args[] = {"velnor-bench", "--check", "--orders", "200", "--kernels", "generic",
                        "--solver",     "classic", "--runs",   "40",  "--json"};
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_cli(static_cast<int>(std::size(args)), args, out, err);
  pin_to(before);
  ASSERT_EQ(status, 0) << err.str();
  const nlohmann::json report = nlohmann::json::parse(out.str());
  ASSERT_FALSE(report.empty());
  // Solves that fit in the scheduler's slices keep their rate and lose their work per second;
  // longer ones (a debug build's) lose their rate as well.
  for (const auto& record : report["cpus"]) {
    if (record["cpu"] != shared) continue;
    EXPECT_TRUE(record["slow"]) << record;
    EXPECT_FALSE(record["slow_by"].empty()) << record;
  }
}

}  // namespace
}  // namespace velnor::cli
