// SPDX-License-Identifier: Apache-2.0
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options/solver_name.h"
#include "report/formats.h"
#include "report/limit_text.h"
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

class SweepTableReporter final : public RunnerReporter {
 public:
  explicit SweepTableReporter(std::ostream& out) : out_(out) {}

  void begin(const ReportContext& context) override {
    points_ = context.points;
    summaries_.resize(points_.size());
  }

  void add(const ReportPart& part) override {
    std::visit(
        PartHandlers{[this](const PointDone& done) { summaries_[done.point] = done.summary; },
                     [](const auto&) {}},
        part);
  }

  void end() override {
    std::vector<bool> shown(std::size(kColumns), true);
    shown[kGflopsColumn] = false;
    shown[kEfficiencyColumn] = false;
    for (const PointSummary& summary : summaries_) {
      if (summary.mflops.max >= kGflopsShownFrom) shown[kGflopsColumn] = true;
      if (summary.limit) shown[kEfficiencyColumn] = true;
    }
    std::vector<std::string> headings;
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
      if (shown[i]) headings.emplace_back(kColumns[i].heading);
    }
    write_row(out_, headings, shown);
    for (std::size_t p = 0; p < points_.size(); ++p) {
      const PointSummary& summary = summaries_[p];
      const Spread& m = summary.mflops;
      std::vector<std::string> cells = {
          std::to_string(points_[p].order),   solver_name(points_[p].solver),
          std::to_string(points_[p].threads), std::to_string(summary.runs),
          format_figure("%.2f", m.min),       format_figure("%.2f", m.q1),
          format_figure("%.2f", m.median),    format_figure("%.2f", m.q3),
          format_figure("%.2f", m.max),       format_figure("%.1f", percent_of(m.mad, m.median)),
      };
      if (shown[kGflopsColumn]) cells.push_back(format_figure("%.2f", m.median / 1000.0));
      cells.push_back(format_figure("%.6f", summary.time.median));
      // Every run of one order gives the same residual on a correct machine; a NaN shows too.
      cells.push_back(format_figure("%.4f", summary.norm_res.max));
      if (shown[kEfficiencyColumn]) {
        cells.push_back(summary.limit ? efficiency_cell(efficiency(m.median, *summary.limit))
                                      : "-");
      }
      write_row(out_, cells, shown);
    }
  }

 private:
  std::ostream& out_;
  std::span<const PointKey> points_;
  std::vector<PointSummary> summaries_;  // of each point
};

}  // namespace

std::unique_ptr<RunnerReporter> make_sweep_table_reporter(std::ostream& out) {
  return std::make_unique<SweepTableReporter>(out);
}

}  // namespace velnor::cli
