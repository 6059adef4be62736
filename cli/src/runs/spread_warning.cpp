// SPDX-License-Identifier: Apache-2.0
#include "runs/spread_warning.h"

#include "options/solver_name.h"
#include "runs/summary.h"
#include "velnor/figure_text.h"

namespace velnor::cli {

// Gathers the Mflop/s of timed runs by point and turns them into at most one line, which names the
// point with the largest relative deviation. The points are held as a span, so the caller's list
// must outlive the watch, and a noted index must be below its size.
SpreadWatch::SpreadWatch(std::span<const PointKey> points)
    : points_(points), mflops_(points.size()) {}

void SpreadWatch::note(std::size_t point, const RunRecord& run) {
  mflops_[point].push_back(run.result.mflops);
}

std::optional<std::string> SpreadWatch::warning() const {
  std::size_t wide = 0;
  std::size_t widest = 0;
  double widest_percent = 0.0;
  for (std::size_t p = 0; p < mflops_.size(); ++p) {
    if (mflops_[p].size() < 3) continue;
    const Spread spread = spread_of(mflops_[p]);
    // With a median of 1000 and a deviation of 60, 60 exceeds 5 % of 1000, or 50, and the
    // percentage is 6.0.
    if (!spreads_widely(spread)) continue;
    const double percent = percent_of(spread.mad, spread.median);
    // The first wide point is taken as it is and a later one must exceed it, so 6, 9 and 9 % count
    // three and name the second.
    if (wide++ == 0 || percent > widest_percent) {
      widest = p;
      widest_percent = percent;
    }
  }
  if (wide == 0) return std::nullopt;
  const bool sweep = points_.size() > 1;
  std::string text = "warning: ";
  if (sweep)
    text += "at " + std::to_string(wide) + " of " + std::to_string(points_.size()) + " points ";
  text += "the runs' Mflop/s spread widely (median absolute deviation ";
  if (sweep) text += "up to ";
  text += format_figure("%.1f", widest_percent) + "% of the median";
  if (sweep) {
    text += ", at order " + std::to_string(points_[widest].order) + " " +
            solver_name(points_[widest].solver);
  }
  text += "; above " + format_figure("%.0f", 100.0 * kWideSpread) +
          "%): more warm-up runs (--warmup) or a quieter machine may steady them";
  return text;
}

}  // namespace velnor::cli
