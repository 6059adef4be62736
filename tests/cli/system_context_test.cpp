// SPDX-License-Identifier: Apache-2.0
#include "machine/system_context.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "fake_sysfs.h"

namespace velnor::cli {
namespace {

// Checks the machine description: the caches of a processor, the local time as text and the
// context of the running machine. The cache tests write a fake sysfs tree under root_, read it
// into a topology and ask that for the caches of processor 0, so they cover both steps together.
// The time test changes the process-wide TZ and puts it back. The last test runs on whatever
// machine is at hand, so it checks only bounds and shapes.
TEST_F(FakeSysfs, ListsEachCacheOfAProcessorByLevel) {
  write(root_ / "online", "0");
  // Written first but expected last: the order of creation does not decide the result.
  add_cache(0, "index3", "3", "Unified", "32768K", "0-14");
  add_cache(0, "index0", "1", "Data", "32K", "0");
  add_cache(0, "index1", "1", "Instruction", "32K", "0");
  add_cache(0, "index2", "2", "Unified", "512K", "0,15");
  add_cache(0, "index4", "4", "Unified", "bogus", "0");                     // unreadable: left out
  std::filesystem::create_directories(root_ / "cpu0" / "cache" / "power");  // not a cache
  const auto caches = cache_infos(read_sysfs_topology(root_), 0);
  // Sizes are in bytes, and num_sharing counts the processors in the list: "0-14" gives 15, "0,15"
  // gives 2.
  const struct {
    const char* type;
    std::int32_t level;
    std::uint64_t size;
    std::int32_t num_sharing;
  } want[] = {{"Data", 1, 32768, 1},
              {"Instruction", 1, 32768, 1},
              {"Unified", 2, 524288, 2},
              {"Unified", 3, 33554432, 15}};
  // Stops the test on a mismatch, because the loop indexes want by the number of caches found.
  ASSERT_EQ(caches.size(), std::size(want));
  for (std::size_t i = 0; i < caches.size(); ++i) {
    EXPECT_EQ(caches[i].type, want[i].type) << i;
    EXPECT_EQ(caches[i].level, want[i].level) << i;
    EXPECT_EQ(caches[i].size, want[i].size) << i;
    EXPECT_EQ(caches[i].num_sharing, want[i].num_sharing) << i;
  }
}

// Values beyond every range the kernel uses: nothing overflows (the sanitizers stop on it) and
// no size wraps to a small number; what cannot be read is left out or unknown.
TEST_F(FakeSysfs, HostileCacheFilesGiveNoWrappedValues) {
  write(root_ / "online", "0");
  add_cache(0, "index0", "1", "Data", "17179869184G", "0");  // 2^64 bytes
  add_cache(0, "index1", "2", "Unified", "512K", "0-2147483647,0-2147483647");
  // 4294967296 is 2^32, which would become processor 0 if cut to 32 bits.
  add_cache(0, "index2", "3", "Unified", "8M", "0,4294967296");
  add_cache(0, "index3", "99999999999", "Unified", "8M", "0");
  add_cache(0, "index4", "4", "Unified", "18446744073709551615", "0-65535,0-65535");
  const auto caches = cache_infos(read_sysfs_topology(root_), 0);
  // An unusable size or level drops the whole cache (index0 and index3), while an unusable
  // processor list costs only the sharing count, which becomes 0.
  ASSERT_EQ(caches.size(), 3u);
  EXPECT_EQ(caches[0].level, 2);
  EXPECT_EQ(caches[0].size, 512u * 1024);
  EXPECT_EQ(caches[0].num_sharing, 0);  // unknown
  EXPECT_EQ(caches[1].level, 3);
  EXPECT_EQ(caches[1].num_sharing, 0);
  EXPECT_EQ(caches[2].level, 4);
  EXPECT_EQ(caches[2].size, 18446744073709551615u);
  EXPECT_EQ(caches[2].num_sharing, 65536);
}

TEST_F(FakeSysfs, AMissingTreeHasNoProcessorsAndNoCaches) {
  const Topology topology = read_sysfs_topology(root_ / "absent");
  EXPECT_TRUE(topology.cpus.empty());
  EXPECT_TRUE(cache_infos(topology, 0).empty());
}

TEST(SystemContext, WritesTheDateAsIsoWithTheOffset) {
  const char* old_zone = std::getenv("TZ");
  // Copied, because setenv may invalidate the string that getenv returned.
  const std::string saved = old_zone != nullptr ? old_zone : "";
  // POSIX counts the offset as what is added to local time to reach UTC, hence the minus sign for
  // a zone in the east.
  setenv("TZ", "XYZ-05:30", 1);  // 5 h 30 min east of UTC
  tzset();
  const std::string text = iso_local_time(0);
  // An unset TZ must be unset again, not set to empty: empty selects UTC, unset the system's
  // default zone.
  if (old_zone != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(text, "1970-01-01T05:30:00+05:30");
}

TEST(SystemContext, DescribesThisMachine) {
  const SystemContext context = current_system_context();
  EXPECT_FALSE(context.host_name.empty());
  EXPECT_GE(context.num_cpus, 1);
  EXPECT_GE(context.num_cpus_allowed, 1);
  // An affinity mask can allow fewer processors than the machine has.
  EXPECT_LE(context.num_cpus_allowed, context.num_cpus);
  EXPECT_FALSE(context.kernel_release.empty());
  EXPECT_TRUE(std::regex_match(
      context.date, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2}")))
      << context.date;
}

}  // namespace
}  // namespace velnor::cli
