// SPDX-License-Identifier: Apache-2.0
// The reporters as the runner drives them: what each has written after every step, and a sweep's
// runs given in any order.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "report/fanout.h"
#include "report/formats.h"
#include "report/run_parts.h"
#include "velnor/kernel_set.h"
#include "velnor/runner/report_spool.h"

namespace velnor::cli {
namespace {

// Only the rate and the time vary between runs, so a test can recognise a run in the output by its
// rate. 0x1p-52 is the double's epsilon, about 2.22e-16.
RunRecord record(double mflops, double time) {
  RunRecord run;
  run.result = {.mflops = mflops, .norm_res = 3.45, .precision = 0x1p-52, .time = time};
  run.details.first_zero_pivot = -1;
  return run;
}

// The points differ in their order alone; the 2 is the thread count that the sweep test looks for
// in both reports.
std::vector<PointKey> points_of(std::initializer_list<std::int32_t> orders) {
  std::vector<PointKey> points;
  for (const std::int32_t order : orders) {
    points.push_back({order, Solver::blocked, &active_kernel_set(), 2, std::nullopt});
  }
  return points;
}

// Gives the runs to the reporter as the runner does, each point's statistics after its last run.
void give_runs(RunnerReporter& reporter, const std::vector<PointKey>& points,
               const std::vector<std::pair<std::size_t, double>>& arrivals) {
  // The calls keep the runner's sequence: begin, then the runs and each point's completion through
  // RunParts, then end. A point without any arrival would never be completed.
  reporter.begin({.run = {}, .points = points});
  RunParts parts(points.size(), reporter);
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    const auto& [point, mflops] = arrivals[i];
    parts.timed_run(point, record(mflops, 1.0));
    // A run is its point's last when no later arrival has the same index. For the sweep below,
    // with points 2, 0, 1, 0, 2, 1, 0, point 2 completes at the fifth arrival, point 1 at the
    // sixth and point 0 at the seventh: the reverse of the plan.
    const bool last =
        std::none_of(arrivals.begin() + static_cast<std::ptrdiff_t>(i) + 1, arrivals.end(),
                     [p = point](const auto& a) { return a.first == p; });
    if (last) parts.point_done(point, std::nullopt);
  }
  reporter.end();
}

TEST(Reporters, AReportOfOnePointIsWrittenRunByRun) {
  const std::vector<PointKey> points = points_of({30});
  for (const bool json : {false, true}) {
    std::ostringstream out;
    const std::unique_ptr<RunnerReporter> reporter =
        json ? make_json_reporter(out) : make_text_reporter(out);
    reporter->begin({.run = {}, .points = points});
    RunParts parts(1, *reporter);
    parts.timed_run(0, record(1234.5, 0.25));
    // Read before the next run is given, so a reporter that held its output until the end would
    // fail here. The rates are exact in binary, and a text figure such as 1234.50 still contains
    // the string.
    EXPECT_NE(out.str().find("1234.5"), std::string::npos) << json << ": " << out.str();
    parts.timed_run(0, record(987.25, 0.5));
    EXPECT_NE(out.str().find("987.25"), std::string::npos) << json << ": " << out.str();
    // Without its first letter the word matches both "Summary" and "summary", so one check serves
    // text and JSON.
    EXPECT_EQ(out.str().find("ummary"), std::string::npos) << json << ": " << out.str();
    parts.point_done(0, std::nullopt);
    reporter->end();
    EXPECT_NE(out.str().find("ummary"), std::string::npos) << json << ": " << out.str();
  }
}

// The runs of several points may come interleaved: each report still holds its own runs, in
// the order they came, with their own statistics, and the reports keep the order of the plan.
TEST(Reporters, ASweepsRunsMayComeInAnyOrder) {
  const std::vector<PointKey> points = points_of({10, 20, 30});
  // Each pair is an index into points and a rate. The rate tells where it belongs: 302 is the
  // second run of the third point.
  const std::vector<std::pair<std::size_t, double>> arrivals = {
      {2, 301.0}, {0, 101.0}, {1, 201.0}, {0, 102.0}, {2, 302.0}, {1, 202.0}, {0, 103.0}};
  std::ostringstream json_out;
  std::ostringstream table_out;
  const std::unique_ptr<RunnerReporter> json = make_sweep_json_reporter(json_out);
  const std::unique_ptr<RunnerReporter> table = make_sweep_table_reporter(table_out);
  // Both reporters get the same calls in one pass. The fan-out is given plain pointers, so the
  // unique_ptrs above must outlive it.
  ReportFanout both{json.get(), table.get()};
  give_runs(both, points, arrivals);
  // Used for lookups only. nlohmann::json sorts its keys, so the layout check parses the text
  // again as ordered_json, which keeps them as written.
  const auto sweep = nlohmann::json::parse(json_out.str());
  // The runs held for their point's turn are laid out as the rest.
  EXPECT_EQ(json_out.str(), nlohmann::ordered_json::parse(json_out.str()).dump(2) + "\n");
  const std::vector<std::vector<double>> want = {{101, 102, 103}, {201, 202}, {301, 302}};
  // An even number of runs takes the mean of the middle two: (201 + 202) / 2 = 201.5.
  const double medians[] = {102, 201.5, 301.5};
  // Ends the test on a wrong size, since the loop below indexes three reports unchecked.
  ASSERT_EQ(sweep["reports"].size(), 3u);
  for (std::size_t p = 0; p < 3; ++p) {
    const auto& report = sweep["reports"][p];
    EXPECT_EQ(report["order"], points[p].order);
    EXPECT_EQ(report["threads"], 2);
    std::vector<double> got;
    for (const auto& run : report["runs"]) got.push_back(run["mflops"]);
    EXPECT_EQ(got, want[p]) << "report " << p;
    EXPECT_EQ(report["summary"]["mflops"]["median"], medians[p]);
  }
  std::istringstream rows(table_out.str());
  std::string heading;
  std::getline(rows, heading);
  for (std::size_t p = 0; p < 3; ++p) {
    std::string order;
    std::string solver;
    std::int32_t threads = 0;
    std::size_t runs = 0;
    std::string min;
    std::string q1;
    std::string median;
    rows >> order >> solver >> threads >> runs >> min >> q1 >> median;
    // Skips the columns after the median; otherwise they would be read as the next row.
    rows.ignore(1000, '\n');
    EXPECT_EQ(order, std::to_string(points[p].order));
    EXPECT_EQ(threads, 2);
    EXPECT_EQ(runs, want[p].size()) << "row " << p;
    // Compared as numbers, so the count of decimals printed does not matter.
    EXPECT_EQ(std::stod(median), medians[p]) << "row " << p;
  }
}

// Gflop/s join Mflop/s in the summaries only where rates reach 100,000 Mflop/s.
TEST(Reporters, SummariesGiveGflopsWhereRatesReachHundredsOfThousands) {
  const std::vector<PointKey> points = points_of({500});
  const struct {
    double fastest;
    const char* gflops_line;  // in the text summary; null for none
  } cases[] = {
      {99'999.99, nullptr},
      {100'000.0, "Gflop/s: 50.00 / 80.00 / 100.00\n"},
      {123'456.789, "Gflop/s: 50.00 / 80.00 / 123.46\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream text_out;
    std::ostringstream table_out;
    const std::unique_ptr<RunnerReporter> text = make_text_reporter(text_out);
    const std::unique_ptr<RunnerReporter> table = make_sweep_table_reporter(table_out);
    ReportFanout both{text.get(), table.get()};
    // The median stays 80,000 in every case, so it is the fastest run alone that brings in the
    // Gflop/s. The line gives minimum, median and maximum divided by 1,000: 123,456.789 becomes
    // 123.46.
    give_runs(both, points, {{0, 50'000.0}, {0, 80'000.0}, {0, c.fastest}});
    const bool shown = c.gflops_line != nullptr;
    EXPECT_EQ(text_out.str().find("Gflop/s") != std::string::npos, shown) << text_out.str();
    if (shown) {
      EXPECT_NE(text_out.str().find(c.gflops_line), std::string::npos) << text_out.str();
    }
    // The table's column holds the median.
    EXPECT_EQ(table_out.str().find("Gflop/s") != std::string::npos, shown) << table_out.str();
    // The spaces around the figure keep it from matching part of a longer number.
    EXPECT_EQ(table_out.str().find("   80.00  ") != std::string::npos, shown) << table_out.str();
  }
}

TEST(ReportSpool, HoldsTheReportUntilItIsDelivered) {
  std::ostringstream destination;
  ReportSpool spool(destination);
  std::string report;
  // Comes to 48,890 bytes, so the spool is tried with far more than a few lines.
  for (int line = 0; line < 5000; ++line) report += "line " + std::to_string(line) + "\n";
  spool.stream() << report;
  // Nothing may reach the destination before deliver(), however much has been written to the
  // spool's stream.
  EXPECT_TRUE(destination.str().empty());
  EXPECT_TRUE(spool.deliver());
  EXPECT_EQ(destination.str(), report);
}

}  // namespace
}  // namespace velnor::cli
