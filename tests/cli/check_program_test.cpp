// SPDX-License-Identifier: Apache-2.0
// The check's workers as processes: Ctrl-C ends a stress with the report so far and the
// preparation of the expected answers at once, and no worker outlives its parent. The program runs
// in a process group of its own, as a shell's job does.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_group.h"

namespace {

using velnor::testing::ChildGroup;

struct Child {
  ChildGroup group;
  int out = -1;
};

// What else a started program is given: its control group, and variables of its environment.
struct Setting {
  std::string group_procs;  // a cgroup.procs file to enter before the program starts
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::int32_t> cpus;  // its affinity, when given
};

// Starts the program with the arguments, Ctrl-C at its default, stdout on a pipe; stderr on a
// new pseudo-terminal when terminal is given, whose master side it receives.
Child start(const std::vector<std::string>& arguments, int* terminal = nullptr,
            const Setting& setting = {}) {
  std::array<int, 2> out_pipe{};
  if (pipe(out_pipe.data()) != 0) return {};
  Child child;
  child.group =
      terminal != nullptr ? ChildGroup::forkpty_child(terminal) : ChildGroup::fork_child();
  if (child.group.in_child()) {
    if (!setting.group_procs.empty() && !(std::ofstream(setting.group_procs) << getpid())) {
      _exit(126);
    }
    for (const auto& [name, value] : setting.environment) setenv(name.c_str(), value.c_str(), 1);
    if (!setting.cpus.empty()) {
      cpu_set_t mask;
      CPU_ZERO(&mask);
      for (const std::int32_t cpu : setting.cpus) CPU_SET(static_cast<std::size_t>(cpu), &mask);
      sched_setaffinity(0, sizeof mask, &mask);
    }
    signal(SIGINT, SIG_DFL);
    dup2(out_pipe[1], STDOUT_FILENO);
    std::vector<char*> argv;
    std::vector<std::string> copies;
    std::istringstream emulator(VELNOR_BENCH_EMULATOR);
    for (std::string word; emulator >> word;) copies.push_back(word);
    copies.emplace_back(VELNOR_BENCH_WITH_TEST_SETS);
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  child.out = out_pipe[0];
  return child;
}

std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  pid_t child = 0;
  while (file >> child) children.push_back(child);
  return children;
}

bool alive(pid_t pid) {
  // A zombie still answers kill(); its state in /proc says it has ended.
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(file, text);
  const std::size_t close_paren = text.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < text.size() &&
         text[close_paren + 2] != 'Z';
}

// Waits, up to a minute, until the program has as many workers as it may use CPUs.
std::vector<pid_t> wait_for_workers(pid_t pid) {
  const std::size_t wanted = static_cast<std::size_t>(sysconf(_SC_NPROCESSORS_ONLN));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::vector<pid_t> workers;
  while (std::chrono::steady_clock::now() < give_up) {
    workers = children_of(pid);
    cpu_set_t mask;
    sched_getaffinity(0, sizeof mask, &mask);
    if (workers.size() >=
        std::min<std::size_t>(wanted, static_cast<std::size_t>(CPU_COUNT(&mask)))) {
      return workers;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return workers;
}

// Reads until the writers close fd, or for two minutes at most: a program that does not end
// fails its test, and its group ends with it.
std::string read_all(int fd) {
  std::string text;
  std::array<char, 4096> buffer{};
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      ADD_FAILURE() << "the program did not end within two minutes";
      break;
    }
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

// The first two CPUs this process may run on, or fewer.
std::vector<std::int32_t> first_two_cpus() {
  cpu_set_t mask;
  sched_getaffinity(0, sizeof mask, &mask);
  std::vector<std::int32_t> cpus;
  for (std::int32_t cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &mask)) cpus.push_back(cpu);
  }
  return cpus;
}

// Reads the terminal until the text has come, or without one until the terminal closes with the
// program; returns what came.
std::string read_terminal(int terminal, const std::string& until = {}) {
  std::string got;
  std::array<char, 4096> buffer{};
  while (until.empty() || got.find(until) == std::string::npos) {
    const ssize_t n = read(terminal, buffer.data(), buffer.size());
    if (n <= 0) break;
    got.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return got;
}

TEST(StressProgram, CtrlCEndsItWithTheReportSoFarAndThenBySigint) {
  Child child = start({"--stress", "10m", "--orders", "50", "--json"});
  ASSERT_TRUE(child.group.started());
  const std::vector<pid_t> workers = wait_for_workers(child.group.pid());
  ASSERT_FALSE(workers.empty());
  kill(-child.group.pid(), SIGINT);  // as a terminal's Ctrl-C reaches the whole job
  const std::string out = read_all(child.out);
  const int status = child.group.wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  const nlohmann::json report = nlohmann::json::parse(out);
  EXPECT_EQ(report["verdict"], "interrupted");
  EXPECT_TRUE(report["interrupted"]);
  EXPECT_EQ(report["cpus"].size(), workers.size());
  for (const auto& cpu : report["cpus"]) EXPECT_TRUE(cpu["failure"].is_null()) << cpu;
  for (const pid_t worker : workers) EXPECT_FALSE(alive(worker)) << worker;
}

TEST(StressProgram, ItsLineOnATerminalShowsTheTimeLeftAndIsErasedAtTheEnd) {
  int terminal = -1;
  Child child = start({"--stress", "3s", "--orders", "50", "--load", "all"}, &terminal);
  ASSERT_TRUE(child.group.started());
  const std::string err = read_terminal(terminal);
  const std::string out = read_all(child.out);
  const int status = child.group.wait();
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << err;
  EXPECT_NE(err.find("\rvelnor-bench: stress, "), std::string::npos) << err;
  EXPECT_NE(err.find(" left, every CPU, "), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("\r\x1b[K")) << err;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_NE(out.find(": every result has the expected bits\n"), std::string::npos) << out;
}

TEST(CheckProgram, CtrlCEndsThePreparationOfAnOrderWithoutAKnownAnswerAtOnce) {
  const std::vector<std::int32_t> cpus = first_two_cpus();
  if (cpus.size() < 2) GTEST_SKIP() << "an order without a known answer needs two CPUs";
  // Order 6001's expected bits take the reference loops half a minute and more on two CPUs.
  int terminal = -1;
  Child child =
      start({"--check", "--orders", "6001", "--kernels", "reference", "--solver", "classic"},
            &terminal, {{}, {}, cpus});
  ASSERT_TRUE(child.group.started());
  const std::string announced = read_terminal(terminal, "Ctrl-C ends it\r\n");
  EXPECT_NE(announced.find("velnor-bench: order 6001 has no known answer: its expected bits are "
                           "computed first, on CPUs " +
                           std::to_string(cpus[0]) + " and " + std::to_string(cpus[1]) +
                           " at once, at least "),
            std::string::npos)
      << announced;
  const std::string shown = read_terminal(terminal, " of at least ");
  EXPECT_NE(shown.find("\rvelnor-bench: check, order 6001 has no known answer: its expected bits "
                       "on CPUs "),
            std::string::npos)
      << shown;
  kill(child.group.pid(), SIGINT);  // as the terminal's Ctrl-C
  // Far less than the preparation still needs: the signal ends it, not its end.
  bool ended = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(ended = child.group.has_ended()) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) child.group.end();
  const int status = child.group.wait();
  const std::string rest = read_terminal(terminal);
  close(terminal);
  const std::string out = read_all(child.out);
  ASSERT_TRUE(ended) << "Ctrl-C left the preparation running";
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE((shown + rest).ends_with("\r\x1b[K")) << "the line is erased: " << rest;
  EXPECT_EQ(out, "");
}

TEST(StressProgram, NoWorkerOutlivesItsParent) {
  Child child = start({"--stress", "10m", "--orders", "50"});
  ASSERT_TRUE(child.group.started());
  const std::vector<pid_t> workers = wait_for_workers(child.group.pid());
  ASSERT_FALSE(workers.empty());
  kill(child.group.pid(), SIGKILL);  // no chance to end them itself
  // Left unreaped, its group alive: the workers are to end by themselves, not by the guard.
  ASSERT_TRUE(child.group.wait_unreaped());
  close(child.out);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (const pid_t worker : workers) {
    while (alive(worker) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(alive(worker)) << worker;
  }
}

// A memory control group of the test's own, made under this process's own so that every limit
// above it still holds, with a limit on its memory and no swap; removed at the end, when the
// processes in it have gone.
class TestMemoryGroup {
 public:
  explicit TestMemoryGroup(std::uint64_t limit) {
    std::ifstream cgroups("/proc/self/cgroup");
    std::string base;
    bool unified = false;
    for (std::string line; std::getline(cgroups, line);) {
      const std::size_t second = line.find(':', line.find(':') + 1);
      const std::string controllers = line.substr(line.find(':') + 1, second - line.find(':') - 1);
      if (line.starts_with("0::") && std::filesystem::exists("/sys/fs/cgroup/cgroup.controllers")) {
        base = "/sys/fs/cgroup" + line.substr(second + 1);
        unified = true;
      } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
        base = "/sys/fs/cgroup/memory" + line.substr(second + 1);
      }
    }
    if (base.empty()) {
      reason_ = "no memory controller of cgroup v1 or v2 is mounted";
      return;
    }
    const std::filesystem::path dir =
        std::filesystem::path(base) / ("velnor-oom-test-" + std::to_string(getpid()));
    std::error_code error;
    if (!std::filesystem::create_directory(dir, error)) {
      reason_ = "cannot make a control group in " + base + ": " + error.message();
      return;
    }
    dir_ = dir;
    const auto write = [&dir](const char* file, std::uint64_t value) {
      return static_cast<bool>(std::ofstream(dir / file) << value << std::flush);
    };
    const bool limited = unified ? write("memory.max", limit) && write("memory.swap.max", 0)
                                 : write("memory.limit_in_bytes", limit);
    if (!unified && std::filesystem::exists(dir / "memory.memsw.limit_in_bytes")) {
      write("memory.memsw.limit_in_bytes", limit);
    }
    if (!limited) reason_ = "cannot set the memory limit of " + dir.string();
  }
  ~TestMemoryGroup() {
    if (dir_.empty()) return;
    // The kernel removes a group only once its last process has gone.
    for (int tries = 0; tries < 100 && rmdir(dir_.c_str()) != 0; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  TestMemoryGroup(const TestMemoryGroup&) = delete;
  TestMemoryGroup& operator=(const TestMemoryGroup&) = delete;

  bool ready() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }
  std::string procs() const { return (dir_ / "cgroup.procs").string(); }

 private:
  std::filesystem::path dir_;
  std::string reason_;
};

TEST(CheckProgram, AWorkerTheKernelKillsForWantOfMemoryIsNoFaultOfItsCpu) {
  const TestMemoryGroup group(256'000'000);
  if (!group.ready()) GTEST_SKIP() << group.reason();
  const std::vector<std::int32_t> cpus = first_two_cpus();
  const std::int32_t victim = cpus.back();
  // The greedy set's worker on the victim touches a gigabyte in a group of a quarter of one.
  Child child = start(
      {"--check", "--orders", "50", "--kernels", "greedy", "--solver", "classic", "--json"},
      nullptr,
      {group.procs(), {{"VELNOR_TEST_GREEDY_CPU", std::to_string(victim) + ",1000000000"}}, cpus});
  ASSERT_TRUE(child.group.started());
  const std::string out = read_all(child.out);
  const int status = child.group.wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const nlohmann::json report = nlohmann::json::parse(out);
  EXPECT_EQ(report["verdict"], "incomplete") << report["verdict_line"];
  for (const auto& cpu : report["cpus"]) {
    if (cpu["cpu"] == victim) {
      EXPECT_EQ(cpu["failure"]["kind"], "out_of_memory") << cpu["failure"];
    } else {
      EXPECT_TRUE(cpu["passed"]) << cpu;
    }
  }
  const std::string line = report["verdict_line"];
  EXPECT_NE(line.find("the worker was killed by the kernel's out-of-memory killer after 0 "
                      "solves, no fault of the CPU"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.find("SIGKILL"), std::string::npos) << line;
}

}  // namespace
