// SPDX-License-Identifier: Apache-2.0
// Sweeps through the command line: --orders, a list of solvers, --warmup and their reports.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "run_in_process.h"

namespace velnor::cli {
namespace {

std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// The figures a run gives the same on every run; the time and the rate vary.
constexpr const char* kExactFigures[] = {
    "norm_res",     "precision",    "operation_count",     "largest_element",
    "residual_max", "solution_max", "normalised_residual", "zero_pivot"};

TEST(SweepOption, EachReportIsTheSingleRunsReportWithoutItsContext) {
  const Outcome sweep =
      run({"--orders", "10,100,256", "--solver", "classic,blocked", "--runs", "2", "--json"});
  ASSERT_EQ(sweep.status, kExitSuccess) << sweep.err;
  const auto document = nlohmann::ordered_json::parse(sweep.out);
  EXPECT_EQ(keys_of(document), (std::vector<std::string>{"reports", "context"}));
  const auto& reports = document["reports"];
  ASSERT_EQ(reports.size(), 6u);
  std::size_t i = 0;
  for (const char* order : {"10", "100", "256"}) {  // 256 is singular: NaN written as null
    for (const char* solver : {"classic", "blocked"}) {
      const auto& got = reports[i++];
      const Outcome single = run({"--order", order, "--solver", solver, "--runs", "2", "--json"});
      auto want = nlohmann::ordered_json::parse(single.out);
      want.erase("context");
      EXPECT_EQ(keys_of(got), keys_of(want)) << order << " " << solver;
      EXPECT_EQ(got["order"], want["order"]);
      EXPECT_EQ(got["solver"], want["solver"]);
      ASSERT_EQ(got["runs"].size(), 2u);
      for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_EQ(keys_of(got["runs"][r]), keys_of(want["runs"][r]));
        for (const char* key : kExactFigures) {
          EXPECT_EQ(got["runs"][r][key], want["runs"][r][key]) << order << " " << solver << key;
        }
      }
      EXPECT_EQ(keys_of(got["summary"]), keys_of(want["summary"]));
    }
  }
}

TEST(SweepOption, TheContextDescribesTheMachineAndTheWarmUp) {
  for (const char* args_warmup : {"0", "3"}) {
    for (const bool sweep : {false, true}) {
      std::vector<const char*> args = {"--json", "--warmup", args_warmup};
      args.insert(args.end(), {sweep ? "--orders" : "--order", "5"});
      const Outcome outcome = run(args);
      ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
      const auto context = nlohmann::json::parse(outcome.out)["context"];
      EXPECT_EQ(context["warmup"], std::stoi(args_warmup));
      for (const char* key : {"processor", "compiler", "compiler_version", "engine_flags",
                              "build_type", "kernels", "date", "host_name", "kernel_release"}) {
        EXPECT_TRUE(context[key].is_string()) << key;
      }
      EXPECT_GE(context["num_cpus"].get<int>(), 1);
      EXPECT_GE(context["num_cpus_allowed"].get<int>(), 1);
      EXPECT_TRUE(context["frequency_governor"].is_string() ||
                  context["frequency_governor"].is_null());
      ASSERT_TRUE(context["caches"].is_array());
      for (const auto& cache : context["caches"]) {
        EXPECT_TRUE(cache["type"].is_string());
        EXPECT_GE(cache["level"].get<int>(), 1);
        EXPECT_GT(cache["size"].get<std::uint64_t>(), 0u);
        EXPECT_TRUE(cache["num_sharing"].is_number_integer());
      }
    }
  }
}

TEST(SweepOption, ASingleOrderAndSolverKeepTheirReport) {
  // The single report's own keys, with the warm-up runs left out of its runs.
  const Outcome outcome = run({"--order", "12", "--runs", "3", "--warmup", "2", "--json"});
  ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
  const auto report = nlohmann::ordered_json::parse(outcome.out);
  EXPECT_EQ(keys_of(report),
            (std::vector<std::string>{"order", "solver", "threads", "runs", "summary", "context"}));
  EXPECT_EQ(report["runs"].size(), 3u);
  const Outcome text = run({"--order", "12", "--warmup", "2"});
  EXPECT_EQ(text.out.rfind("Mflop/s: ", 0), 0u) << text.out;
  // Two solvers at one order compare them: a sweep's report.
  const Outcome both = run({"--order", "12", "--solver", "classic,blocked", "--json"});
  ASSERT_EQ(both.status, kExitSuccess) << both.err;
  const auto sweep = nlohmann::ordered_json::parse(both.out);
  ASSERT_EQ(sweep["reports"].size(), 2u);
  EXPECT_EQ(sweep["reports"][0]["solver"], "classic");
  EXPECT_EQ(sweep["reports"][1]["solver"], "blocked");
  EXPECT_EQ(sweep["reports"][1]["order"], 12);
}

TEST(SweepOption, TheTextReportIsATableWithARowPerOrderAndSolver) {
  const Outcome outcome =
      run({"--orders", "2:6:2,100", "--solver", "blocked,classic", "--runs", "3", "--warmup", "1"});
  ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
  const std::string number = "([0-9]+\\.[0-9]{2}|inf)";
  const std::string heading =
      "order  solver   threads     runs   Mflop/s min          q1      median          q3         "
      "max"
      "   MAD %   median time   Norm Res\n";
  // Each row's residual column holds the Norm Res of a single run at its order.
  std::string rows;
  for (const char* order : {"2", "4", "6", "100"}) {
    const Outcome single = run({"--order", order});
    const auto at = single.out.find("Norm Res: ");
    ASSERT_NE(at, std::string::npos) << single.out;
    const std::string norm_res = single.out.substr(at + 10, single.out.find('\n', at) - at - 10);
    for (const char* solver : {"blocked", "classic"}) {
      rows += std::string(5 - std::string(order).size(), ' ') + order + "  " + solver +
              "        1        3  " + (" +" + number) + (" +" + number) + (" +" + number) +
              (" +" + number) + (" +" + number) + " +([0-9]+\\.[0-9]|inf|nan|-nan)" +
              " +[0-9]+\\.[0-9]{6} +" + std::regex_replace(norm_res, std::regex("\\."), "\\.") +
              "\n";
    }
  }
  EXPECT_TRUE(std::regex_match(outcome.out, std::regex(heading + rows))) << outcome.out;
}

TEST(SweepOption, BadListsGetOneLineAndStatusTwo) {
  const struct {
    std::vector<const char*> args;
    const char* names;  // what the message must name
  } cases[] = {
      {{"--orders", ""}, "empty item"},
      {{"--orders", "100,,200"}, "empty item"},
      {{"--orders", "100,"}, "empty item"},
      {{"--orders", "1:10:0"}, "must be positive"},
      {{"--orders", "1:10:-1"}, "must be positive"},
      {{"--orders", "0"}, "'0' is not an order"},
      {{"--orders", "100,46341"}, "'46341' is not an order"},
      {{"--orders", "1:20000:1"}, "more than 10000"},
      {{"--orders", "10:5:1"}, "ends before it starts"},
      {{"--orders"}, "--orders"},
      {{"--orders", "10", "--order", "20"}, "cannot be given together"},
      {{"--orders", "10", "--solver", "classic,"}, "empty item"},
      {{"--orders", "10", "--solver", "classic,fast"}, "'fast' is not a solver"},
      {{"--warmup", "-1"}, "--warmup"},
      {{"--warmup", "1000001"}, "--warmup"},
      {{"--warmup", "x"}, "--warmup"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    const std::string shown = c.args.size() > 1 ? std::string(c.args[0]) + " " + c.args[1] : "";
    EXPECT_EQ(outcome.status, kExitUsage) << shown;
    EXPECT_TRUE(outcome.out.empty()) << shown;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << shown << ": " << outcome.err;
    EXPECT_EQ(outcome.err.rfind("velnor-bench: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(c.names), std::string::npos) << shown << ": " << outcome.err;
  }
}

}  // namespace
}  // namespace velnor::cli
