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

constexpr Column kColumns[] = {
    {"order", 5},   {"solver", 7}, {"runs", 7},         {"Mflop/s min", 12},
    {"median", 10}, {"max", 10},   {"median time", 12}, {"Norm Res", 9},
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

std::vector<double> figures_of(std::span<const RunRecord> runs, double BenchmarkResult::*figure) {
  std::vector<double> values;
  values.reserve(runs.size());
  for (const RunRecord& run : runs) values.push_back(run.result.*figure);
  return values;
}

}  // namespace

void write_sweep_table(std::ostream& out, std::span<const SweepPoint> points) {
  std::vector<std::string> headings;
  for (const Column& column : kColumns) headings.emplace_back(column.heading);
  write_row(out, headings);
  for (const SweepPoint& point : points) {
    const Spread mflops = spread_of(figures_of(point.runs, &BenchmarkResult::mflops));
    const Spread time = spread_of(figures_of(point.runs, &BenchmarkResult::time));
    // Every run of one order gives the same residual on a correct machine; a NaN shows too.
    const Spread norm_res = spread_of(figures_of(point.runs, &BenchmarkResult::norm_res));
    write_row(out, {
                       std::to_string(point.order),
                       solver_name(point.solver),
                       std::to_string(point.runs.size()),
                       format_figure("%.2f", mflops.min),
                       format_figure("%.2f", mflops.median),
                       format_figure("%.2f", mflops.max),
                       format_figure("%.6f", time.median),
                       format_figure("%.4f", norm_res.max),
                   });
  }
}

}  // namespace velnor::cli
