// The runner as a script sees it: the real program, its streams and its exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

struct ProgramOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

ProgramOutcome run_program(const std::string& arguments) {
  const std::filesystem::path err_file =
      std::filesystem::temp_directory_path() / ("velnor-bench-err-" + std::to_string(getpid()));
  const std::string command =
      std::string(VELNOR_BENCH_COMMAND) + " " + arguments + " 2>" + err_file.string();
  ProgramOutcome outcome;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return outcome;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    outcome.out.append(buffer.data(), got);
  }
  const int wait_status = pclose(pipe);
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  std::ifstream err_stream(err_file);
  std::ostringstream err;
  err << err_stream.rdbuf();
  outcome.err = err.str();
  std::filesystem::remove(err_file);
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

}  // namespace
