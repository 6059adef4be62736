// SPDX-License-Identifier: Apache-2.0
// The runner on a terminal: its progress line on stderr, and Ctrl-C. The program runs under a
// pseudo-terminal with stdout on a pipe, as `velnor-bench ... | tools/plot` runs in a shell.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "child_group.h"

namespace {

// A call of a few seconds, well past the quiet second before the progress line shows, in a
// release build, in a sanitized debug build or under an emulator (both some forty times slower),
// on the fastest cores at hand (about 4 s and 3 s on a Zen 5 core with AVX-512); no order is
// singular, so no warning follows.
#if defined(__SANITIZE_ADDRESS__) || VELNOR_BENCH_EMULATED
constexpr const char* kLongerThanASecond = "--orders 300,400,500,600 --runs 12";
#else
constexpr const char* kLongerThanASecond = "--orders 600,700,900,1000 --runs 30";
#endif
// A call of hours, to be interrupted.
constexpr const char* kEndless = "--order 1000 --runs 1000000";

constexpr const char* kErase = "\r\x1b[K";

using velnor::testing::ChildGroup;

struct Child {
  ChildGroup group;
  int terminal = -1;  // the pseudo-terminal's master side: the child's stderr; -1 without one
  int err = -1;       // the child's stderr when it is not a terminal
  int out = -1;       // the child's stdout
};

// Starts the shell's command, stderr on a new pseudo-terminal or on a pipe.
Child start_in_shell(const char* shell, const std::string& command, bool on_terminal) {
  std::array<int, 2> out_pipe{};
  std::array<int, 2> err_pipe{};
  if (pipe(out_pipe.data()) != 0 || pipe(err_pipe.data()) != 0) return {};
  Child child;
  child.group = on_terminal ? ChildGroup::forkpty_child(&child.terminal) : ChildGroup::fork_child();
  if (child.group.in_child()) {
    signal(SIGINT, SIG_DFL);
    dup2(out_pipe[1], STDOUT_FILENO);
    if (!on_terminal) dup2(err_pipe[1], STDERR_FILENO);
    execl(shell, shell, "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  child.out = out_pipe[0];
  if (on_terminal) {
    close(err_pipe[0]);
  } else {
    child.err = err_pipe[0];
  }
  return child;
}

// Starts the runner with the arguments, stderr on a new pseudo-terminal or on a pipe.
Child start(const std::string& arguments, bool on_terminal) {
  return start_in_shell("/bin/sh", std::string("exec ") + VELNOR_BENCH_COMMAND + " " + arguments,
                        on_terminal);
}

// Appends what fd has to text, waiting at most timeout; returns false at its end.
bool read_some(int fd, std::string& text, std::chrono::milliseconds timeout) {
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return true;
  std::array<char, 4096> buffer{};
  const ssize_t got = read(fd, buffer.data(), buffer.size());
  if (got <= 0) return false;  // a pseudo-terminal ends with EIO once the child has gone
  text.append(buffer.data(), static_cast<std::size_t>(got));
  return true;
}

// Reads until the writers close fd, or for two minutes at most: a program that does not end
// fails its test, and its group ends with it.
std::string read_to_end(int fd) {
  std::string text;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (read_some(fd, text, std::chrono::seconds(1))) {
    if (std::chrono::steady_clock::now() >= give_up) {
      ADD_FAILURE() << "the program did not end within two minutes";
      break;
    }
  }
  close(fd);
  return text;
}

struct Ended {
  int status = -1;  // the exit status, or -1 when a signal ended it
  int signal = 0;   // the signal that ended it, or 0
  std::string out;
  std::string err;
};

Ended wait_for(Child& child, std::string err_so_far = {}) {
  Ended ended;
  // Drain stderr first: the child may block writing to it.
  const int err_fd = child.terminal >= 0 ? child.terminal : child.err;
  ended.err = err_so_far + read_to_end(err_fd);
  ended.out = read_to_end(child.out);
  const int wait_status = child.group.wait();
  ended.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  ended.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  return ended;
}

// Reads the terminal until the progress line shows; returns what it read.
std::string until_progress_shows(const Child& child) {
  std::string text;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (text.find("velnor-bench: run ") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up &&
         read_some(child.terminal, text, std::chrono::milliseconds(100))) {
  }
  return text;
}

TEST(ProgressLine, OnATerminalItIsRewrittenInPlaceAndErasedAtTheEnd) {
  Child child = start(kLongerThanASecond, true);
  ASSERT_TRUE(child.group.started());
  const Ended ended = wait_for(child);
  EXPECT_EQ(ended.status, 0) << ended.err;
  // Warnings first (a terminal ends their lines with \r\n), then the line rewritten in place
  // after each carriage return, and at last erased; after it only the warnings that the finished
  // runs tell (a wide spread).
  const std::size_t erased = ended.err.rfind(kErase);
  ASSERT_NE(erased, std::string::npos) << testing::PrintToString(ended.err);
  const std::string before = ended.err.substr(0, erased + std::string_view(kErase).size());
  const std::regex warnings_after("(velnor-bench: warning: [^\r\n]*\r\n)*");
  EXPECT_TRUE(std::regex_match(ended.err.substr(before.size()), warnings_after))
      << testing::PrintToString(ended.err);
  const std::size_t warnings_end = before.rfind('\n');
  const std::string line_text =
      warnings_end == std::string::npos ? before : before.substr(warnings_end + 1);
  ASSERT_TRUE(line_text.starts_with('\r')) << testing::PrintToString(ended.err);
  std::vector<std::string> drawn;
  for (std::size_t at = 1, next = 0; at <= line_text.size(); at = next + 1) {
    next = std::min(line_text.find('\r', at), line_text.size());
    drawn.push_back(line_text.substr(at, next - at));
  }
  ASSERT_GE(drawn.size(), 2u) << ended.err;
  EXPECT_EQ(drawn.back(), "\x1b[K") << "erased at the end";
  drawn.pop_back();
  // The sweep is interleaved: its seed said before the runs, the rounds counted on the line.
  EXPECT_NE(before.find("velnor-bench: sweep interleaved from seed "), std::string::npos)
      << testing::PrintToString(ended.err);
  const std::regex progress(
      "velnor-bench: run [0-9]+ of [0-9]+, round [0-9]+ of (12|30), order [0-9]+, [^,]+ elapsed"
      "(, about [^,]+ left)?\x1b\\[K");
  for (const std::string& line : drawn) EXPECT_TRUE(std::regex_match(line, progress)) << line;
  // The report on stdout holds only the table.
  EXPECT_EQ(ended.out.find("velnor-bench"), std::string::npos) << ended.out;
  EXPECT_EQ(ended.out.rfind("order  solver", 0), 0u) << ended.out;
}

TEST(ProgressLine, IsNotShownWhenStderrIsNotATerminal) {
  Child child = start(kLongerThanASecond, false);
  ASSERT_TRUE(child.group.started());
  const Ended ended = wait_for(child);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(ended.err.find('\r'), std::string::npos) << ended.err;
  EXPECT_EQ(ended.err.find("velnor-bench: run "), std::string::npos) << ended.err;
  EXPECT_EQ(ended.out.rfind("order  solver", 0), 0u) << ended.out;
}

// A shell that waits for a program and sees it die by SIGINT stops too; one that sees it exit,
// even with 130, takes the signal to have been handled and goes on.
TEST(Interrupt, CtrlCOnTheTerminalEndsTheCallBySigintAndNoReport) {
  Child child = start(kEndless, true);
  ASSERT_TRUE(child.group.started());
  const std::string shown = until_progress_shows(child);
  ASSERT_NE(shown.find("velnor-bench: run "), std::string::npos) << shown;
  const char ctrl_c = '\x03';  // the terminal sends SIGINT to the program
  ASSERT_EQ(write(child.terminal, &ctrl_c, 1), 1);
  const Ended ended = wait_for(child, shown);
  EXPECT_EQ(ended.signal, SIGINT) << "exit status " << ended.status;
  EXPECT_TRUE(ended.out.empty()) << ended.out;
  // The terminal echoes the Ctrl-C as "^C", before or after the program's erasing.
  std::string err = ended.err;
  for (auto echo = err.find("^C"); echo != std::string::npos; echo = err.find("^C")) {
    err.erase(echo, 2);
  }
  EXPECT_TRUE(err.ends_with(kErase)) << ended.err;
}

TEST(Interrupt, SigintWithoutATerminalEndsTheCallBySigintAndNoReport) {
  // The last one makes megabytes of report a second, none of which may reach stdout.
  const std::string endless = kEndless;
  const std::string cases[] = {endless, endless + " --json", "--order 1 --runs 1000000 --json"};
  for (const std::string& args : cases) {
    Child child = start(args, false);
    ASSERT_TRUE(child.group.started());
    std::string err;
    read_some(child.err, err, std::chrono::milliseconds(500));
    kill(child.group.pid(), SIGINT);
    const Ended ended = wait_for(child, err);
    EXPECT_EQ(ended.signal, SIGINT) << args << ": exit status " << ended.status;
    EXPECT_TRUE(ended.out.empty()) << args << ": " << ended.out.size() << " bytes";
    EXPECT_EQ(ended.err.find('\r'), std::string::npos) << ended.err;
  }
}

TEST(LongCall, IsAnnouncedBeforeItsRunsWithItsLeastDuration) {
  Child child = start("--order 2001 --runs 100000", false);
  ASSERT_TRUE(child.group.started());
  std::string err;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (err.find("Ctrl-C ends it\n") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up &&
         read_some(child.err, err, std::chrono::milliseconds(100))) {
  }
  kill(child.group.pid(), SIGINT);
  const Ended ended = wait_for(child, err);
  EXPECT_EQ(ended.signal, SIGINT);
  const std::regex notice(
      "(.*\n)?velnor-bench: this call will take at least [0-9]+ h [0-9]{2} min \\(at [0-9]+ "
      "Mflop/s at order 1000 with the classic solver, measured just now\\); Ctrl-C ends it\n");
  EXPECT_TRUE(std::regex_match(ended.err, notice)) << ended.err;
}

TEST(Interrupt, CtrlCStopsAShellLoopAroundTheProgram) {
  // bash, as a user's shell, waits out a program that got the terminal's SIGINT and goes on with
  // the loop unless the program died by it.
  const std::string loop = std::string("for n in 1 2 3; do ") + VELNOR_BENCH_COMMAND + " " +
                           kEndless + " >/dev/null; echo \"rc=$?\"; done";
  Child child = start_in_shell("/bin/bash", loop, true);
  ASSERT_TRUE(child.group.started());
  const std::string shown = until_progress_shows(child);
  ASSERT_NE(shown.find("velnor-bench: run "), std::string::npos) << shown;
  const char ctrl_c = '\x03';
  ASSERT_EQ(write(child.terminal, &ctrl_c, 1), 1);
  // A loop that goes on runs for hours: give it time to end, then end it.
  std::string err = shown;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool terminal_closed = false;  // the shell is ending: it closes the terminal first
  while (!terminal_closed && std::chrono::steady_clock::now() < give_up) {
    terminal_closed = !read_some(child.terminal, err, std::chrono::milliseconds(100));
  }
  const bool still_running = !terminal_closed && !child.group.has_ended();
  if (still_running) kill(-child.group.pid(), SIGKILL);
  const Ended ended = wait_for(child, err);
  EXPECT_FALSE(still_running) << "the loop went on after Ctrl-C";
  EXPECT_EQ(ended.signal, SIGINT);
  EXPECT_EQ(ended.out.find("rc="), std::string::npos) << ended.out;
}

// The default call, with stderr on a terminal, where the progress line's thread cannot start.
TEST(ProgressLine, AThreadTheSystemWillNotStartLeavesTheLineUnshownAndTheRunWhole) {
  if (VELNOR_BENCH_EMULATED) GTEST_SKIP() << "the preload would go to the emulator";
  const std::string command = std::string("exec env LD_PRELOAD=") + VELNOR_FAILING_THREAD_START +
                              " VELNOR_TEST_THREAD_STARTS=0 ASAN_OPTIONS=\"$ASAN_OPTIONS:"
                              "verify_asan_link_order=0\" " +
                              VELNOR_BENCH_COMMAND;
  Child child = start_in_shell("/bin/sh", command, true);
  ASSERT_TRUE(child.group.started());
  const Ended ended = wait_for(child);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(ended.err.find("terminate"), std::string::npos) << ended.err;
  EXPECT_TRUE(std::regex_match(ended.out, std::regex("Mflop/s: [0-9.]+\nTime: [0-9.]+\n"
                                                     "Norm Res: 3\\.4500\nPrecision: [0-9.e-]+\n")))
      << ended.out;
}

// A directory of the test's own, removed however the test ends.
class InterruptedOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  const std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("velnor-interrupt-" + std::to_string(getpid()));
};

// The report's file keeps its former contents, and no part of the new report lies beside it.
TEST_F(InterruptedOutput, AnInterruptedCallLeavesTheOutputFileAsItWas) {
  const std::filesystem::path file = dir_ / "report.json";
  std::ofstream(file) << "an older report\n";
  Child child = start("--order 1 --runs 1000000 --json --output " + file.string(), false);
  ASSERT_TRUE(child.group.started());
  std::string err;
  read_some(child.err, err, std::chrono::milliseconds(500));
  kill(child.group.pid(), SIGINT);
  const Ended ended = wait_for(child, err);
  EXPECT_EQ(ended.signal, SIGINT) << "exit status " << ended.status;
  std::ifstream stream(file);
  std::string kept;
  std::getline(stream, kept);
  EXPECT_EQ(kept, "an older report");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
