// SPDX-License-Identifier: Apache-2.0
#include "sweep_table.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "summary.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

// Gathers the figures of a sweep's runs by point and prints them as one aligned table at the end.
// Nothing is written before end, because the widest rate and the presence of a limit anywhere
// decide which columns every row has. begin sizes the stores for the points, add and limit fill
// them by point index, and end computes the spreads, picks the columns and passes the headings and
// each row to write_row.
struct Column {
  std::string_view heading;
  std::size_t width;
};

constexpr Column kColumns[] = {
    {"order", 5}, {"solver", 7},       {"runs", 7},     {"Mflop/s min", 12}, {"median", 10},
    {"max", 10},  {"median time", 12}, {"Norm Res", 9}, {"efficiency", 10},  // with --limit only
};

// Right-aligns each cell in its column, the solver name excepted.
void write_row(std::ostream& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out << "  ";
    const std::size_t width = kColumns[i].width;
    const std::string pad(cells[i].size() < width ? width - cells[i].size() : 0, ' ');
    out << (i == 1 ? cells[i] + pad : pad + cells[i]);
  }
  out << '\n';
}

class SweepTableReporter final : public Reporter {
 public:
  explicit SweepTableReporter(std::ostream& out) : out_(out) {}

  void begin(std::span<const PointKey> points, const RunContext&) override {
    // Only a view is kept, so the caller's points must stay alive until end has run.
    points_ = points;
    figures_.resize(points.size());
    limits_.resize(points.size());
  }

  void add(std::size_t point, const RunRecord& run) override { figures_[point].add(run.result); }

  void limit(std::size_t point, const PointLimit& limit) override { limits_[point] = limit; }

  void end() override {
    // The efficiency column only where a limit was measured, so that without --limit the table
    // is as it always was.
    bool any_limit = false;
    for (const std::optional<PointLimit>& limit : limits_) any_limit = any_limit || limit;
    std::vector<std::string> headings;
    for (const Column& column : kColumns) headings.emplace_back(column.heading);
    if (!any_limit) headings.pop_back();
    write_row(out_, headings);
    for (std::size_t p = 0; p < points_.size(); ++p) {
      const RunFigures& figures = figures_[p];
      const Spread mflops = figures.mflops();
      // Every run of one order gives the same residual on a correct machine; a NaN shows too.
      std::vector<std::string> cells = {
          std::to_string(points_[p].order),
          solver_name(points_[p].solver),
          std::to_string(figures.count()),
          format_figure("%.2f", mflops.min),
          format_figure("%.2f", mflops.median),
          format_figure("%.2f", mflops.max),
          format_figure("%.6f", figures.time().median),
          format_figure("%.4f", figures.norm_res().max),
      };
      if (any_limit) {
        const std::optional<PointLimit>& limit = limits_[p];
        cells.push_back(limit ? efficiency_cell(efficiency(mflops.median, *limit)) : "-");
      }
      write_row(out_, cells);
    }
  }

 private:
  std::ostream& out_;
  std::span<const PointKey> points_;
  std::vector<RunFigures> figures_;  // of each point
  std::vector<std::optional<PointLimit>> limits_;
};

}  // namespace

// The reporter holds a reference to the stream, which must outlive it.
std::unique_ptr<Reporter> make_sweep_table_reporter(std::ostream& out) {
  return std::make_unique<SweepTableReporter>(out);
}

}  // namespace velnor::cli
