// SPDX-License-Identifier: Apache-2.0
// --limit: the limit measured around each point's timed runs, and what the reports make of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "report/limit_text.h"
#include "runs/limit_source.h"
#include "runs/sweep.h"
#include "velnor/runner/machine.h"
#include "velnor/runner/runner.h"

namespace velnor::cli {
namespace {

// The smaller of the two limits is the one named and divided by, whichever side of the runs it
// came from: 98,240.4 before in the first case, 1,000 after in the third. The share is a whole per
// cent: 62,873.9 / 98,240.4 is just over 64 %, and 5 / 1,000 is 0.5 %, which must read 1 and not
// 0. A median equal to the limit still gets its 100 %; one above it, infinity included, gets no
// share.
TEST(LimitLine, SaysTheSmallerLimitAndTheMediansShare) {
  const struct {
    double before, after, median;
    std::int32_t cpus;
    const char* line;
  } cases[] = {
      {98240.4, 120000, 62873.9, 1, "Limit: 98,240 Mflop/s on 1 CPU; the median run reached 64 %"},
      {999, 2000, 999, 1, "Limit: 999 Mflop/s on 1 CPU; the median run reached 100 %"},
      {2000, 1000, 5, 1, "Limit: 1,000 Mflop/s on 1 CPU; the median run reached 1 %"},
      {1234567, 1234568, 617283.5, 15,
       "Limit: 1,234,567 Mflop/s on 15 CPUs; the median run reached 50 %"},
      {100000, 100000, 100001, 2,
       "Limit: 100,000 Mflop/s on 2 CPUs, which the median run's 100,001 exceeds: the limit was "
       "measured wrong, and no share is given"},
      {100000, 100000, INFINITY, 2,
       "Limit: 100,000 Mflop/s on 2 CPUs, which the median run's inf exceeds: the limit was "
       "measured wrong, and no share is given"},
  };
  for (const auto& c : cases) {
    // Both sides carry the same CPU count, so the line has one count to name: 1 takes the singular
    // "CPU", 2 and 15 the plural.
    const PointLimit limit{{c.before, c.cpus}, {c.after, c.cpus}};
    EXPECT_EQ(limit_line(limit, c.median), c.line);
  }
  // The cell takes a fraction and shows a whole per cent; without a value it is a dash, which the
  // test of a median above its limit looks for at the end of the table's rows.
  EXPECT_EQ(efficiency_cell(0.644), "64 %");
  EXPECT_EQ(efficiency_cell(std::nullopt), "-");
}

// With the default order the points run one after another, so the whole list of events can be
// compared. For the first point with two warm-ups it is: run 5, run 5, before 0, run 5 three
// times, after 0. An edge taken ahead of the warm-ups, or late, would shift an entry and fail.
TEST(SweepLimitEdges, ComeJustBeforeTheFirstTimedRunAndJustAfterTheLast) {
  const KernelSet& kernels = active_kernel_set();
  const std::vector<PointKey> points = {{5, Solver::classic, &kernels, 1, std::nullopt},
                                        {7, Solver::blocked, &kernels, 2, std::nullopt}};
  // Without warm-ups the first edge comes ahead of any run of its point; with two it has to wait
  // until they are over.
  for (const std::int32_t warmup : {0, 2}) {
    std::vector<std::string> events;
    const SweepPlan plan{points, 3, warmup, RunOrder{}};
    // The run callback logs warm-ups and timed runs alike, by order, and the edge callback logs
    // the point's index. Only the place of "before" among the runs tells the two kinds apart.
    run_sweep(
        plan,
        [&events](const PointKey& point) {
          events.push_back("run " + std::to_string(point.order));
          return RunRecord{};
        },
        [](std::size_t, const RunRecord&) {}, nullptr,
        [&events](std::size_t point, bool after) {
          events.push_back((after ? "after " : "before ") + std::to_string(point));
        });
    std::vector<std::string> want;
    for (std::size_t p = 0; p < points.size(); ++p) {
      const std::string run = "run " + std::to_string(points[p].order);
      for (std::int32_t w = 0; w < warmup; ++w) want.push_back(run);
      want.push_back("before " + std::to_string(p));
      for (int r = 0; r < 3; ++r) want.push_back(run);
      want.push_back("after " + std::to_string(p));
    }
    EXPECT_EQ(events, want) << "warmup " << warmup;
  }
}

// Interleaved, each point's warm-ups and first edge come just before its first timed run, and
// its last edge just after its last, other points' runs between; the timed runs are numbered as
// they come.
TEST(SweepLimitEdges, InterleavedFrameEachPointsOwnFirstAndLastTimedRuns) {
  const KernelSet& kernels = active_kernel_set();
  const std::vector<PointKey> points = {{5, Solver::classic, &kernels, 1, std::nullopt},
                                        {7, Solver::classic, &kernels, 1, std::nullopt},
                                        {9, Solver::blocked, &kernels, 2, std::nullopt}};
  std::vector<std::string> events;
  std::vector<std::int64_t> sequences;
  // Index of the point that ran last, passed from the run callback to the record callback, which
  // checks that the record is reported for that same point.
  std::size_t running = 0;
  const SweepPlan plan{points, 3, 2, {.interleaved = true, .seed = 5}};
  run_sweep(
      plan,
      [&](const PointKey& point) {
        // The three orders differ, so the search by equality finds one index for a point.
        running = static_cast<std::size_t>(std::find(points.begin(), points.end(), point) -
                                           points.begin());
        events.push_back("run " + std::to_string(running));
        return RunRecord{};
      },
      [&](std::size_t point, const RunRecord& run) {
        EXPECT_EQ(point, running);
        // Renames the entry that the run callback has just logged, so what stays "run" is a
        // warm-up. This needs the record to be reported straight after its run: an edge reported
        // in between would be the last entry and be overwritten.
        events.back() = "timed " + std::to_string(point);
        sequences.push_back(run.sequence);
      },
      nullptr,
      [&](std::size_t point, bool after) {
        events.push_back((after ? "after " : "before ") + std::to_string(point));
      });
  // Three points with three timed runs each. The six warm-ups take no number, so the sequence goes
  // from 0 to 8 without a gap.
  ASSERT_EQ(sequences.size(), 9u);
  for (std::size_t i = 0; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], std::int64_t(i));
  for (std::size_t p = 0; p < points.size(); ++p) {
    const std::string n = std::to_string(p);
    // The order of the points is left to the seed, so the checks look at what stands next to each
    // edge instead of comparing the whole list.
    const auto before = std::find(events.begin(), events.end(), "before " + n);
    ASSERT_NE(before, events.end()) << p;
    // Two entries have to stand ahead of the edge before the lines below may step back to them.
    ASSERT_GE(before - events.begin(), 2) << p;
    EXPECT_EQ(*(before - 2), "run " + n) << "its two warm-ups";
    EXPECT_EQ(*(before - 1), "run " + n);
    EXPECT_EQ(*(before + 1), "timed " + n) << "its first timed run";
    // Counted over the whole list: the two warm-ups next to the edge are the only ones of this
    // point.
    EXPECT_EQ(std::count(events.begin(), events.end(), "run " + n), 2) << p;
    const auto after = std::find(events.begin(), events.end(), "after " + n);
    ASSERT_NE(after, events.end()) << p;
    EXPECT_EQ(*(after - 1), "timed " + n) << "its last timed run";
    // No timed run of the point after its last edge and, by the next check, three between the
    // edges: the frame holds them all.
    EXPECT_EQ(std::count(after, events.end(), "timed " + n), 0) << p;
    EXPECT_EQ(std::count(before, after, "timed " + n), 3) << p;
    // The point's own timed runs make three, so a higher count means other points ran inside its
    // frame. With one run of each point in a round, even a point that is last in round one and
    // first in round three has two others from round two in between.
    const auto timed_between = std::count_if(
        before, after, [](const std::string& event) { return event.starts_with("timed "); });
    EXPECT_GT(timed_between, 3) << "other points' runs between " << p << "'s";
  }
}

// Gives the limits it is told, in turn, and records what it was asked about.
class FakeLimits final : public LimitSource {
 public:
  explicit FakeLimits(std::vector<LimitRate> rates) : rates_(std::move(rates)) {}

  // The point is logged first, so this call's index is asked.size() - 1, and a failing call is
  // logged too. The rates start again when they run out: of two, even calls get the first and odd
  // calls the second, while a single one answers every call. The list must not be empty, as the
  // remainder is taken by its size.
  LimitRate measure(const PointKey& point) override {
    asked.push_back(point);
    if (fail) throw LimitFailure("no thread on CPU 99: Invalid argument");
    return rates_[(asked.size() - 1) % rates_.size()];
  }

  // In the order of the calls, and not cleared between runs that share the object.
  std::vector<PointKey> asked;
  bool fail = false;

 private:
  std::vector<LimitRate> rates_;
};

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the command line inside the test process and collects its status and both streams. The
// vector is a copy, so putting the program name in front as argv[0] does not change the caller's
// list; its pointers are not copied strings, so the text behind them must outlive the call. A null
// source leaves the measuring to the program's own, as the RegisterLimitSource tests want.
Outcome run_with(LimitSource* limits, std::vector<const char*> args) {
  args.insert(args.begin(), "velnor-bench");
  std::ostringstream out, err;
  const int status =
      run_cli(static_cast<int>(args.size()), args.data(), out, err, false, {}, limits);
  return {status, out.str(), err.str()};
}

TEST(LimitReports, JsonGivesBothLimitsAndTheMediansShareOfTheSmaller) {
  // Rates this high keep a real run of order 30 below its limit, so the efficiency is a number and
  // not null. The second is the smaller, so dividing by the first one measured would fail.
  FakeLimits limits({{5'000'000.5, 1}, {4'000'000.25, 1}});
  const Outcome o =
      run_with(&limits, {"--limit", "--order", "30", "--runs", "3", "--warmup", "1", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json report = nlohmann::json::parse(o.out);
  EXPECT_EQ(report["limit"]["before"]["mflops"].get<double>(), 5'000'000.5);
  EXPECT_EQ(report["limit"]["before"]["cpus"].get<int>(), 1);
  EXPECT_EQ(report["limit"]["after"]["mflops"].get<double>(), 4'000'000.25);
  const double median = report["summary"]["mflops"]["median"].get<double>();
  // Compared exactly: the JSON holds the unrounded ratio, where the text shows a whole per cent.
  EXPECT_EQ(report["summary"]["efficiency"].get<double>(), median / 4'000'000.25);
  // One measurement for each edge, and none for the warm-up or between the three timed runs.
  ASSERT_EQ(limits.asked.size(), 2u);
  for (const PointKey& point : limits.asked) {
    EXPECT_EQ(point.order, 30);
    EXPECT_EQ(point.solver, Solver::classic);
  }
}

TEST(LimitReports, SweepJsonGivesEachPointItsOwnLimits) {
  // before, after for each point in turn: the smaller is after for the first point, before for
  // the others
  FakeLimits limits(
      {{3e6, 1}, {2e6, 1}, {1e6, 2}, {4e6, 2}, {7e6, 1}, {8e6, 1}, {9e6, 2}, {9.5e6, 2}});
  // Interleaving is off so that the points come one after another and the eight rates fall to them
  // in pairs.
  const Outcome o =
      run_with(&limits, {"--limit", "--orders", "20,30", "--solver", "classic,blocked", "--threads",
                         "2", "--json", "--interleave", "off"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json reports = nlohmann::json::parse(o.out)["reports"];
  ASSERT_EQ(reports.size(), 4u);
  const double smaller[] = {2e6, 1e6, 7e6, 9e6};
  for (std::size_t p = 0; p < 4; ++p) {
    const nlohmann::json& r = reports[p];
    EXPECT_EQ(r["summary"]["efficiency"].get<double>(),
              r["summary"]["mflops"]["median"].get<double>() / smaller[p])
        << p;
    // The CPU counts come from the rates above, 1 for the classic points and 2 for the blocked
    // ones, so a limit given to the neighbouring point would show here.
    EXPECT_EQ(r["limit"]["before"]["cpus"].get<int>(), p % 2 == 0 ? 1 : 2);
  }
  ASSERT_EQ(limits.asked.size(), 8u);
  // Two calls a point and four an order: call 5 is the second edge of order 30 with the classic
  // solver, call 6 the first edge of order 30 with the blocked one.
  for (std::size_t call = 0; call < 8; ++call) {
    const PointKey& point = limits.asked[call];
    EXPECT_EQ(point.order, call < 4 ? 20 : 30) << call;
    EXPECT_EQ(point.solver, (call / 2) % 2 == 0 ? Solver::classic : Solver::blocked) << call;
    // The classic points are asked about with one thread although the call says --threads 2.
    EXPECT_EQ(point.threads, (call / 2) % 2 == 0 ? 1 : 2) << call;
  }
}

// Interleaved, each point's two measurements still frame its own timed runs, whatever ran
// between them: the first just before its run of sequence number s in the first round, the
// second just after its last.
TEST(LimitReports, AnInterleavedSweepGivesEachPointTheLimitsAroundItsFirstAndLastRuns) {
  // Twelve different rates, 1,000 to 12,000, for two edges of six points: a rate found in a report
  // tells which call it came from. The efficiencies are not looked at, so it does not matter if a
  // run beats so low a limit.
  std::vector<LimitRate> rates;
  for (std::int32_t i = 1; i <= 12; ++i) rates.push_back({1000.0 * i, 1});
  FakeLimits limits(rates);
  const Outcome o =
      run_with(&limits, {"--limit", "--orders", "20,30,40", "--solver", "classic,blocked", "--runs",
                         "3", "--warmup", "1", "--seed", "11", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json reports = nlohmann::json::parse(o.out)["reports"];
  ASSERT_EQ(reports.size(), 6u);
  ASSERT_EQ(limits.asked.size(), 12u);
  // The calls in the order the points' first and last timed runs came: sequence numbers 0 to 5
  // are the first round, 12 to 17 the last.
  std::vector<std::pair<std::int64_t, std::size_t>> edges;  // the run framed, and its point
  for (std::size_t p = 0; p < 6; ++p) {
    const nlohmann::json& runs = reports[p]["runs"];
    ASSERT_EQ(runs.size(), 3u);
    const std::int64_t first = runs[0]["sequence"];
    const std::int64_t last = runs[2]["sequence"];
    // Six points make a round of six, so a point's first timed run has a number below 6 and its
    // last, in the third round, one from 12 up.
    EXPECT_LT(first, 6) << p;
    EXPECT_GE(last, 12) << p;
    // Doubling leaves room for both sides of a run in one sorted list: before run s is 2s, after
    // it 2s + 1, and 2s still exceeds 2(s - 1) + 1, the far side of the run before. Run 12 as a
    // point's last gives 25, behind the 0 to 10 of the first round.
    edges.emplace_back(2 * first, p);     // just before the run
    edges.emplace_back(2 * last + 1, p);  // just after it
  }
  std::sort(edges.begin(), edges.end());
  // After the sort, position in the list equals the number of the call, so the point found there
  // must be the one asked about and must report that call's rate. An even key marks a "before"
  // edge, an odd one an "after".
  for (std::size_t call = 0; call < 12; ++call) {
    const std::size_t p = edges[call].second;
    EXPECT_EQ(limits.asked[call].order, reports[p]["order"].get<int>()) << call;
    const char* when = edges[call].first % 2 == 0 ? "before" : "after";
    EXPECT_EQ(reports[p]["limit"][when]["mflops"].get<double>(), rates[call].mflops)
        << p << " " << when;
  }
}

// The share of the limit as the text shows it, from the median the text shows: within a point of
// the exact one, the median having been rounded to hundredths.
void expect_share(const std::string& shown, const std::string& median, double limit) {
  // A median of 12,000.00 against 30,000 is 40 %. Rounding the share to a whole number can move it
  // by half a point, which the tolerance of one covers together with the rounded median.
  const double exact = 100 * std::stod(median) / limit;
  EXPECT_LE(std::fabs(std::stod(shown) - exact), 1.0) << shown << " for " << median;
}

TEST(LimitReports, TextEndsWithTheLimitLine) {
  FakeLimits limits({{40000, 1}, {30000, 1}});
  const Outcome o = run_with(&limits, {"--limit", "--order", "30", "--runs", "3"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::smatch m;
  // The first group is the middle of the three Mflop/s figures, the median, and the second the
  // share. The limit is the smaller of the two given, and the pattern fails if the median exceeds
  // it, as the line then has no share.
  ASSERT_TRUE(std::regex_search(o.out, m,
                                std::regex("Mflop/s: [0-9.]+ / ([0-9.]+) / [0-9.]+\nTime: [^\n]*\n"
                                           "Mflop/s quartiles: [^\n]*\n"
                                           "\nLimit: 30,000 Mflop/s on 1 CPU; the median run "
                                           "reached ([0-9]+) %\n$")))
      << o.out;
  expect_share(m[2], m[1], 30000);
}

TEST(LimitReports, SweepTableGainsAnEfficiencyColumn) {
  // One rate for all eight calls, so the order in which the points run has no effect on the
  // shares.
  FakeLimits limits({{20000, 1}});
  const Outcome o =
      run_with(&limits, {"--limit", "--orders", "20,40", "--solver", "classic,blocked"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream lines(o.out);
  std::string heading;
  std::getline(lines, heading);
  EXPECT_NE(heading.find("Norm Res  efficiency"), std::string::npos) << heading;
  // The whole line has to match, with the efficiency as its last column; a dash there fails. The
  // first group is the third of the figures with decimals, the median that the share is checked
  // against.
  const std::regex row(
      " *[0-9]+  [a-z]+ +[0-9]+ +[0-9]+ +[0-9.]+ +[0-9.]+ +([0-9.]+) +[0-9.]+ +[0-9.]+ +[0-9.]+ +"
      "[0-9.]+ +[0-9.]+ +([0-9]+) %");
  int rows = 0;
  for (std::string line; std::getline(lines, line); ++rows) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, row)) << line;
    expect_share(m[2], m[1], 20000);
  }
  // Two orders by two solvers; the heading was read off before the loop.
  EXPECT_EQ(rows, 4);
}

// A median faster than its limit shows the limit wrong: no share of it is given as a figure.
TEST(LimitReports, AMedianAboveItsLimitGivesNoEfficiencyAndAWarning) {
  // One Mflop/s is a limit that a real run beats, so the case needs no particular speed of the
  // machine.
  FakeLimits limits({{1, 1}});
  // The warning is looked for in two pieces because the median between them differs from run to
  // run.
  const std::string warned =
      "velnor-bench: warning: order 30 (classic solver) ran faster than the limit measured on "
      "its CPUs (median ";
  const std::string why =
      " against 1 Mflop/s): the limit was measured wrong, and no efficiency "
      "is given\n";
  const Outcome json = run_with(&limits, {"--limit", "--order", "30", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(nlohmann::json::parse(json.out)["summary"]["efficiency"].is_null()) << json.out;
  EXPECT_NE(json.err.find(warned), std::string::npos) << json.err;
  EXPECT_NE(json.err.find(why), std::string::npos) << json.err;
  const Outcome table = run_with(&limits, {"--limit", "--orders", "30,40"});
  ASSERT_EQ(table.status, 0) << table.err;
  std::istringstream rows(table.out);
  std::string row;
  std::getline(rows, row);  // the heading
  while (std::getline(rows, row)) EXPECT_TRUE(row.ends_with("  -")) << row;
  // Both points beat the limit, yet the warning describes one with its figures and only counts the
  // other.
  EXPECT_NE(table.err.find("(median "), std::string::npos) << table.err;
  EXPECT_NE(table.err.find(" Mflop/s), and at 1 more point: the limit was measured wrong"),
            std::string::npos)
      << table.err;
}

// The difference is taken relative to the smaller limit, whichever came first: 1.5e6 against 1e6
// is 50 %, where relative to the larger it would be 33 %. A difference of 5 % passes without a
// word.
TEST(LimitReports, LimitsFarApartBeforeAndAfterAreWarnedAbout) {
  const struct {
    double before, after;
    const char* warned;  // null: nothing said
  } cases[] = {
      {1e6, 1.38e6,
       "velnor-bench: warning: the limits measured before and after the runs of order 30 "
       "(classic solver) differ by 38 % (1,000,000 and 1,380,000 Mflop/s): the CPUs' speed "
       "changed during the runs, and the efficiency is uncertain\n"},
      {1.5e6, 1e6, "differ by 50 % (1,500,000 and 1,000,000 Mflop/s)"},
      {1e6, 1.05e6, nullptr},
  };
  for (const auto& c : cases) {
    FakeLimits limits({{c.before, 1}, {c.after, 1}});
    const Outcome o = run_with(&limits, {"--limit", "--order", "30"});
    ASSERT_EQ(o.status, 0) << o.err;
    if (c.warned == nullptr) {
      // Looks for the part of the warning that does not depend on the figures, so that no wording
      // of the numbers can slip through.
      EXPECT_EQ(o.err.find("limits measured before and after"), std::string::npos) << o.err;
    } else {
      EXPECT_NE(o.err.find(c.warned), std::string::npos) << o.err;
    }
  }
}

// The source is handed over although the option is missing, so the option alone decides whether it
// is asked. Text and JSON are tried both for a single order and for a sweep.
TEST(LimitReports, WithoutTheOptionNothingIsMeasuredOrShown) {
  FakeLimits limits({{1000, 1}});
  const std::vector<std::vector<const char*>> calls = {
      {"--order", "20", "--runs", "2"},
      {"--order", "20", "--json"},
      {"--orders", "20,30"},
      {"--orders", "20,30", "--json"},
  };
  for (const auto& args : calls) {
    const Outcome o = run_with(&limits, args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find("Limit"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("efficiency"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("\"limit\""), std::string::npos) << o.out;
  }
  // Checked after the loop, since the list gathers the calls of all four runs.
  EXPECT_TRUE(limits.asked.empty());
}

TEST(LimitReports, AFailedMeasurementEndsTheCallWithNoReport) {
  FakeLimits limits({{1000, 1}});
  limits.fail = true;
  const Outcome o = run_with(&limits, {"--limit", "--order", "20", "--json"});
  EXPECT_EQ(o.status, 1);
  // Not even the start of a JSON document may have been written when the measurement fails.
  EXPECT_EQ(o.out, "");
  // The last line; a debug build warns about itself before it.
  const std::string message =
      "velnor-bench: cannot measure the limit: no thread on CPU 99: Invalid argument\n";
  // The newline in front makes sure that the message starts a line of its own when other text
  // precedes it.
  EXPECT_TRUE(o.err == message || o.err.ends_with("\n" + message)) << o.err;
}

// Status 2 sets a wrong combination of options apart from a failed measurement, which ends with 1.
TEST(LimitReports, WithCheckItIsAUsageError) {
  const Outcome o = run_with(nullptr, {"--limit", "--check"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("--limit does not go with --check"), std::string::npos) << o.err;
}

// The register kernels themselves, on the CPUs the point's runs use: no figure is asserted, only
// that each CPU gave one.
TEST(RegisterLimitSource, MeasuresOneCpuForOneThreadAndOneEachForMore) {
  // On a machine with one usable CPU the test falls back to one thread, so it does not ask for
  // more than there is.
  const std::int32_t usable = usable_processor_count();
  const std::int32_t threads = usable >= 2 ? 2 : 1;
  // Named so that it lives until the run is over: the argument list keeps only its pointer.
  const std::string threads_text = std::to_string(threads);
  const Outcome o = run_with(nullptr, {"--limit", "--orders", "30", "--solver", "classic,blocked",
                                       "--threads", threads_text.c_str(), "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json reports = nlohmann::json::parse(o.out)["reports"];
  for (std::size_t p = 0; p < 2; ++p) {
    for (const char* when : {"before", "after"}) {
      const nlohmann::json& rate = reports[p]["limit"][when];
      // The first report is the classic solver's, measured on one CPU whatever --threads says; the
      // blocked one's limit covers a CPU for each thread.
      EXPECT_EQ(rate["cpus"].get<int>(), p == 0 ? 1 : threads) << p << " " << when;
      EXPECT_GT(rate["mflops"].get<double>(), 0.0) << p << " " << when;
    }
  }
}

// The limit is the machine's: the widest arithmetic this processor runs, whatever set the runs
// take, so that the plain loops, which the compiler may vectorise, cannot read above it.
TEST(RegisterLimitSource, MeasuresTheWidestArithmeticWhateverTheSetThatRuns) {
  const Outcome o =
      run_with(nullptr, {"--limit", "--order", "30", "--kernels", "reference", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json report = nlohmann::json::parse(o.out);
  const KernelSet* widest = nullptr;  // the sets come narrowest first
  // Each supported set replaces the one before it, so the last supported one remains.
  for (const KernelSet* set : kernel_sets()) {
    if (set->is_supported()) widest = set;
  }
  EXPECT_EQ(report["limit"]["kernels"], std::string(widest->name));
}

}  // namespace
}  // namespace velnor::cli
