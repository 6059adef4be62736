// SPDX-License-Identifier: Apache-2.0
// The check's workers as processes: Ctrl-C ends a stress with the report so far, and no worker
// outlives its parent. The program runs in a process group of its own, as a shell's job does.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Child {
  pid_t pid = -1;
  int out = -1;
};

// Starts the program with the arguments, Ctrl-C at its default, stdout on a pipe; stderr on a
// new pseudo-terminal when terminal is given, whose master side it receives.
Child start(const std::vector<std::string>& arguments, int* terminal = nullptr) {
  std::array<int, 2> out_pipe{};
  if (pipe(out_pipe.data()) != 0) return {};
  Child child;
  child.pid = terminal != nullptr ? forkpty(terminal, nullptr, nullptr, nullptr) : fork();
  if (child.pid == 0) {
    if (terminal == nullptr) setpgid(0, 0);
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
  if (terminal == nullptr) setpgid(child.pid, child.pid);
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

std::string read_all(int fd) {
  std::string text;
  std::array<char, 4096> buffer{};
  ssize_t got = 0;
  while ((got = read(fd, buffer.data(), buffer.size())) > 0) {
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

TEST(StressProgram, CtrlCEndsItWithTheReportSoFarAndThenBySigint) {
  const Child child = start({"--stress", "10m", "--orders", "50", "--json"});
  ASSERT_GT(child.pid, 0);
  const std::vector<pid_t> workers = wait_for_workers(child.pid);
  ASSERT_FALSE(workers.empty());
  kill(-child.pid, SIGINT);  // as a terminal's Ctrl-C reaches the whole job
  const std::string out = read_all(child.out);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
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
  const Child child = start({"--stress", "3s", "--orders", "50", "--load", "all"}, &terminal);
  ASSERT_GT(child.pid, 0);
  std::string err;
  std::array<char, 4096> buffer{};
  for (;;) {  // until the terminal closes with the program
    const ssize_t got = read(terminal, buffer.data(), buffer.size());
    if (got <= 0) break;
    err.append(buffer.data(), static_cast<std::size_t>(got));
  }
  const std::string out = read_all(child.out);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << err;
  EXPECT_NE(err.find("\rvelnor-bench: stress, "), std::string::npos) << err;
  EXPECT_NE(err.find(" left, every CPU, "), std::string::npos) << err;
  EXPECT_TRUE(err.ends_with("\r\x1b[K")) << err;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_NE(out.find(": every result has the expected bits\n"), std::string::npos) << out;
}

TEST(StressProgram, NoWorkerOutlivesItsParent) {
  const Child child = start({"--stress", "10m", "--orders", "50"});
  ASSERT_GT(child.pid, 0);
  const std::vector<pid_t> workers = wait_for_workers(child.pid);
  ASSERT_FALSE(workers.empty());
  kill(child.pid, SIGKILL);  // no chance to end them itself
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  close(child.out);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (const pid_t worker : workers) {
    while (alive(worker) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(alive(worker)) << worker;
  }
}

}  // namespace
