// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velnor::cli {

// A processor directory tree as the kernel lays out /sys/devices/system/cpu, in a scratch
// directory.
class FakeSysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's trees.
    // Within one process the tests share the name, so each depends on TearDown having removed the
    // tree before the next begins.
    root_ = std::filesystem::temp_directory_path() / ("velnor-sysfs-" + std::to_string(getpid()));
    std::filesystem::create_directories(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void write(const std::filesystem::path& file, const std::string& text) {
    // Creating the parents first lets a test name a file at any depth; without it the stream would
    // fail to open and write nothing, with no error raised.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << '\n';
  }
  void add_cache(int cpu, const char* index, const char* level, const char* type, const char* size,
                 const char* shared) {
    const auto dir = root_ / ("cpu" + std::to_string(cpu)) / "cache" / index;
    write(dir / "level", level);
    write(dir / "type", type);
    write(dir / "size", size);
    write(dir / "shared_cpu_list", shared);
  }

  std::filesystem::path root_;
};

}  // namespace velnor::cli
