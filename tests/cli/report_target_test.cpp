// SPDX-License-Identifier: Apache-2.0
// --output onto what is not a plain file: devices, FIFOs, links and files of several names, all
// made by the test in a directory of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "run_in_process.h"

namespace velnor::cli {
namespace {

const std::regex kFourLines(
    "Mflop/s: (inf|[0-9]+\\.[0-9]{2})\nTime: [0-9]+\\.[0-9]{4}\nNorm Res: 3\\.4500\n"
    "Precision: 2\\.22044605e-16\n");

class ReportTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("velnor-report-target-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  static std::string contents(const std::string& file) {
    std::ifstream stream(file);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
  }

  // Reads what writers give the FIFO until the last closes it; gives up after 60 s without one,
  // so that a FIFO replaced by a file fails the test instead of hanging it.
  static std::string read_fifo(const std::string& fifo) {
    std::string read;
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return read;
    bool written_to = false;
    for (int waits = 0; waits < 600;) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 100) == 0) {
        ++waits;
        continue;
      }
      std::array<char, 4096> buffer{};
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n > 0) {
        read.append(buffer.data(), static_cast<std::size_t>(n));
        written_to = true;
      } else if (n == 0 && written_to) {
        break;
      } else if (n == 0) {
        ++waits;  // no writer yet: a closed end reads as no data
        usleep(100'000);
      }
    }
    close(fd);
    return read;
  }

  static struct stat status_of(const std::string& file) {
    struct stat status {};
    EXPECT_EQ(lstat(file.c_str(), &status), 0) << file << ": " << std::strerror(errno);
    return status;
  }

  std::filesystem::path dir_;
};

TEST_F(ReportTarget, ACharacterDeviceIsWrittenIntoAndStaysADevice) {
  // The memory devices' numbers: 1,3 swallows everything, 1,7 refuses every write as full.
  const std::string null_device = path("null");
  const std::string full_device = path("full");
  if (mknod(null_device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0 ||
      mknod(full_device.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "this process may not make device nodes: " << std::strerror(errno);
  }
  const Outcome swallowed = run({"--output", null_device.c_str()});
  EXPECT_EQ(swallowed.status, kExitSuccess) << swallowed.err;
  const Outcome refused = run({"--output", full_device.c_str()});
  EXPECT_EQ(refused.status, kExitRunFailed);
  // A debug build warns first.
  EXPECT_TRUE(refused.err.ends_with("velnor-bench: cannot write " + full_device +
                                    ": No space left on device\n"))
      << refused.err;
  for (const auto& [device, minor] : {std::pair{null_device, 3U}, std::pair{full_device, 7U}}) {
    const struct stat status = status_of(device);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << device << " was replaced";
    EXPECT_EQ(minor(status.st_rdev), minor) << device;
  }
}

TEST_F(ReportTarget, AFifoGivesItsReaderTheWholeReportAndStaysAFifo) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  std::string read;
  std::thread reader([&] { read = read_fifo(fifo); });
  const Outcome outcome = run({"--output", fifo.c_str()});
  reader.join();
  EXPECT_EQ(outcome.status, kExitSuccess) << outcome.err;
  EXPECT_TRUE(std::regex_match(read, kFourLines)) << read;
  EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));
}

TEST_F(ReportTarget, ALinkIsFollowedAndTheFileKeepsItsModeAndItsOtherNames) {
  const std::string target = path("target");
  const std::string link = path("link");
  std::ofstream(target) << "an older report\n";
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink("target", link.c_str()), 0);
  const std::string shared = path("shared");
  const std::string other_name = path("other-name");
  std::ofstream(shared) << "an older report\n";
  ASSERT_EQ(::link(shared.c_str(), other_name.c_str()), 0);
  const std::string dangling = path("dangling");
  ASSERT_EQ(symlink("made-by-the-report", dangling.c_str()), 0);

  for (const std::string& name : {link, shared, dangling}) {
    const Outcome outcome = run({"--output", name.c_str()});
    EXPECT_EQ(outcome.status, kExitSuccess) << name << ": " << outcome.err;
  }
  EXPECT_TRUE(S_ISLNK(status_of(link).st_mode));
  EXPECT_TRUE(std::regex_match(contents(target), kFourLines)) << contents(target);
  EXPECT_EQ(status_of(target).st_mode & 07777, 0640U);
  // Both names of the file show the new report: it was written into, not replaced.
  EXPECT_TRUE(std::regex_match(contents(other_name), kFourLines)) << contents(other_name);
  EXPECT_EQ(status_of(shared).st_nlink, 2U);
  EXPECT_TRUE(S_ISLNK(status_of(dangling).st_mode));
  EXPECT_TRUE(std::regex_match(contents(path("made-by-the-report")), kFourLines));
  // Nothing else is left beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 6);
}

TEST_F(ReportTarget, ASocketCannotBeWrittenAndIsNamedBeforeAnyRun) {
  const std::string socket_path = path("socket");
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // An order that would take minutes: the call must end before it runs.
  const Outcome outcome = run({"--order", "10000", "--output", socket_path.c_str()});
  close(listening);
  EXPECT_EQ(outcome.status, kExitRunFailed);
  EXPECT_EQ(outcome.err,
            "velnor-bench: cannot write " + socket_path + ": No such device or address\n");
  EXPECT_TRUE(S_ISSOCK(status_of(socket_path).st_mode));
}

}  // namespace
}  // namespace velnor::cli
