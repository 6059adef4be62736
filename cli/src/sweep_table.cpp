// SPDX-License-Identifier: Apache-2.0
#include "sweep_table.h"

#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "summary.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

struct Column {
  std::string_view heading;
  std::size_t width;
};

// The Gflop/s column appears only in tables whose rates reach kGflopsShownFrom.
constexpr Column kColumns[] = {
    {"order", 5},   {"solver", 7},       {"threads", 7},  {"runs", 7}, {"Mflop/s min", 12},
    {"q1", 10},     {"median", 10},      {"q3", 10},      {"max", 10}, {"MAD %", 6},
    {"Gflop/s", 8}, {"median time", 12}, {"Norm Res", 9},
};
constexpr std::size_t kSolverColumn = 1;
constexpr std::size_t kGflopsColumn = 10;

// Right-aligns each cell in its column, the solver name excepted; a column without a cell in
// cells (the Gflop/s one in a table without) is left out.
void write_row(std::ostream& out, const std::vector<std::string>& cells, bool with_gflops) {
  std::size_t cell = 0;
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    if (i == kGflopsColumn && !with_gflops) continue;
    if (i > 0) out << "  ";
    const std::string& text = cells[cell++];
    const std::size_t width = kColumns[i].width;
    const std::string pad(text.size() < width ? width - text.size() : 0, ' ');
    out << (i == kSolverColumn ? text + pad : pad + text);
  }
  out << '\n';
}

class SweepTableReporter final : public Reporter {
 public:
  explicit SweepTableReporter(std::ostream& out) : out_(out) {}

  void begin(std::span<const PointKey> points, const RunContext&) override {
    points_ = points;
    figures_.resize(points.size());
  }

  void add(std::size_t point, const RunRecord& run) override { figures_[point].add(run.result); }

  void end() override {
    std::vector<Spread> mflops;
    mflops.reserve(figures_.size());
    bool with_gflops = false;
    for (const RunFigures& figures : figures_) {
      mflops.push_back(figures.mflops());
      with_gflops = with_gflops || mflops.back().max >= kGflopsShownFrom;
    }
    std::vector<std::string> headings;
    for (const Column& column : kColumns) headings.emplace_back(column.heading);
    if (!with_gflops) headings.erase(headings.begin() + kGflopsColumn);
    write_row(out_, headings, with_gflops);
    for (std::size_t p = 0; p < points_.size(); ++p) {
      const RunFigures& figures = figures_[p];
      const Spread& m = mflops[p];
      std::vector<std::string> cells = {
          std::to_string(points_[p].order),   solver_name(points_[p].solver),
          std::to_string(points_[p].threads), std::to_string(figures.count()),
          format_figure("%.2f", m.min),       format_figure("%.2f", m.q1),
          format_figure("%.2f", m.median),    format_figure("%.2f", m.q3),
          format_figure("%.2f", m.max),       format_figure("%.1f", percent_of(m.mad, m.median)),
      };
      if (with_gflops) cells.push_back(format_figure("%.2f", m.median / 1000.0));
      cells.push_back(format_figure("%.6f", figures.time().median));
      // Every run of one order gives the same residual on a correct machine; a NaN shows too.
      cells.push_back(format_figure("%.4f", figures.norm_res().max));
      write_row(out_, cells, with_gflops);
    }
  }

 private:
  std::ostream& out_;
  std::span<const PointKey> points_;
  std::vector<RunFigures> figures_;  // of each point
};

}  // namespace

std::unique_ptr<Reporter> make_sweep_table_reporter(std::ostream& out) {
  return std::make_unique<SweepTableReporter>(out);
}

}  // namespace velnor::cli
