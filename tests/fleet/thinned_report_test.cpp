// SPDX-License-Identifier: Apache-2.0
#include "thinned_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velnor::fleet {
namespace {

// A run as velnor-bench writes it; the figures that tell runs apart are its residual and its
// known answer's verdict.
Json run(std::int64_t sequence, double norm_res = 1.5, const char* known_answer = "matches") {
  return Json{{"sequence", sequence},
              {"mflops", 1000.0 + static_cast<double>(sequence)},
              {"time", 0.001},
              {"norm_res", norm_res},
              {"precision", 2.2e-16},
              {"operation_count", 5'373'600},
              {"zero_pivot", false},
              {"singular", false},
              {"known_answer", known_answer}};
}

Json point(std::int32_t order, const std::vector<Json>& runs) {
  return Json{{"order", order},
              {"solver", "classic"},
              {"threads", 1},
              {"runs", runs},
              {"summary", {{"mflops", {{"median", 1000.0}}}}}};
}

std::vector<Json> steady_runs(std::int64_t count) {
  std::vector<Json> runs;
  for (std::int64_t k = 0; k < count; ++k) runs.push_back(run(k));
  return runs;
}

// A sequence past the runs kept whole.
std::int64_t past(std::int64_t k) { return static_cast<std::int64_t>(kRunsKeptWhole) + k; }

TEST(ThinnedReport, KeepsTheFirstRunsThenTheDistinctOnesAndCountsTheRest) {
  std::vector<Json> odd = steady_runs(past(50));
  odd[static_cast<std::size_t>(past(20))] = run(past(20), 7.25);  // other bits
  odd[static_cast<std::size_t>(past(30))] =
      run(past(30), 1.5, "differs");  // the same bits, judged wrong against the table
  std::vector<Json> many_kinds = steady_runs(past(0));
  for (std::int64_t k = 0; k < 20; ++k) {
    many_kinds.push_back(run(past(k), 2.0 + static_cast<double>(k)));
  }
  const Json sweep = {{"reports",
                       {point(10, steady_runs(1000)), point(20, odd), point(30, many_kinds),
                        point(40, steady_runs(3))}},
                      {"context", {{"host_name", "a"}, {"runs", 3}}}};
  const Json thinned = parse_thinned_report(sweep.dump(2));
  const struct {
    std::vector<std::int64_t> kept_past;  // sequences past the runs kept whole
    std::uint64_t left_out;
  } want[] = {{{}, 1000 - kRunsKeptWhole},
              {{past(20), past(30)}, 48},
              {{past(0), past(1), past(2), past(3), past(4), past(5), past(6), past(7)}, 12}};
  ASSERT_EQ(thinned["reports"].size(), 4u);
  for (std::size_t p = 0; p < 3; ++p) {
    const Json& report = thinned["reports"][p];
    std::vector<std::int64_t> kept;
    for (const Json& each : report["runs"]) kept.push_back(each["sequence"]);
    std::vector<std::int64_t> expected(static_cast<std::size_t>(past(0)));
    for (std::size_t k = 0; k < expected.size(); ++k) expected[k] = static_cast<std::int64_t>(k);
    expected.insert(expected.end(), want[p].kept_past.begin(), want[p].kept_past.end());
    EXPECT_EQ(kept, expected) << p;
    EXPECT_EQ(report["runs_left_out"], want[p].left_out) << p;
    EXPECT_EQ(report["summary"], sweep["reports"][p]["summary"]) << p;
  }
  // A point with none left out is as velnor-bench wrote it.
  EXPECT_EQ(thinned["reports"][3], sweep["reports"][3]);
  EXPECT_EQ(thinned["context"], sweep["context"]);
  // A report of one point, and one thinned before, as a fleet's report holds it.
  const Json single = parse_thinned_report(point(10, steady_runs(past(99))).dump());
  EXPECT_EQ(single["runs"].size(), kRunsKeptWhole);
  EXPECT_EQ(single["runs_left_out"], 99u);
  Json fleet = {{"hosts", {{{"report", single}}}}};
  fleet["hosts"][0]["report"]["runs"].push_back(run(past(99)));
  const Json again = parse_thinned_report(fleet.dump());
  EXPECT_EQ(again["hosts"][0]["report"]["runs"].size(), kRunsKeptWhole);
  EXPECT_EQ(again["hosts"][0]["report"]["runs_left_out"], 100u);
}

// What a rank holds of a host's report is the same for any number of runs alike past the first.
TEST(ThinnedReport, ReadFromAFileHoldsTheFirstRunsOfAHundredThousandAlike) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fputs("{\"order\": 2, \"solver\": \"classic\", \"threads\": 1, \"runs\": [", file);
  constexpr std::int64_t kRuns = 100'000;
  const std::string one = run(0).dump();
  for (std::int64_t k = 0; k < kRuns; ++k) {
    if (k > 0) std::fputc(',', file);
    std::fputs(one.c_str(), file);
  }
  std::fputs("], \"summary\": {\"mflops\": {\"median\": 1000.0}}}", file);
  std::rewind(file);
  const Json report = parse_thinned_report(file);
  std::fclose(file);
  EXPECT_EQ(report["runs"].size(), kRunsKeptWhole);
  EXPECT_EQ(report["runs_left_out"], static_cast<std::uint64_t>(kRuns) - kRunsKeptWhole);
}

}  // namespace
}  // namespace velnor::fleet
