// SPDX-License-Identifier: Apache-2.0
#include "report/sweep_table.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options/solver_name.h"
#include "runs/point_limit.h"
#include "runs/summary.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

struct Column {
  std::string_view heading;
  std::size_t width;
};

constexpr Column kColumns[] = {
    {"order", 5},   {"solver", 7},       {"threads", 7},  {"runs", 7},        {"Mflop/s min", 12},
    {"q1", 10},     {"median", 10},      {"q3", 10},      {"max", 10},        {"MAD %", 6},
    {"Gflop/s", 8}, {"median time", 12}, {"Norm Res", 9}, {"efficiency", 10},
};
constexpr std::size_t kSolverColumn = 1;
// Columns shown only in some tables: Gflop/s where rates reach kGflopsShownFrom, the efficiency
// where a limit was measured (--limit), so that the table is otherwise as it always was.
constexpr std::size_t kGflopsColumn = 10;
constexpr std::size_t kEfficiencyColumn = 13;

// Right-aligns each cell in its column, the solver name excepted; the cells are those of the
// shown columns.
void write_row(std::ostream& out, const std::vector<std::string>& cells,
               const std::vector<bool>& shown) {
  std::size_t cell = 0;
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    if (!shown[i]) continue;
    if (cell > 0) out << "  ";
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
    limits_.resize(points.size());
  }

  void add(std::size_t point, const RunRecord& run) override { figures_[point].add(run.result); }

  void limit(std::size_t point, const PointLimit& limit) override { limits_[point] = limit; }

  void end() override {
    std::vector<Spread> mflops;
    mflops.reserve(figures_.size());
    std::vector<bool> shown(std::size(kColumns), true);
    shown[kGflopsColumn] = false;
    shown[kEfficiencyColumn] = false;
    for (std::size_t p = 0; p < figures_.size(); ++p) {
      mflops.push_back(figures_[p].mflops());
      if (mflops.back().max >= kGflopsShownFrom) shown[kGflopsColumn] = true;
      if (limits_[p]) shown[kEfficiencyColumn] = true;
    }
    std::vector<std::string> headings;
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
      if (shown[i]) headings.emplace_back(kColumns[i].heading);
    }
    write_row(out_, headings, shown);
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
      if (shown[kGflopsColumn]) cells.push_back(format_figure("%.2f", m.median / 1000.0));
      cells.push_back(format_figure("%.6f", figures.time().median));
      // Every run of one order gives the same residual on a correct machine; a NaN shows too.
      cells.push_back(format_figure("%.4f", figures.norm_res().max));
      if (shown[kEfficiencyColumn]) {
        const std::optional<PointLimit>& limit = limits_[p];
        cells.push_back(limit ? efficiency_cell(efficiency(m.median, *limit)) : "-");
      }
      write_row(out_, cells, shown);
    }
  }

 private:
  std::ostream& out_;
  std::span<const PointKey> points_;
  std::vector<RunFigures> figures_;  // of each point
  std::vector<std::optional<PointLimit>> limits_;
};

}  // namespace

std::unique_ptr<Reporter> make_sweep_table_reporter(std::ostream& out) {
  return std::make_unique<SweepTableReporter>(out);
}

}  // namespace velnor::cli
