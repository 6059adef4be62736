// SPDX-License-Identifier: Apache-2.0
// The runner when storage runs out; this program replaces the global allocation functions.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "failing_allocation.h"
#include "velnor/runner/runner.h"

#ifdef VELNOR_TEST_HWLOC
#include <hwloc.h>
#endif

namespace velnor::cli {
namespace {

using testing::AllocationWatch;
using testing::live_blocks;

// A stream that keeps what it is given in a fixed block, so that writing to it allocates nothing
// and an exhausted allocator is seen only by the runner.
class FixedBuffer : public std::streambuf {
 public:
  FixedBuffer() { setp(text_.data(), text_.data() + text_.size()); }
  std::string_view text() const { return {pbase(), static_cast<std::size_t>(pptr() - pbase())}; }

 private:
  std::array<char, 1 << 16> text_{};
};

TEST(Runner, AllocationFailureGetsItsMessageAndStatusOne) {
  const char* argv[] = {"velnor-bench"};
  std::ostringstream out;
  std::ostringstream err;
  int status = -1;
  {
    // The columns of the order-200 matrix: one block, 200 columns 208 doubles apart at a
    // cache-line boundary.
    const AllocationWatch watch({.fail_size = 200 * 208 * sizeof(double) + 63});
    status = run_cli(1, argv, out, err);
  }
  EXPECT_EQ(status, kExitRunFailed);
  EXPECT_TRUE(out.str().empty()) << out.str();
  EXPECT_NE(err.str().find("velnor-bench: bad allocation\n"), std::string::npos) << err.str();
}

#ifdef VELNOR_TEST_HWLOC
// This machine's topology as the runner reads it, written once to a file that hwloc reads in its
// place while this lives (HWLOC_XMLFILE): the runner sees the same machine and makes the same
// requests, without reading over a thousand sysfs files in each run.
class TopologyFromFile {
 public:
  TopologyFromFile()
      : path_(std::filesystem::temp_directory_path() /
              ("velnor-topology-" + std::to_string(getpid()) + ".xml")) {
    hwloc_topology_t topology = nullptr;
    if (hwloc_topology_init(&topology) != 0) return;
    // The runner's own flags (machine/topology_hwloc.cpp), so that the file holds what it reads.
    written_ = hwloc_topology_set_flags(topology, HWLOC_TOPOLOGY_FLAG_INCLUDE_DISALLOWED) == 0 &&
               hwloc_topology_set_icache_types_filter(topology, HWLOC_TYPE_FILTER_KEEP_ALL) == 0 &&
               hwloc_topology_load(topology) == 0 &&
               hwloc_topology_export_xml(topology, path_.c_str(), 0) == 0 &&
               setenv("HWLOC_XMLFILE", path_.c_str(), 1) == 0;
    hwloc_topology_destroy(topology);
  }
  ~TopologyFromFile() {
    unsetenv("HWLOC_XMLFILE");
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  TopologyFromFile(const TopologyFromFile&) = delete;
  TopologyFromFile& operator=(const TopologyFromFile&) = delete;

  bool written() const { return written_; }

 private:
  std::filesystem::path path_;
  bool written_ = false;
};
#endif

// From the options to the last line of the report, whichever request fails first.
TEST(Runner, EveryFailedAllocationGetsTheSameMessageAndStatusOne) {
#ifdef VELNOR_TEST_EMULATED
  GTEST_SKIP() << "each failed request reruns the whole command, which takes over ten minutes "
                  "under the emulator; the native builds run every case";
#endif
#ifdef VELNOR_TEST_HWLOC
  const TopologyFromFile topology;
  ASSERT_TRUE(topology.written()) << "could not write this machine's topology for hwloc";
#endif
  const std::vector<std::vector<const char*>> cases = {
      {"velnor-bench", "--order", "2", "--runs", "3"},
      {"velnor-bench", "--order", "2", "--runs", "3", "--json"},
      {"velnor-bench", "--orders", "2,3:4:1", "--solver", "classic,blocked", "--warmup", "1"},
      {"velnor-bench", "--orders", "2,3:4:1", "--solver", "classic,blocked", "--json"},
      {"velnor-bench", "--help"},
      {"velnor-bench", "--order", "x"},
  };
  for (const auto& args : cases) {
    const std::string shown = args.back();
    for (std::int64_t k = 1;; ++k) {
      ASSERT_LT(k, 100'000) << shown << ": still failing";
      const std::int64_t blocks_before = live_blocks();
      FixedBuffer out_buffer;
      FixedBuffer err_buffer;
      std::ostream out(&out_buffer);
      std::ostream err(&err_buffer);
      int status = -1;
      {
        const AllocationWatch watch({.fail_from_request = k});
        status = run_cli(static_cast<int>(args.size()), args.data(), out, err);
      }
      EXPECT_EQ(live_blocks(), blocks_before)
          << shown << ": leaked when request " << k << " failed";
      if (status != kExitRunFailed) {
        // No request failed: the command finished as it does with memory to spare.
        EXPECT_EQ(status, shown == "x" ? 2 : 0)
            << shown << ", request " << k << ": " << err_buffer.text();
        break;
      }
      EXPECT_TRUE(err_buffer.text().ends_with("velnor-bench: bad allocation\n"))
          << shown << ", request " << k << ": " << err_buffer.text();
    }
  }
}

}  // namespace
}  // namespace velnor::cli
