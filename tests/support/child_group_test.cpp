// SPDX-License-Identifier: Apache-2.0
// The guard of the tests' child processes: a test that fails, or dies, leaves none behind.

#include "child_group.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace velnor::testing {
namespace {

// The processes of the group, by /proc: none once it has gone.
int members_of_group(pid_t group) {
  int members = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "stat");
    std::string text;
    if (!std::getline(file, text)) continue;
    // After the name in parentheses: state, parent, group.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    pid_t its_group = 0;
    if (fields >> state >> parent >> its_group && its_group == group && state != 'Z') ++members;
  }
  return members;
}

// A shell and a sleep it leaves in the background, both of the guard's group.
ChildGroup start_two_sleepers() {
  ChildGroup child = ChildGroup::fork_child();
  if (child.in_child()) {
    execl("/bin/sh", "sh", "-c", "sleep 600 & exec sleep 600", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

bool gone_within(pid_t group, std::chrono::seconds time) {
  const auto give_up = std::chrono::steady_clock::now() + time;
  while (members_of_group(group) > 0) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

pid_t started_group = -1;

// A test's body that fails its ASSERT while its child runs on.
void fail_with_a_child_running() {
  ChildGroup child = start_two_sleepers();
  ASSERT_TRUE(child.started());
  started_group = child.pid();
  while (members_of_group(child.pid()) < 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(false) << "on purpose";
}

TEST(ChildGroup, AFailingTestLeavesNoneOfItsChildsGroupBehind) {
  EXPECT_FATAL_FAILURE(fail_with_a_child_running(), "on purpose");
  ASSERT_GT(started_group, 0);
  // SIGKILL has been sent to the whole group; a loaded machine may take a moment to carry it out.
  EXPECT_TRUE(gone_within(started_group, std::chrono::seconds(10)));
}

TEST(ChildGroup, WaitingForTheChildEndsWhatItLeftInItsGroup) {
  ChildGroup child = ChildGroup::fork_child();
  if (child.in_child()) {
    execl("/bin/sh", "sh", "-c", "sleep 600 & exit 3", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(child.started());
  const int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_TRUE(gone_within(child.pid(), std::chrono::seconds(10)));
}

// A test process killed outright, as by a CTest timeout: no destructor runs, and its child still
// dies with it.
TEST(ChildGroup, ATestKilledOutrightTakesItsChildWithIt) {
  std::array<int, 2> report{};
  ASSERT_EQ(pipe(report.data()), 0);
  ChildGroup test = ChildGroup::fork_child();
  if (test.in_child()) {
    close(report[0]);
    ChildGroup child = ChildGroup::fork_child();
    if (child.in_child()) {
      execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
      _exit(127);
    }
    const pid_t pid = child.pid();
    if (write(report[1], &pid, sizeof pid) != sizeof pid) _exit(1);
    pause();
    _exit(0);
  }
  ASSERT_TRUE(test.started());
  close(report[1]);
  pid_t child = -1;
  ASSERT_EQ(read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  close(report[0]);
  ASSERT_GT(members_of_group(child), 0) << "the child never ran";
  kill(test.pid(), SIGKILL);
  ASSERT_TRUE(test.wait_unreaped());
  EXPECT_TRUE(gone_within(child, std::chrono::seconds(30))) << "the child outlived its test";
}

}  // namespace
}  // namespace velnor::testing
