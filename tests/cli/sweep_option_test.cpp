// SPDX-License-Identifier: Apache-2.0
// Sweeps through the command line: --orders, a list of solvers, --warmup and their reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "run_in_process.h"

namespace velnor::cli {
namespace {

// Runs the velnor command line in process with lists of arguments and checks the exit status,
// stdout and stderr when a call covers several orders or solvers. Successful calls have their
// status asserted before their output is parsed, so a refused call fails with its own message.
// JSON reports are compared with single runs of the same order and solver, and text reports are
// matched against patterns. Key order counts as part of the format, so keys_of reads an
// ordered_json. run_order rebuilds the execution order from sequence numbers, since the reports
// themselves stay in point order whichever way the runs were made.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// The figures a run gives the same on every run; the time and the rate vary.
constexpr const char* kExactFigures[] = {
    "norm_res",     "precision",    "operation_count",     "largest_element",
    "residual_max", "solution_max", "normalised_residual", "zero_pivot"};

// Two solvers at three orders make six points. Each must carry the figures and keys of a separate
// call for that point alone.
TEST(SweepOption, EachReportIsTheSingleRunsReportWithoutItsContext) {
  const Outcome sweep =
      run({"--orders", "10,100,256", "--solver", "classic,blocked", "--runs", "2", "--json"});
  ASSERT_EQ(sweep.status, kExitSuccess) << sweep.err;
  // ordered_json keeps the keys as they were written. Plain nlohmann::json sorts them, so a
  // changed key order in the output would go unnoticed.
  const auto document = nlohmann::ordered_json::parse(sweep.out);
  EXPECT_EQ(keys_of(document), (std::vector<std::string>{"format", "reports", "context"}));
  EXPECT_EQ(document["format"], "velnor-sweep-1");
  const auto& reports = document["reports"];
  ASSERT_EQ(reports.size(), 6u);
  // Counts through the reports in the same nesting as the loops, solver fastest: 10 classic is 0,
  // 10 blocked is 1, 100 classic is 2 and 256 blocked is 5.
  std::size_t i = 0;
  for (const char* order : {"10", "100", "256"}) {  // 256 is singular: NaN written as null
    for (const char* solver : {"classic", "blocked"}) {
      const auto& got = reports[i++];
      const Outcome single = run({"--order", order, "--solver", solver, "--runs", "2", "--json"});
      auto want = nlohmann::ordered_json::parse(single.out);
      // A sweep holds these two once at the top of its document, so they are taken out of the
      // single report. What remains must match key for key, in order.
      want.erase("format");
      want.erase("context");
      EXPECT_EQ(keys_of(got), keys_of(want)) << order << " " << solver;
      EXPECT_EQ(got["order"], want["order"]);
      EXPECT_EQ(got["solver"], want["solver"]);
      // Fatal, because the loop below indexes both runs and the const operator[] does not check
      // its range.
      ASSERT_EQ(got["runs"].size(), 2u);
      for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_EQ(keys_of(got["runs"][r]), keys_of(want["runs"][r]));
        // The comparison is exact, with no tolerance. Figures that are NaN also compare equal
        // here, since both sides were parsed from null, while two NaN doubles would not.
        for (const char* key : kExactFigures) {
          EXPECT_EQ(got["runs"][r][key], want["runs"][r][key]) << order << " " << solver << key;
        }
      }
      EXPECT_EQ(keys_of(got["summary"]), keys_of(want["summary"]));
    }
  }
}

// Takes both warm-up counts through a single report and a sweep, four calls in all, so the two
// kinds of report must give the same context fields.
TEST(SweepOption, TheContextDescribesTheMachineAndTheWarmUp) {
  for (const char* args_warmup : {"0", "3"}) {
    for (const bool sweep : {false, true}) {
      std::vector<const char*> args = {"--json", "--warmup", args_warmup};
      // The last pair ends the list as either --order 5 or --orders 5. The latter is a list of one
      // item.
      args.insert(args.end(), {sweep ? "--orders" : "--order", "5"});
      const Outcome outcome = run(args);
      ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
      // auto copies the context out of the parsed document, which is a temporary. A reference
      // would dangle after this line.
      const auto context = nlohmann::json::parse(outcome.out)["context"];
      EXPECT_EQ(context["warmup"], std::stoi(args_warmup));
      for (const char* key : {"processor", "compiler", "compiler_version", "engine_flags",
                              "build_type", "kernels", "date", "host_name", "kernel_release"}) {
        EXPECT_TRUE(context[key].is_string()) << key;
      }
      EXPECT_GE(context["num_cpus"].get<int>(), 1);
      EXPECT_GE(context["num_cpus_allowed"].get<int>(), 1);
      // Null is accepted, so the test also passes on a machine where no governor is reported.
      EXPECT_TRUE(context["frequency_governor"].is_string() ||
                  context["frequency_governor"].is_null());
      ASSERT_TRUE(context["caches"].is_array());
      // An empty list passes: the loop then checks nothing, and only the array itself is required.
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
  EXPECT_EQ(keys_of(report), (std::vector<std::string>{"format", "order", "solver", "threads",
                                                       "runs", "summary", "context"}));
  // Three and not five: the two warm-up runs are made but not reported.
  EXPECT_EQ(report["runs"].size(), 3u);
  const Outcome text = run({"--order", "12", "--warmup", "2"});
  // rfind with position 0 can only match at the start, so a result of 0 means the text begins with
  // this prefix and not with a table heading.
  EXPECT_EQ(text.out.rfind("Mflop/s: ", 0), 0u) << text.out;
  // Two solvers at one order compare them: a sweep's report.
  const Outcome both = run({"--order", "12", "--solver", "classic,blocked", "--json"});
  ASSERT_EQ(both.status, kExitSuccess) << both.err;
  const auto sweep = nlohmann::ordered_json::parse(both.out);
  // One order with two solvers is enough to get the sweep format without --orders, and the reports
  // follow the order of the solver list.
  ASSERT_EQ(sweep["reports"].size(), 2u);
  EXPECT_EQ(sweep["reports"][0]["solver"], "classic");
  EXPECT_EQ(sweep["reports"][1]["solver"], "blocked");
  EXPECT_EQ(sweep["reports"][1]["order"], 12);
}

// Builds one regular expression for the whole table, heading included, with the timing columns as
// patterns and the fixed columns as literal text.
TEST(SweepOption, TheTextReportIsATableWithARowPerOrderAndSolver) {
  // The range 2:6:2 is start, end and step with the end included, so it gives 2, 4 and 6. With 100
  // and two solvers that makes eight rows, blocked before classic as listed.
  const Outcome outcome =
      run({"--orders", "2:6:2,100", "--solver", "blocked,classic", "--runs", "3", "--warmup", "1"});
  ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
  const std::string number = "([0-9]+\\.[0-9]{2}|inf)";
  // The heading goes into the expression unescaped, which works because none of its characters is
  // special there. A new column name with brackets or a dot would need escaping.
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
    // The label is 10 characters long, so the value starts at at + 10 and runs up to the end of
    // its line.
    const std::string norm_res = single.out.substr(at + 10, single.out.find('\n', at) - at - 10);
    for (const char* solver : {"blocked", "classic"}) {
      // The order is right-aligned in five columns: 2 gets four spaces and 100 gets two. An order
      // of more than five digits would wrap the unsigned subtraction. The dots of the residual are
      // escaped so that they match only a dot.
      rows += std::string(5 - std::string(order).size(), ' ') + order + "  " + solver +
              "        1        3  " + (" +" + number) + (" +" + number) + (" +" + number) +
              (" +" + number) + (" +" + number) + " +([0-9]+\\.[0-9]|inf|nan|-nan)" +
              " +[0-9]+\\.[0-9]{6} +" + std::regex_replace(norm_res, std::regex("\\."), "\\.") +
              "\n";
    }
  }
  // regex_match must consume the whole output, so an extra row, a missing one or trailing text
  // fails, which regex_search would let through.
  EXPECT_TRUE(std::regex_match(outcome.out, std::regex(heading + rows))) << outcome.out;
}

// The points of a sweep's timed runs in the order they ran, from the runs' sequence numbers.
std::vector<std::size_t> run_order(const nlohmann::json& reports) {
  // The sequence number comes first in the pair, so the plain sort below puts the runs in
  // execution order and carries each one's point along.
  std::vector<std::pair<std::int64_t, std::size_t>> runs;
  for (std::size_t p = 0; p < reports.size(); ++p) {
    for (const auto& r : reports[p]["runs"])
      runs.emplace_back(r["sequence"].get<std::int64_t>(), p);
  }
  std::sort(runs.begin(), runs.end());
  std::vector<std::size_t> points;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // After sorting, the numbers must be 0, 1, 2 and so on without a break. A duplicate or a gap
    // shows up as a mismatch at its position.
    EXPECT_EQ(runs[i].first, static_cast<std::int64_t>(i)) << "each sequence number once";
    points.push_back(runs[i].second);
  }
  return points;
}

// Three orders and two solvers give points 0 to 5, and three runs of each give 18 timed runs.
const std::vector<const char*> kSmallSweep = {"--orders", "10,20,30", "--solver", "classic,blocked",
                                              "--runs",   "3",        "--json"};

// Works on a copy, so the shared list stays as it is for the other tests. The vectors hold bare
// pointers, which is fine for string literals as they live for the whole program.
std::vector<const char*> small_sweep_with(std::vector<const char*> more) {
  std::vector<const char*> args = kSmallSweep;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(SweepOption, AnInterleavedSweepRecordsItsSeedAndTheSameSeedRepeatsItsOrder) {
  const Outcome first = run(small_sweep_with({"--seed", "7"}));
  const Outcome again = run(small_sweep_with({"--seed", "7"}));
  ASSERT_EQ(first.status, kExitSuccess) << first.err;
  ASSERT_EQ(again.status, kExitSuccess) << again.err;
  const auto document = nlohmann::json::parse(first.out);
  EXPECT_EQ(document["context"]["interleaved"], true);
  EXPECT_EQ(document["context"]["seed"], 7);
  const std::vector<std::size_t> order = run_order(document["reports"]);
  EXPECT_EQ(order, run_order(nlohmann::json::parse(again.out)["reports"]));
  // Seed 7's three rounds over the six points (10 classic, 10 blocked, 20 classic, ...).
  const std::vector<std::size_t> want = {5, 1, 4, 2, 0, 3, 1, 3, 5, 2, 4, 0, 1, 2, 5, 3, 0, 4};
  EXPECT_EQ(order, want);
  // Without --seed one is drawn and recorded, exactly, as a whole number.
  const Outcome drawn = run(kSmallSweep);
  ASSERT_EQ(drawn.status, kExitSuccess) << drawn.err;
  const auto context = nlohmann::json::parse(drawn.out)["context"];
  EXPECT_EQ(context["interleaved"], true);
  // The parser gives an unsigned type only to a whole number without sign, fraction or exponent,
  // so a seed written as a floating-point value would fail here.
  EXPECT_TRUE(context["seed"].is_number_unsigned()) << context["seed"];
  EXPECT_TRUE(drawn.err.find("seed") == std::string::npos) << "the JSON holds it: " << drawn.err;
}

// A run's figures do not depend on what ran before it: interleaved or not, each point's runs
// give the same bits, and only the order, which the sequence numbers show, differs.
TEST(SweepOption, InterleavedOrInTurnEachPointGivesTheSameBits) {
  // Both calls make one warm-up per point, so they differ only in the order of their runs.
  const Outcome on = run(small_sweep_with({"--seed", "3", "--warmup", "1"}));
  const Outcome off = run(small_sweep_with({"--interleave", "off", "--warmup", "1"}));
  ASSERT_EQ(on.status, kExitSuccess) << on.err;
  ASSERT_EQ(off.status, kExitSuccess) << off.err;
  const auto interleaved = nlohmann::json::parse(on.out);
  const auto in_turn = nlohmann::json::parse(off.out);
  EXPECT_EQ(in_turn["context"]["interleaved"], false);
  EXPECT_TRUE(in_turn["context"]["seed"].is_null());
  const std::vector<std::size_t> order = run_order(in_turn["reports"]);
  // Each point has three timed runs in a row, so positions 0 to 2 belong to point 0, 3 to 5 to
  // point 1, and position 17 to point 5.
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i / 3) << "point in turn";
  // Shows that the two sweeps really ran in different orders, without which the comparison below
  // would prove nothing.
  EXPECT_NE(run_order(interleaved["reports"]), order);
  ASSERT_EQ(interleaved["reports"].size(), 6u);
  // Reports are listed by point in both documents, so the same index means the same order and
  // solver even though the runs were made in another order.
  for (std::size_t p = 0; p < 6; ++p) {
    const auto& got = interleaved["reports"][p];
    const auto& want = in_turn["reports"][p];
    EXPECT_EQ(got["order"], want["order"]);
    EXPECT_EQ(got["solver"], want["solver"]);
    ASSERT_EQ(got["runs"].size(), 3u);
    for (std::size_t r = 0; r < 3; ++r) {
      for (const char* key : kExactFigures) {
        EXPECT_EQ(got["runs"][r][key], want["runs"][r][key]) << p << " " << r << " " << key;
      }
      EXPECT_EQ(got["runs"][r]["known_answer"], want["runs"][r]["known_answer"]);
    }
  }
}

TEST(SweepOption, TheTablesSeedIsSaidOnStderrAndStdoutKeepsTheTable) {
  // This seed is 2^64 - 1, the largest a 64-bit unsigned integer holds. Passing through a double
  // or a signed type would change the digits expected in the message.
  const Outcome table =
      run({"--orders", "10,20", "--solver", "classic,blocked", "--seed", "18446744073709551615"});
  ASSERT_EQ(table.status, kExitSuccess) << table.err;
  EXPECT_NE(table.err.find("velnor-bench: sweep interleaved from seed 18446744073709551615 "
                           "(--seed 18446744073709551615 repeats its order)\n"),
            std::string::npos)
      << table.err;
  EXPECT_EQ(table.out.rfind("order  solver", 0), 0u) << table.out;
  EXPECT_EQ(table.out.find("seed"), std::string::npos) << table.out;
  // A seed given with interleaving off is accepted, but nothing is said of it, as it does not
  // affect the order.
  const Outcome off = run({"--orders", "10,20", "--interleave", "off", "--seed", "4"});
  ASSERT_EQ(off.status, kExitSuccess) << off.err;
  EXPECT_EQ(off.err.find("seed"), std::string::npos) << off.err;
  // A single point runs as it always did, its report without the sweep's fields.
  const Outcome single = run({"--order", "10", "--runs", "2", "--seed", "4", "--json"});
  ASSERT_EQ(single.status, kExitSuccess) << single.err;
  const auto report = nlohmann::json::parse(single.out);
  EXPECT_FALSE(report["context"].contains("seed"));
  EXPECT_FALSE(report["context"].contains("interleaved"));
  // Sequence numbers start at 0 in a single report too, so the second run has 1.
  EXPECT_EQ(report["runs"][1]["sequence"], 1);
  EXPECT_EQ(single.err.find("seed"), std::string::npos) << single.err;
}

TEST(SweepOption, BadListsGetOneLineAndStatusTwo) {
  // Each case is refused before any report is written, and its message must contain the given
  // text. The range 1:20000:1, for instance, would expand to 20000 orders, past the limit of
  // 10000.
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
      {{"--orders", "200,200"}, "--orders: order 200 is listed twice"},
      {{"--solver", "classic,classic"}, "--solver: 'classic' is listed twice"},
      {{"--check", "--kernels", "generic,generic"}, "--kernels: 'generic' is listed twice"},
      {{"--warmup", "-1"}, "--warmup"},
      {{"--warmup", "1000001"}, "--warmup"},
      {{"--warmup", "x"}, "--warmup"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(c.args);
    // Labels a failure with the first two arguments. The case of a lone --orders has no second one
    // to read, so its label stays empty.
    const std::string shown = c.args.size() > 1 ? std::string(c.args[0]) + " " + c.args[1] : "";
    EXPECT_EQ(outcome.status, kExitUsage) << shown;
    EXPECT_TRUE(outcome.out.empty()) << shown;
    // The first newline must be the last character, which means exactly one line. Empty text would
    // pass this check, since npos equals 0 - 1 in unsigned arithmetic, but it fails the prefix
    // check that follows.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << shown << ": " << outcome.err;
    EXPECT_EQ(outcome.err.rfind("velnor-bench: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(c.names), std::string::npos) << shown << ": " << outcome.err;
  }
}

}  // namespace
}  // namespace velnor::cli
