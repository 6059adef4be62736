// SPDX-License-Identifier: Apache-2.0
#include "check/worker_tally.h"

#include "runs/operations.h"
#include "velnor/runner/statistics.h"

namespace velnor::cli {
namespace {

// No rates gives no value rather than 0, so that a CPU without solves at a point is left out of
// the comparison instead of dragging the median down.
std::optional<double> median_of(const QuantileSketch& rates) {
  if (rates.empty()) return std::nullopt;
  return rates.median();
}

WorkerReport report_of(const WorkerTally& tally, std::span<const PointKey> points, bool together) {
  WorkerReport report;
  report.places = tally.places;
  report.together = together;
  report.solves = tally.solves;
  report.mismatches = tally.mismatches;
  report.failure = tally.failure;
  report.mismatch_details = tally.mismatch_details;
  QuantileSketch all;
  // Rates are pushed in the order of the points, and cpu_reports() relies on that to match CPUs by
  // index. The overall median comes from the merged rates, so a point with more solves weighs
  // more.
  for (std::size_t p = 0; p < points.size() && p < tally.rates.size(); ++p) {
    const QuantileSketch& rates = tally.rates[p];
    all.merge(rates);
    report.rates.push_back({points[p], static_cast<std::size_t>(rates.count()), median_of(rates)});
  }
  report.median_mflops = median_of(all);
  return report;
}

}  // namespace

void tally_solve(WorkerTally& tally, std::size_t point, double mflops,
                 const MismatchRecord* mismatch) {
  ++tally.solves;
  // A solve that mismatched still counts as a solve and adds its rate. Past the limit on details,
  // a mismatch only raises the count.
  if (point < tally.rates.size()) tally.rates[point].add(mflops);
  if (mismatch == nullptr) return;
  ++tally.mismatches;
  if (tally.mismatch_details.size() < kMismatchDetailsKept) {
    tally.mismatch_details.push_back(*mismatch);
  }
}

// Judges each CPU against the median CPU in two ways: by its rate at each point, and by the work
// it got done per busy second. Needs one tally per CPU, as reports and tallies share their index.
std::vector<WorkerReport> cpu_reports(const std::vector<WorkerTally>& cpus,
                                      std::span<const PointKey> points) {
  std::vector<WorkerReport> reports;
  for (const WorkerTally& tally : cpus) reports.push_back(report_of(tally, points, false));
  std::vector<std::vector<double>> shares(reports.size());
  std::vector<double> work(reports.size(), 0.0);  // seconds at the median CPU's rates
  for (std::size_t p = 0; p < points.size(); ++p) {
    std::vector<double> medians;
    for (const WorkerReport& report : reports) {
      if (p < report.rates.size() && report.rates[p].median_mflops) {
        medians.push_back(*report.rates[p].median_mflops);
      }
    }
    const std::optional<double> median = median_of(medians);
    // Written as a negation so that a NaN is skipped too, along with a zero that would be divided
    // by.
    if (!median || !(*median > 0.0)) continue;
    // Turns solves of different orders into one unit that can be added up. At a median of 1000
    // Mflop/s, a solve of 2e9 operations is worth 2 seconds, and three of them add 6 to a CPU's
    // work.
    const double seconds_a_solve = conventional_operations(points[p].order) / (*median * 1e6);
    for (std::size_t c = 0; c < reports.size(); ++c) {
      const std::vector<PointRate>& rates = reports[c].rates;
      if (p < rates.size() && rates[p].median_mflops) {
        shares[c].push_back(*rates[p].median_mflops / *median);
        work[c] += static_cast<double>(rates[p].solves) * seconds_a_solve;
      }
    }
  }
  std::vector<double> work_rates(reports.size(), 0.0);
  std::vector<double> known_work_rates;
  for (std::size_t c = 0; c < reports.size(); ++c) {
    // A CPU without busy time or work keeps 0 here, stays out of the median and ends with a
    // neutral 1.0.
    if (cpus[c].busy_seconds > 0.0 && work[c] > 0.0) {
      work_rates[c] = work[c] / cpus[c].busy_seconds;
      known_work_rates.push_back(work_rates[c]);
    }
  }
  const std::optional<double> median_work_rate = median_of(known_work_rates);
  for (std::size_t c = 0; c < reports.size(); ++c) {
    WorkerReport& report = reports[c];
    // Being a median over the points, this isn't moved far by one odd point. Shares of 0.7, 0.75
    // and 1.0 give about 0.75, which is below 0.8 and so slow by rate.
    report.relative_rate = median_of(shares[c]).value_or(1.0);
    report.relative_work_rate = work_rates[c] > 0.0 && median_work_rate && *median_work_rate > 0.0
                                    ? work_rates[c] / *median_work_rate
                                    : 1.0;
    report.slow_by_rate = reports.size() > 1 && report.relative_rate < kSlowShare;
    report.slow_by_work = reports.size() > 1 && report.relative_work_rate < kSlowShare;
    report.slow = report.slow_by_rate || report.slow_by_work;
  }
  return reports;
}

// There is no other worker to compare this one with, so its relative rates and slow flags are left
// as WorkerReport sets them.
WorkerReport together_report(const WorkerTally& together, std::span<const PointKey> points) {
  return report_of(together, points, true);
}

}  // namespace velnor::cli
