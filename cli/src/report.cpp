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

nlohmann::ordered_json order_report_json(std::int32_t order, Solver solver,
                                         std::span<const RunRecord> runs) {
  nlohmann::ordered_json run_list = nlohmann::ordered_json::array();
  for (const RunRecord& run : runs) run_list.push_back(run_json(run));
  const RunSpreads spreads = spreads_of(runs);
  return {
      {"order", order},
      {"solver", solver_name(solver)},
      {"runs", std::move(run_list)},
      {"summary", {{"mflops", spread_json(spreads.mflops)}, {"time", spread_json(spreads.time)}}},
  };
}

nlohmann::ordered_json cache_json(const CacheInfo& cache) {
  return {{"type", cache.type},
          {"level", cache.level},
          {"size", cache.size},
          {"num_sharing", cache.num_sharing}};
}

nlohmann::ordered_json context_json(const RunContext& context) {
  nlohmann::ordered_json caches = nlohmann::ordered_json::array();
  for (const CacheInfo& cache : context.system.caches) caches.push_back(cache_json(cache));
  const SystemContext& system = context.system;
  return {
      {"processor", context.processor},
      {"compiler", context.compiler},
      {"compiler_version", context.compiler_version},
      {"engine_flags", context.engine_flags},
      {"build_type", context.build_type},
      {"kernels", context.kernels},
      {"date", system.date},
      {"host_name", system.host_name},
      {"num_cpus", system.num_cpus},
      {"num_cpus_allowed", system.num_cpus_allowed},
      {"caches", std::move(caches)},
      {"frequency_governor", system.frequency_governor
                                 ? nlohmann::ordered_json(*system.frequency_governor)
                                 : nlohmann::ordered_json(nullptr)},
      {"kernel_release", system.kernel_release},
      {"warmup", context.warmup},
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

void write_json_report(std::ostream& out, std::int32_t order, Solver solver,
                       std::span<const RunRecord> runs, const RunContext& context) {
  nlohmann::ordered_json report = order_report_json(order, solver, runs);
  report["context"] = context_json(context);
  out << report.dump(2) << '\n';
}

void write_sweep_json_report(std::ostream& out, std::span<const OrderReport> reports,
                             const RunContext& context) {
  nlohmann::ordered_json report_list = nlohmann::ordered_json::array();
  for (const OrderReport& report : reports) {
    report_list.push_back(order_report_json(report.order, report.solver, report.runs));
  }
  const nlohmann::ordered_json sweep = {{"reports", std::move(report_list)},
                                        {"context", context_json(context)}};
  out << sweep.dump(2) << '\n';
}

}  // namespace velnor::cli
