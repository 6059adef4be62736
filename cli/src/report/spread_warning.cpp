// SPDX-License-Identifier: Apache-2.0
#include <string>

#include "journal/journal_lines.h"
#include "options/solver_name.h"
#include "report/warnings.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

// Counts the points whose runs spread widely, remembers the widest of them, and reports both in a
// single line at the end. It works from the finished statistics of a point, not from single runs.
// The count, the widest point and its percentage change together in add, and end reads them.
class SpreadWarning final : public RunnerReporter {
 public:
  explicit SpreadWarning(std::ostream& err) : err_(err) {}

  void begin(const ReportContext& context) override { points_ = context.points; }

  void add(const ReportPart& part) override {
    const auto* done = std::get_if<PointDone>(&part);
    if (done == nullptr || done->summary.runs < 3 || !spreads_widely(done->summary.mflops)) return;
    const double percent = percent_of(done->summary.mflops.mad, done->summary.mflops.median);
    // The widest, and of two as wide the first in the plan.
    if (wide_++ == 0 || percent > widest_percent_ ||
        (percent == widest_percent_ && done->point < widest_)) {
      widest_ = done->point;
      widest_percent_ = percent;
    }
  }

  void end() override {
    if (wide_ == 0) return;
    // A plan of one point has no count or order worth naming, so those phrases and "up to" are
    // left out.
    const bool sweep = points_.size() > 1;
    std::string text = "velnor-bench: warning: ";
    if (sweep) {
      text += "at " + std::to_string(wide_) + " of " + std::to_string(points_.size()) + " points ";
    }
    text += "the runs' Mflop/s spread widely (median absolute deviation ";
    if (sweep) text += "up to ";
    text += format_figure("%.1f", widest_percent_) + "% of the median";
    if (sweep) {
      text += ", at order " + std::to_string(points_[widest_].order) + " " +
              solver_name(points_[widest_].solver);
    }
    text += "; above " + format_figure("%.0f", 100.0 * kWideSpread) +
            "%): more warm-up runs (--warmup) or a quieter machine may steady them";
    err_ << journal_priority(Priority::warning) << text << '\n';
  }

 private:
  std::ostream& err_;
  std::span<const PointKey> points_;
  std::size_t wide_ = 0;
  std::size_t widest_ = 0;
  double widest_percent_ = 0.0;
};

}  // namespace

std::unique_ptr<RunnerReporter> make_spread_warning(std::ostream& err) {
  return std::make_unique<SpreadWarning>(err);
}

}  // namespace velnor::cli
