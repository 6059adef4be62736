// SPDX-License-Identifier: Apache-2.0
// The runner as a script sees it: the real program, its streams and its exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "child_group.h"

namespace {

struct ProgramOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::filesystem::path err_file_path() {
  return std::filesystem::temp_directory_path() / ("velnor-bench-err-" + std::to_string(getpid()));
}

std::string read_and_remove(const std::filesystem::path& file) {
  std::ifstream stream(file);
  std::ostringstream text;
  text << stream.rdbuf();
  stream.close();
  std::filesystem::remove(file);
  return text.str();
}

// Runs the shell's command with SIGPIPE at its default, whatever this test inherited, its stdout
// on a pipe, read to its end, or on one whose reading end is already closed.
ProgramOutcome run_in_shell(const std::string& command, bool stdout_closed) {
  ProgramOutcome outcome;
  std::array<int, 2> pipe_ends{};
  if (pipe(pipe_ends.data()) != 0) return outcome;
  if (stdout_closed) close(pipe_ends[0]);
  velnor::testing::ChildGroup child = velnor::testing::ChildGroup::fork_child();
  if (child.in_child()) {
    signal(SIGPIPE, SIG_DFL);
    dup2(pipe_ends[1], STDOUT_FILENO);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  if (!stdout_closed) {
    std::array<char, 4096> buffer{};
    ssize_t got = 0;
    while ((got = read(pipe_ends[0], buffer.data(), buffer.size())) > 0) {
      outcome.out.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
  }
  const int wait_status = child.wait();
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return outcome;
}

// Runs the program through the shell, after the given shell commands (a limit, say).
ProgramOutcome run_program(const std::string& arguments, const std::string& before = "") {
  const std::filesystem::path err_file = err_file_path();
  ProgramOutcome outcome = run_in_shell(
      before + VELNOR_BENCH_COMMAND + " " + arguments + " 2>" + err_file.string(), false);
  outcome.err = read_and_remove(err_file);
  return outcome;
}

// Runs the program with its stdout on a pipe whose reading end is already closed. A shell
// reports a death by SIGPIPE as 141.
ProgramOutcome run_into_closed_pipe(const std::string& arguments) {
  const std::filesystem::path err_file = err_file_path();
  ProgramOutcome outcome = run_in_shell(
      std::string(VELNOR_BENCH_COMMAND) + " " + arguments + " 2>" + err_file.string(), true);
  outcome.err = read_and_remove(err_file);
  return outcome;
}

TEST(Program, PrintsTheFourLinesOnStdout) {
  const ProgramOutcome outcome = run_program("");
  EXPECT_EQ(outcome.status, 0);
  const std::regex four_lines(
      "Mflop/s: [0-9]+\\.[0-9]{2}\nTime: [0-9]+\\.[0-9]{4}\nNorm Res: 3\\.4500\n"
      "Precision: 2\\.22044605e-16\n");
  EXPECT_TRUE(std::regex_match(outcome.out, four_lines)) << outcome.out;
}

TEST(Program, RefusesBadInputWithStatusTwoAndNothingOnStdout) {
  const ProgramOutcome outcome = run_program("--order 0");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_TRUE(outcome.out.empty()) << outcome.out;
  EXPECT_EQ(outcome.err,
            "velnor-bench: --order: must be a whole number from 1 to 46340, not '0'; see "
            "velnor-bench --help\n");
}

TEST(Program, AReportThatCannotBeWrittenFailsWithStatusOne) {
  const ProgramOutcome outcome = run_program("--order 3 >/dev/full");
  EXPECT_EQ(outcome.status, 1);
  // A debug build warns first.
  EXPECT_TRUE(outcome.err.ends_with("velnor-bench: cannot write to standard output\n"))
      << outcome.err;
}

TEST(Program, AClosedPipeIsAWriteFailureNotADeathBySignal) {
  for (const char* arguments :
       {"--order 1 --runs 3000", "--order 1 --runs 3000 --json", "--help"}) {
    const ProgramOutcome outcome = run_into_closed_pipe(arguments);
    EXPECT_EQ(outcome.status, 1) << arguments;
    EXPECT_TRUE(outcome.err.ends_with("velnor-bench: cannot write to standard output\n"))
        << arguments << ": " << outcome.err;
  }
}

// AddressSanitizer reserves terabytes of address space and an emulator its own, so only a plain
// native build can run under a small limit.
#if defined(__SANITIZE_ADDRESS__) || VELNOR_BENCH_EMULATED
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

TEST(Program, AnAddressSpaceLimitGivesTheReportOrARefusalBeforeTheRun) {
  if (!kAddressSpaceCanBeLimited) GTEST_SKIP() << "this build cannot run under ulimit -v";
  // The report of 30,000 runs is written a run at a time, within 60 MB.
  const ProgramOutcome json = run_program("--order 1 --runs 30000 --json", "ulimit -v 60000; ");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(json.out.ends_with("\n  }\n}\n")) << json.out.size() << " bytes";
  // A system of 72 MB does not fit, and is refused before anything is allocated.
  const ProgramOutcome text = run_program("--order 3000", "ulimit -v 60000; ");
  EXPECT_EQ(text.status, 2);
  EXPECT_TRUE(text.out.empty());
  // The figures take as many decimals as it takes to tell them apart: what the limit leaves
  // moves by megabytes with the libraries the runner is linked with.
  const std::regex said(
      "velnor-bench: --order 3000 needs (0\\.07 GB, more than the 0\\.0[0-6]|0\\.1 GB, more "
      "than the 0\\.0) GB that its address-space limit leaves \\(ulimit -v\\); see "
      "velnor-bench --help\n");
  EXPECT_TRUE(std::regex_match(text.err, said)) << text.err;
}

TEST(Program, MoreThreadsThanTheProcessorsAllowedAreWarnedAbout) {
  const ProgramOutcome outcome =
      run_program("--order 50 --solver blocked --threads 3", "taskset -c 0 ");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.err.find("velnor-bench: warning: 3 threads on the 1 processor this process "
                             "may use: they take turns, and the rate falls\n"),
            std::string::npos)
      << outcome.err;
}

// The preloaded library makes every thread start after the first `allowed` fail. A program run
// under an emulator would preload it into the emulator, and AddressSanitizer wants to be first.
std::string thread_starts_allowed(int allowed) {
  return std::string("LD_PRELOAD=") + VELNOR_FAILING_THREAD_START +
         " VELNOR_TEST_THREAD_STARTS=" + std::to_string(allowed) +
         " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" ";
}

TEST(Program, ThreadsTheSystemWillNotStartAreCountedInOneLineWithStatusOne) {
  if (VELNOR_BENCH_EMULATED) GTEST_SKIP() << "the preload would go to the emulator";
  for (const int allowed : {0, 2}) {
    const ProgramOutcome outcome =
        run_program("--order 300 --solver blocked --threads 4", thread_starts_allowed(allowed));
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_TRUE(outcome.out.empty()) << outcome.out;
    const std::string said = "velnor-bench: the system started only " +
                             std::to_string(allowed + 1) +
                             " of the 4 threads asked for (Resource temporarily unavailable";
    EXPECT_NE(outcome.err.find(said), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(")\n")) << outcome.err;
    EXPECT_EQ(outcome.err.find("bad allocation"), std::string::npos) << outcome.err;
  }
}

// A sanitizer starts threads of its own at exit, which the limit stops too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || VELNOR_BENCH_EMULATED
constexpr bool kProcessesCanBeLimited = false;
#else
constexpr bool kProcessesCanBeLimited = true;
#endif

TEST(Program, ALimitOnProcessesIsNamedWhenItStopsTheThreadsOrTheWorkers) {  // ulimit -u
  if (!kProcessesCanBeLimited) GTEST_SKIP() << "this build cannot run under ulimit -u";
  // The limit binds no process with root's privileges: the program then runs as nobody.
  const std::string as_user = geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup "
                                               "--clear-groups "
                                             : "";
  // On fewer processors than threads the runner first warns that they will take turns.
  const std::string turns =
      "(velnor-bench: warning: [24] threads on the [123] processors? this process may use: they "
      "take turns, and the rate falls\n)?";
  const struct {
    const char* limit;
    const char* arguments;
    std::string said;
  } cases[] = {
      {"3", "--order 300 --solver blocked --threads 4",
       turns + "velnor-bench: the system started only [123] of the 4 threads asked for "
               "\\(Resource temporarily unavailable; this user may have 3 processes and threads "
               "at once \\(ulimit -u\\)\\)\n"},
      {"1", "--order 300 --solver blocked --threads 2",
       turns + "velnor-bench: the system started only 1 of the 2 threads asked for \\(Resource "
               "temporarily unavailable; this user may have 1 process or thread at once "
               "\\(ulimit -u\\)\\)\n"},
      {"1", "--check --orders 50 --kernels generic --solver classic",
       "velnor-bench: cannot start a worker process for CPU [0-9]+ \\(Resource temporarily "
       "unavailable; this user may have 1 process or thread at once \\(ulimit -u\\)\\)\n"},
  };
  for (const auto& c : cases) {
    const ProgramOutcome outcome =
        run_program(c.arguments, std::string("prlimit --nproc=") + c.limit + " " + as_user);
    EXPECT_EQ(outcome.status, 1) << c.arguments << ": " << outcome.err;
    EXPECT_TRUE(std::regex_match(outcome.err, std::regex(c.said)))
        << c.arguments << ": " << outcome.err;
  }
}

}  // namespace
