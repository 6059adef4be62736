#include "report.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "options.h"
#include "summary.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

struct RunSpreads {
  Spread mflops;
  Spread time;
};

RunSpreads spreads_of(std::span<const RunRecord> runs) {
  std::vector<double> mflops;
  std::vector<double> time;
  for (const RunRecord& run : runs) {
    mflops.push_back(run.result.mflops);
    time.push_back(run.result.time);
  }
  return {spread_of(mflops), spread_of(time)};
}

std::string spread_line(std::string_view label, std::string_view number_format, Spread s) {
  return std::string(label) + format_figure(number_format, s.min) + " / " +
         format_figure(number_format, s.median) + " / " + format_figure(number_format, s.max);
}

nlohmann::ordered_json spread_json(Spread s) {
  return {{"min", s.min}, {"median", s.median}, {"max", s.max}};
}

nlohmann::ordered_json run_json(const RunRecord& run) {
  return {
      {"mflops", run.result.mflops},
      {"time", run.result.time},
      {"norm_res", run.result.norm_res},
      {"precision", run.result.precision},
      {"operation_count", run.details.operation_count},
      {"largest_element", run.details.largest_element},
      {"residual_max", run.details.residual_max},
      {"solution_max", run.details.solution_max},
      {"normalised_residual", run.details.normalised_residual},
      {"zero_pivot", run.details.zero_pivot},
  };
}

}  // namespace

void write_text_report(std::ostream& out, std::span<const RunRecord> runs) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) out << '\n';
    const BenchmarkResult& r = runs[i].result;
    const FigureLines lines = figure_lines(r.mflops, r.time, r.norm_res, r.precision);
    out << lines.mflops << '\n'
        << lines.time << '\n'
        << lines.norm_res << '\n'
        << lines.precision << '\n';
  }
  if (runs.size() < 2) return;
  const RunSpreads spreads = spreads_of(runs);
  out << "\nSummary of " << runs.size() << " runs (min / median / max)\n"
      << spread_line("Mflop/s: ", "%.2f", spreads.mflops) << '\n'
      << spread_line("Time: ", "%.6f", spreads.time) << '\n';
}

void write_json_report(std::ostream& out, std::int32_t order, Solver solver, std::int32_t threads,
                       std::span<const RunRecord> runs, const RunContext& context) {
  nlohmann::ordered_json run_list = nlohmann::ordered_json::array();
  for (const RunRecord& run : runs) run_list.push_back(run_json(run));
  const RunSpreads spreads = spreads_of(runs);
  const nlohmann::ordered_json report = {
      {"order", order},
      {"solver", solver_name(solver)},
      {"threads", threads},
      {"runs", std::move(run_list)},
      {"summary", {{"mflops", spread_json(spreads.mflops)}, {"time", spread_json(spreads.time)}}},
      {"context",
       {
           {"processor", context.processor},
           {"compiler", context.compiler},
           {"compiler_version", context.compiler_version},
           {"engine_flags", context.engine_flags},
           {"build_type", context.build_type},
           {"kernels", context.kernels},
       }},
  };
  out << report.dump(2) << '\n';
}

}  // namespace velnor::cli
