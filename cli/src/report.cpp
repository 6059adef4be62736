// SPDX-License-Identifier: Apache-2.0
#include "report.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "options.h"
#include "summary.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

// Writes benchmark results as text or as JSON. The text form prints the figures of each run and
// adds a summary from two runs up. Both JSON forms stream through PrettyJson, whose stack of open
// brackets decides commas and indentation, so the writers must close what they open in reverse
// order. A single report and a sweep share write_order_report and write_context and differ only in
// how they nest them.
struct RunSpreads {
  Spread mflops;
  Spread time;
};

// Each figure is gathered into its own list and summarised apart from the other, so the two
// spreads are not tied to the same run.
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

// Writes JSON laid out as nlohmann's dump with an indent of two, one value at a time, so that a
// report of a million runs is never a document in memory. Only scalars go through nlohmann: the
// destructor of one of its objects or arrays allocates, and would end the program when memory
// has run out.
class PrettyJson {
 public:
  // Only a reference to the stream is kept, so the stream must outlive the writer.
  explicit PrettyJson(std::ostream& out) : out_(out) {}

  // Keys are this file's own names and need no escaping; an empty key starts an array element.
  void open_object(std::string_view key = {}) { open(key, '{'); }
  void open_array(std::string_view key = {}) { open(key, '['); }
  void close_object() { close('}'); }
  void close_array() { close(']'); }

  template <class T>
  void value(std::string_view key, const T& value) {
    start_item(key);
    // Host names and similar system text need not be valid UTF-8. The replace handler substitutes
    // the bad bytes, where nlohmann's default would throw in the middle of a half-written report.
    out_ << nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

 private:
  void start_item(std::string_view key) {
    // The outermost value has no container around it, so it gets no comma, line break or indent.
    if (!has_items_.empty()) {
      // The first item in a container only starts a new line; later ones also put a comma after
      // the item before them. This way no comma is left before a closing bracket.
      out_ << (has_items_.back() ? ",\n" : "\n");
      indent(has_items_.size());
      has_items_.back() = true;
    }
    if (!key.empty()) out_ << '"' << key << "\": ";
  }
  void open(std::string_view key, char bracket) {
    start_item(key);
    out_ << bracket;
    // Pushed only after start_item has placed the bracket, so that the bracket is indented as an
    // item of its parent and the contents go one level deeper.
    has_items_.push_back(false);
  }
  void close(char bracket) {
    // A container with no items closes on the same line, as [] or {}. Otherwise the bracket goes
    // on a new line at the parent's depth, one less than the current stack size.
    if (has_items_.back()) {
      out_ << '\n';
      indent(has_items_.size() - 1);
    }
    has_items_.pop_back();
    out_ << bracket;
  }
  void indent(std::size_t depth) {
    for (std::size_t i = 0; i < depth; ++i) out_ << "  ";
  }

  std::ostream& out_;
  std::vector<bool> has_items_;  // whether each open object or array has an item, outermost first
};

void write_spread(PrettyJson& json, std::string_view key, Spread s) {
  json.open_object(key);
  json.value("min", s.min);
  json.value("median", s.median);
  json.value("max", s.max);
  json.close_object();
}

void write_run(PrettyJson& json, const RunRecord& run) {
  json.open_object();
  json.value("mflops", run.result.mflops);
  json.value("time", run.result.time);
  json.value("norm_res", run.result.norm_res);
  json.value("precision", run.result.precision);
  json.value("operation_count", run.details.operation_count);
  json.value("largest_element", run.details.largest_element);
  json.value("residual_max", run.details.residual_max);
  json.value("solution_max", run.details.solution_max);
  json.value("normalised_residual", run.details.normalised_residual);
  json.value("zero_pivot", run.details.zero_pivot);
  // Derived from the index of the first zero pivot: 0 already counts as singular, and a negative
  // index means there was none.
  json.value("singular", run.details.first_zero_pivot >= 0);
  json.close_object();
}

void write_context(PrettyJson& json, const RunContext& context) {
  json.open_object("context");
  json.value("processor", context.processor);
  json.value("compiler", context.compiler);
  json.value("compiler_version", context.compiler_version);
  json.value("engine_flags", context.engine_flags);
  json.value("build_type", context.build_type);
  json.value("kernels", context.kernels);
  if (context.kernels_requested) {
    json.value("kernels_requested", *context.kernels_requested);
  } else {
    // An absent value is written as null and not left out, so the set of keys is the same in every
    // report.
    json.value("kernels_requested", nullptr);
  }
  const SystemContext& system = context.system;
  json.value("date", system.date);
  json.value("host_name", system.host_name);
  json.value("num_cpus", system.num_cpus);
  json.value("num_cpus_allowed", system.num_cpus_allowed);
  json.open_array("caches");
  for (const CacheInfo& cache : system.caches) {
    json.open_object();
    json.value("type", cache.type);
    json.value("level", cache.level);
    json.value("size", cache.size);
    json.value("num_sharing", cache.num_sharing);
    json.close_object();
  }
  json.close_array();
  if (system.frequency_governor) {
    json.value("frequency_governor", *system.frequency_governor);
  } else {
    json.value("frequency_governor", nullptr);
  }
  json.value("kernel_release", system.kernel_release);
  json.value("warmup", context.warmup);
  json.close_object();
}

// Writes the keys of one order's report, inside an object the caller opened.
void write_order_report(PrettyJson& json, std::int32_t order, Solver solver, std::int32_t threads,
                        std::span<const RunRecord> runs) {
  json.value("order", order);
  json.value("solver", solver_name(solver));
  json.value("threads", threads);
  json.open_array("runs");
  for (const RunRecord& run : runs) write_run(json, run);
  json.close_array();
  // The summary is written even for a single run, unlike in the text report, so readers of the
  // JSON can rely on the key.
  const RunSpreads spreads = spreads_of(runs);
  json.open_object("summary");
  write_spread(json, "mflops", spreads.mflops);
  write_spread(json, "time", spreads.time);
  json.close_object();
}

}  // namespace

void write_text_report(std::ostream& out, std::span<const RunRecord> runs) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // The blank line goes before every run but the first, so a single run prints just its four
    // lines.
    if (i > 0) out << '\n';
    const BenchmarkResult& r = runs[i].result;
    const FigureLines lines = figure_lines(r.mflops, r.time, r.norm_res, r.precision);
    out << lines.mflops << '\n'
        << lines.time << '\n'
        << lines.norm_res << '\n'
        << lines.precision << '\n';
  }
  // With one run the summary would only repeat its figures. With no runs at all, nothing has been
  // written.
  if (runs.size() < 2) return;
  const RunSpreads spreads = spreads_of(runs);
  out << "\nSummary of " << runs.size() << " runs (min / median / max)\n"
      << spread_line("Mflop/s: ", "%.2f", spreads.mflops) << '\n'
      << spread_line("Time: ", "%.6f", spreads.time) << '\n';
}

void write_json_report(std::ostream& out, std::int32_t order, Solver solver, std::int32_t threads,
                       std::span<const RunRecord> runs, const RunContext& context) {
  PrettyJson json(out);
  json.open_object();
  // The order's keys go straight into the top-level object, beside "context".
  write_order_report(json, order, solver, threads, runs);
  write_context(json, context);
  json.close_object();
  out << '\n';
}

void write_sweep_json_report(std::ostream& out, std::span<const OrderReport> reports,
                             const RunContext& context) {
  PrettyJson json(out);
  json.open_object();
  // Here each order and solver gets its own object in an array, and the context they share is
  // written once after it.
  json.open_array("reports");
  for (const OrderReport& report : reports) {
    json.open_object();
    write_order_report(json, report.order, report.solver, report.threads, report.runs);
    json.close_object();
  }
  json.close_array();
  write_context(json, context);
  json.close_object();
  out << '\n';
}

}  // namespace velnor::cli
