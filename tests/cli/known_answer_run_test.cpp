// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "faulty_kernel_set.h"
#include "velnor/runner/runner.h"

namespace velnor::cli {
namespace {

// Runs the whole command line in this process through run_cli and checks how a difference from a
// known answer shows in the exit status, the two output streams and the JSON report. run() puts
// the program's name before the arguments and gathers the results in an Outcome, and verdicts()
// takes each run's answer out of the parsed report. The fault plan is state shared by the tests,
// so a test that wants a fault sets its plan before it calls run(), and the fixture puts back a
// harmless one around each test.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Handed to run_cli so that the tests can ask for this set with "--kernels faulty".
constexpr std::array<const KernelSet*, 1> kTestSets = {&testing::kFaultyKernelSet};

Outcome run(std::vector<const char*> args) {
  args.insert(args.begin(), "velnor-bench");
  std::ostringstream out;
  std::ostringstream err;
  const int status =
      run_cli(static_cast<int>(args.size()), args.data(), out, err, false, kTestSets);
  return {status, out.str(), err.str()};
}

// Each run's "known_answer", point by point.
std::vector<nlohmann::json> verdicts(const nlohmann::json& report) {
  std::vector<nlohmann::json> found;
  const auto add_runs = [&found](const nlohmann::json& point) {
    for (const auto& r : point["runs"]) found.push_back(r["known_answer"]);
  };
  // A report of several points holds them under "reports"; a report of one point has its "runs" at
  // the top level.
  if (report.contains("reports")) {
    for (const auto& point : report["reports"]) add_runs(point);
  } else {
    add_runs(report);
  }
  return found;
}

class KnownAnswerRun : public ::testing::Test {
 protected:
  // With cpu at -1 the plan applies on any CPU, so it is the huge number of calls to let pass that
  // keeps the flip from happening.
  void SetUp() override { testing::set_fault_plan({.cpu = -1, .after_calls = INT64_MAX}); }
  void TearDown() override { testing::set_fault_plan({.cpu = -1, .after_calls = INT64_MAX}); }
};

TEST_F(KnownAnswerRun, EveryRunAtATableOrderMatchesAndOthersHaveNone) {
  const Outcome outcome =
      run({"--orders", "200,201,256", "--solver", "classic,blocked", "--runs", "2", "--json"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // Three orders with two solvers and two runs make 12 answers, the order changing slowest. The
  // middle four belong to 201, which has no table entry: the key is there, but null.
  const std::vector<nlohmann::json> want = {"matches", "matches", "matches", "matches",
                                            nullptr,   nullptr,   nullptr,   nullptr,
                                            "matches", "matches", "matches", "matches"};
  EXPECT_EQ(verdicts(nlohmann::json::parse(outcome.out)), want);
  EXPECT_EQ(outcome.err.find("known answer"), std::string::npos) << outcome.err;
}

// A core that flips one bit of one factor: the four lines as they come, one line on stderr
// naming the order and what differs, and the status of a failed run.
TEST_F(KnownAnswerRun, ADifferenceIsAFailureSaidOnceOnStderr) {
  // The first run's factorisation passes and the later ones are flipped, so of the three runs the
  // second and third differ.
  testing::set_fault_plan({.cpu = -1, .after_calls = 1, .row = 3, .column = 4, .bit = 12});
  const Outcome text = run({"--kernels", "faulty", "--order", "200", "--runs", "3"});
  EXPECT_EQ(text.status, 1);
  const std::regex four_lines(
      "Mflop/s: [^\n]+\nTime: [^\n]+\nNorm Res: [^\n]+\nPrecision: [^\n]+\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(text.out.begin(), text.out.end(), four_lines),
                          std::sregex_iterator()),
            3)
      << text.out;
  EXPECT_NE(text.out.find("\nSummary of 3 runs"), std::string::npos) << text.out;
  const std::regex warning(
      "velnor-bench: warning: order 200 \\(classic solver\\) differs from its known answer, "
      "first in its factors: this machine computed wrong figures\n");
  EXPECT_TRUE(std::regex_search(text.err, warning)) << text.err;
  // The search starts one character past the first mention, so finding nothing means that two
  // differing runs gave a single warning.
  EXPECT_EQ(text.err.find("known answer", text.err.find("known answer") + 1), std::string::npos)
      << "said once: " << text.err;
}

TEST_F(KnownAnswerRun, TheJsonReportMarksTheRunsThatDiffer) {
  testing::set_fault_plan({.cpu = -1, .after_calls = 1, .row = 3, .column = 4, .bit = 12});
  const Outcome json = run({"--kernels", "faulty", "--order", "200", "--runs", "2", "--json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(verdicts(nlohmann::json::parse(json.out)),
            (std::vector<nlohmann::json>{"matches", "differs"}));
}

}  // namespace
}  // namespace velnor::cli
