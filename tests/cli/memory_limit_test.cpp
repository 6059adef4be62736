// SPDX-License-Identifier: Apache-2.0
// The memory a run may take, read from a made-up /proc and /sys, and the refusal it leads to.

#include "machine/memory_limit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "check/check_memory.h"
#include "options/options.h"
#include "runs/memory_need.h"
#include "velnor/kernel_set.h"

namespace velnor::cli {
namespace {

namespace fs = std::filesystem;

// A directory tree of the given files, removed at the end.
class FakeRoot {
 public:
  // The process number keeps test processes running side by side apart, and the counter does the
  // same for roots within one process. File names must be relative: joining an absolute one would
  // drop the root and write to the real path. With no files given, no directory is made at all,
  // which serves the case where nothing is known.
  explicit FakeRoot(const std::map<std::string, std::string>& files)
      : root_(fs::temp_directory_path() /
              ("velnor-memory-" + std::to_string(getpid()) + "-" + std::to_string(++made_))) {
    for (const auto& [name, text] : files) {
      fs::create_directories((root_ / name).parent_path());
      // The stream is a temporary, closed at the end of the statement, so the text is on disk
      // before anything reads it.
      std::ofstream(root_ / name) << text;
    }
  }
  // Removing a root that was never created is no error, so the empty case needs no special
  // handling.
  ~FakeRoot() { fs::remove_all(root_); }
  // A copy would remove the same tree a second time, perhaps while the other still needs it.
  FakeRoot(const FakeRoot&) = delete;
  FakeRoot& operator=(const FakeRoot&) = delete;

  const fs::path& path() const { return root_; }

 private:
  static inline int made_ = 0;
  fs::path root_;
};

// Total and free memory stand beside the available figure with quite different values, so reading
// the wrong line gives a wrong result.
const std::string kMeminfo =
    "MemTotal:       24576000 kB\nMemFree:  1000 kB\n"
    "MemAvailable:    6700000 kB\nBuffers: 12 kB\n";
// The kB of meminfo are units of 1,024 bytes, which makes 6,860,800,000 bytes.
constexpr std::uint64_t kAvailable = 6'700'000ull * 1024;

TEST(MemoryLimit, TheTightestBoundOfMachineAddressSpaceAndControlGroupsWins) {
  // A v2 group is on the line with number 0 and no controller name; its path is looked up below
  // sys/fs/cgroup.
  const std::string v2 = "0::/user.slice/bench\n";
  // Here the memory controller has a line of its own, and the cpuset and 0 lines must not be taken
  // for it.
  const std::string v1 = "4:memory:/jobs/bench\n3:cpuset:/\n0::/\n";
  const struct {
    const char* name;
    std::map<std::string, std::string> files;
    // Empty where the process has no such limit. What is in use is taken off it: 100,000,000 less
    // 20,000 kB leaves 79,520,000 bytes.
    std::optional<std::uint64_t> address_space_limit;
    // What is left under the tightest bound. A parent group counts as well: 2.5e9 less 2e9 leaves
    // 0.5e9, tighter than the child's 3e9. A group over its limit leaves 0 and must not wrap round
    // to a huge unsigned number. Empty only if no source can be read.
    std::optional<std::uint64_t> bytes;
    // Ends the refusal's sentence and names the bound that won, down to the v1 or v2 file it came
    // from.
    const char* what;
  } cases[] = {
      {"the machine alone",
       {{"proc/meminfo", kMeminfo}},
       {},
       kAvailable,
       "of memory available (MemAvailable)"},
      {"the address space beside what is in use",
       {{"proc/meminfo", kMeminfo}, {"proc/self/status", "Name: x\nVmSize:   20000 kB\n"}},
       100'000'000,
       100'000'000 - 20'000ull * 1024,
       "that its address-space limit leaves (ulimit -v)"},
      {"a v2 group's limit beside its use",
       {{"proc/meminfo", kMeminfo},
        {"proc/self/cgroup", v2},
        {"sys/fs/cgroup/user.slice/bench/memory.max", "4000000000\n"},
        {"sys/fs/cgroup/user.slice/bench/memory.current", "1000000000\n"},
        {"sys/fs/cgroup/user.slice/memory.max", "max\n"}},
       {},
       3'000'000'000,
       "that its control group's memory limit leaves (memory.max)"},
      {"a v2 group above it, tighter still",
       {{"proc/meminfo", kMeminfo},
        {"proc/self/cgroup", v2},
        {"sys/fs/cgroup/user.slice/bench/memory.max", "4000000000\n"},
        {"sys/fs/cgroup/user.slice/bench/memory.current", "1000000000\n"},
        {"sys/fs/cgroup/user.slice/memory.max", "2500000000\n"},
        {"sys/fs/cgroup/user.slice/memory.current", "2000000000\n"}},
       {},
       500'000'000,
       "that its control group's memory limit leaves (memory.max)"},
      {"a v1 memory group",
       {{"proc/meminfo", kMeminfo},
        {"proc/self/cgroup", v1},
        {"sys/fs/cgroup/memory/jobs/bench/memory.limit_in_bytes", "2147483648\n"},
        {"sys/fs/cgroup/memory/jobs/bench/memory.usage_in_bytes", "147483648\n"}},
       {},
       2'000'000'000,
       "that its control group's memory limit leaves (memory.limit_in_bytes)"},
      {"a v1 group without a limit",
       {{"proc/meminfo", kMeminfo},
        {"proc/self/cgroup", v1},
        {"sys/fs/cgroup/memory/jobs/bench/memory.limit_in_bytes", "9223372036854771712\n"}},
       {},
       kAvailable,
       "of memory available (MemAvailable)"},
      {"a group using more than its limit",
       {{"proc/meminfo", kMeminfo},
        {"proc/self/cgroup", v2},
        {"sys/fs/cgroup/user.slice/bench/memory.max", "1000\n"},
        {"sys/fs/cgroup/user.slice/bench/memory.current", "5000\n"}},
       {},
       0,
       "that its control group's memory limit leaves (memory.max)"},
      {"nothing known", {}, {}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const FakeRoot root(c.files);
    const std::optional<MemoryLimit> limit =
        tightest_memory_limit({root.path(), c.address_space_limit});
    // Ends the test if just one side has a value, so the dereferences below are reached only with
    // both present.
    ASSERT_EQ(limit.has_value(), c.bytes.has_value()) << c.name;
    if (!limit) continue;
    EXPECT_EQ(limit->bytes, *c.bytes) << c.name;
    EXPECT_EQ(limit->what, c.what) << c.name;
  }
}

// The refusal counts the threads' workspaces, names both figures, and lets through what fits.
TEST(MemoryLimit, TheRefusalCountsTheWholeRunAndNamesBothFigures) {
  const FakeRoot root(
      std::map<std::string, std::string>{{"proc/meminfo", "MemAvailable:  100000 kB\n"}});
  Options blocked;
  blocked.orders = {1};
  blocked.solvers = {Solver::blocked};
  // At order 1 the matrix is next to nothing, so the 0.5 GB are the workspaces, about half a
  // megabyte a thread.
  blocked.threads = 1024;
  blocked.kernels = find_kernel_set("reference");  // the workspace's size follows the set's tile
  std::ostringstream err;
  EXPECT_FALSE(fits_in_memory(run_memory_need(blocked), {root.path(), {}}, err));
  EXPECT_EQ(err.str(),
            "velnor-bench: --order 1 on 1024 threads needs 0.5 GB, more than the 0.1 GB of "
            "memory available (MemAvailable); see velnor-bench --help\n");
  blocked.threads = 16;  // some 9 MB
  EXPECT_TRUE(fits_in_memory(run_memory_need(blocked), {root.path(), {}}, err));
  Options sweep;
  // The largest order stands in the middle, so taking the first or the last would miss it. Its
  // matrix has 3,600 x 3,600 x 8 = 103,680,000 bytes against 102,400,000 available: both would
  // read 0.1 GB, so the message goes to three decimals to show the difference.
  sweep.orders = {100, 3600, 200};
  sweep.sweep = true;
  std::ostringstream sweep_err;
  EXPECT_FALSE(fits_in_memory(run_memory_need(sweep), {root.path(), {}}, sweep_err));
  EXPECT_EQ(sweep_err.str(),
            "velnor-bench: order 3600 needs 0.104 GB, more than the 0.102 GB of memory available "
            "(MemAvailable); see velnor-bench --help\n");
}

// A check's workers run at once, each with its own system beside the expected answers they
// share: the refusal counts them all, and the address space of one.
TEST(MemoryLimit, ACheckCountsEveryWorkerAndTheExpectedAnswers) {
  const FakeRoot root(
      std::map<std::string, std::string>{{"proc/meminfo", "MemAvailable:  1000000 kB\n"}});
  Options check;
  check.check.mode = CheckOptions::Mode::check;
  check.check.orders_given = true;
  check.orders = {3000};  // 72 MB a system
  std::ostringstream err;
  EXPECT_TRUE(fits_in_memory(check_memory_need(check, 2), {root.path(), {}}, err)) << err.str();
  // Fifteen systems of 72 MB alone make 1.08 GB, above the 1.024 GB available, while two workers
  // fit with room to spare.
  EXPECT_FALSE(fits_in_memory(check_memory_need(check, 15), {root.path(), {}}, err));
  EXPECT_EQ(err.str(),
            "velnor-bench: --check at order 3000 needs 1.3 GB for a worker on each of its 15 CPUs "
            "and the expected answers, more than the 1.0 GB of memory available (MemAvailable); "
            "see velnor-bench --help\n");
  // Each worker's address space holds the answers and its own run; making an answer the table
  // lacks takes two runs at once beside it.
  const struct {
    std::int32_t order;
    bool classic_only;
    // The made-up root has no proc/self/status, so nothing is taken off as in use and the message
    // shows the limit itself.
    std::uint64_t address_space;
    const char* said;
  } cases[] = {
      {3000, false, 200'000'000,
       "velnor-bench: --check at order 3000 needs 0.3 GB to make the expected answers, more than "
       "the 0.2 GB that its address-space limit leaves (ulimit -v); see velnor-bench --help\n"},
      {2500, true, 90'000'000,  // in the table: no second run
       "velnor-bench: --check at order 2500 needs 0.10 GB in each worker, its run and the "
       "expected answers, more than the 0.09 GB that its address-space limit leaves (ulimit -v); "
       "see velnor-bench --help\n"},
  };
  for (const auto& c : cases) {
    check.orders = {c.order};
    // The solver list is the same in both cases; this flag says whether it counts as given on the
    // command line.
    check.check.solvers_given = c.classic_only;
    check.solvers = {Solver::classic};
    std::ostringstream one_err;
    // Two workers fit the machine's memory, as shown above for order 3000, so the refusal can only
    // come from the address space.
    EXPECT_FALSE(
        fits_in_memory(check_memory_need(check, 2), {root.path(), c.address_space}, one_err));
    EXPECT_EQ(one_err.str(), c.said);
  }
}

}  // namespace
}  // namespace velnor::cli
