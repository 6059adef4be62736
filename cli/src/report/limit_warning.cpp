// SPDX-License-Identifier: Apache-2.0
#include <cmath>
#include <string>

#include "journal/journal_lines.h"
#include "options/solver_name.h"
#include "report/number_text.h"
#include "report/warnings.h"

namespace velnor::cli {
namespace {

// Warns, once the runs are over, of limits that cannot be relied on. As a point is done, add
// checks whether its median run outran the limit and whether the measurements before and after lie
// far apart. Each kind keeps its worst point and a count in a Worst, from which end writes at most
// one line. points_ is a view taken in begin and read in end, so the points must live until then.
std::string point_name(const PointKey& point) {
  return "order " + std::to_string(point.order) + " (" + solver_name(point.solver) + " solver)";
}

// ", and at 2 more points", or nothing.
std::string more_points(std::size_t found) {
  // The count includes the point the warning names, so 3 found gives ", and at 2 more points".
  if (found < 2) return {};
  return ", and at " + std::to_string(found - 1) + (found == 2 ? " more point" : " more points");
}

// The point of each kind that differs most, and how many do: of two as far the first in the
// plan.
struct Worst {
  std::size_t found = 0;
  std::size_t point = 0;
  double by = 0.0;
  PointLimit limit;
  double median = 0.0;

  void note(std::size_t at, double how_far, const PointLimit& its_limit, double its_median) {
    // found++ counts each call, kept or not, and lets the first one fill the fields whatever its
    // figure. A tie goes to the lower index in any order of calls: point 5 and then point 2, both
    // by 1.2, leaves 2.
    if (found++ == 0 || how_far > by || (how_far == by && at < point)) {
      point = at;
      by = how_far;
      limit = its_limit;
      median = its_median;
    }
  }
};

class LimitWarning final : public RunnerReporter {
 public:
  explicit LimitWarning(std::ostream& err) : err_(err) {}

  void begin(const ReportContext& context) override { points_ = context.points; }

  void add(const ReportPart& part) override {
    const auto* done = std::get_if<PointDone>(&part);
    if (done == nullptr || !done->summary.limit) return;
    const PointLimit& limit = *done->summary.limit;
    const double median = done->summary.mflops.median;
    // A NaN or infinite median does not show a faster run, so a missing efficiency is not enough
    // by itself.
    if (std::isfinite(median) && !efficiency(median, limit)) {
      faster_.note(done->point, median / limit.smaller(), limit, median);
    }
    if (limits_differ_widely(limit)) {
      // The larger rate over the smaller, so 1 means equal; end subtracts that 1, and rates of
      // 1000 and 800 give 1.25, said as 25 %.
      apart_.note(done->point, std::max(limit.before.mflops, limit.after.mflops) / limit.smaller(),
                  limit, median);
    }
  }

  void end() override {
    if (faster_.found > 0) {
      err_ << journal_priority(Priority::warning)
           << "velnor-bench: warning: " << point_name(points_[faster_.point])
           << " ran faster than the limit measured on its CPUs (median "
           << grouped_whole(faster_.median) << " against " << grouped_whole(faster_.limit.smaller())
           << " Mflop/s)" << more_points(faster_.found)
           << ": the limit was measured wrong, and no efficiency is given\n";
    }
    if (apart_.found > 0) {
      err_ << journal_priority(Priority::warning)
           << "velnor-bench: warning: the limits measured before and after the runs of "
           << point_name(points_[apart_.point]) << " differ by "
           << std::llround(100.0 * (apart_.by - 1.0)) << " % ("
           << grouped_whole(apart_.limit.before.mflops) << " and "
           << grouped_whole(apart_.limit.after.mflops) << " Mflop/s)" << more_points(apart_.found)
           << ": the CPUs' speed changed during the runs, and the efficiency is uncertain\n";
    }
  }

 private:
  std::ostream& err_;
  std::span<const PointKey> points_;
  Worst faster_;
  Worst apart_;
};

}  // namespace

std::unique_ptr<RunnerReporter> make_limit_warning(std::ostream& err) {
  return std::make_unique<LimitWarning>(err);
}

}  // namespace velnor::cli
