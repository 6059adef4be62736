// SPDX-License-Identifier: Apache-2.0
#include "system_context.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace velnor::cli {
namespace {

TEST(SystemContext, ReadsSysfsSizesAndProcessorLists) {
  EXPECT_EQ(parse_cache_size("32K"), 32u * 1024);
  EXPECT_EQ(parse_cache_size("32768K"), 32u * 1024 * 1024);
  EXPECT_EQ(parse_cache_size("8M"), 8u * 1024 * 1024);
  EXPECT_EQ(parse_cache_size("1024"), 1024u);
  EXPECT_EQ(parse_cache_size("K"), std::nullopt);
  EXPECT_EQ(parse_cache_size("12Q"), std::nullopt);

  EXPECT_EQ(count_cpu_list("0"), 1);
  EXPECT_EQ(count_cpu_list("0-14"), 15);
  EXPECT_EQ(count_cpu_list("0,8"), 2);
  EXPECT_EQ(count_cpu_list("0-3,8-11,15"), 9);
  EXPECT_EQ(count_cpu_list("3-1"), std::nullopt);
  EXPECT_EQ(count_cpu_list("a"), std::nullopt);
}

// A cache directory as the kernel lays it out, written into a scratch directory.
class CacheDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("velnor-cache-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void add(const char* index, const char* level, const char* type, const char* size,
           const char* shared) {
    const auto index_dir = dir_ / index;
    std::filesystem::create_directories(index_dir);
    std::ofstream(index_dir / "level") << level << '\n';
    std::ofstream(index_dir / "type") << type << '\n';
    std::ofstream(index_dir / "size") << size << '\n';
    std::ofstream(index_dir / "shared_cpu_list") << shared << '\n';
  }

  std::filesystem::path dir_;
};

TEST_F(CacheDirectory, ListsEachCacheByLevel) {
  add("index3", "3", "Unified", "32768K", "0-14");
  add("index0", "1", "Data", "32K", "0");
  add("index1", "1", "Instruction", "32K", "0");
  add("index2", "2", "Unified", "512K", "0,15");
  add("index4", "4", "Unified", "bogus", "0");          // unreadable: left out
  std::filesystem::create_directories(dir_ / "power");  // not a cache
  const auto caches = read_caches(dir_);
  ASSERT_EQ(caches.size(), 4u);
  const struct {
    const char* type;
    std::int32_t level;
    std::uint64_t size;
    std::int32_t num_sharing;
  } want[] = {{"Data", 1, 32768, 1},
              {"Instruction", 1, 32768, 1},
              {"Unified", 2, 524288, 2},
              {"Unified", 3, 33554432, 15}};
  for (std::size_t i = 0; i < caches.size(); ++i) {
    EXPECT_EQ(caches[i].type, want[i].type) << i;
    EXPECT_EQ(caches[i].level, want[i].level) << i;
    EXPECT_EQ(caches[i].size, want[i].size) << i;
    EXPECT_EQ(caches[i].num_sharing, want[i].num_sharing) << i;
  }
}

TEST_F(CacheDirectory, AMissingDirectoryHasNoCaches) {
  EXPECT_TRUE(read_caches(dir_ / "absent").empty());
}

TEST(SystemContext, WritesTheDateAsIsoWithTheOffset) {
  const char* old_zone = std::getenv("TZ");
  const std::string saved = old_zone != nullptr ? old_zone : "";
  setenv("TZ", "XYZ-05:30", 1);  // 5 h 30 min east of UTC
  tzset();
  const std::string text = iso_local_time(0);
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
  EXPECT_LE(context.num_cpus_allowed, context.num_cpus);
  EXPECT_FALSE(context.kernel_release.empty());
  EXPECT_TRUE(std::regex_match(
      context.date, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2}")))
      << context.date;
}

}  // namespace
}  // namespace velnor::cli
