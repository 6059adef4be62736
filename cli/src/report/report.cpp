// SPDX-License-Identifier: Apache-2.0
#include "report/report.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options/solver_name.h"
#include "report/pretty_json.h"
#include "runs/summary.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

// Writes benchmark runs as text or JSON through three reporters, each driven by begin, then runs
// and limits, then end. The text reporter and the single-point JSON reporter write a run as it
// arrives and keep only its summary figures, while the sweep reporter stores the runs by point and
// writes everything in end. Both JSON reporters use the same helpers, so a point's report has the
// same fields in either. The order of the helper calls is the layout of the output, because
// PrettyJson writes straight to the stream.
std::string spread_line(std::string_view label, std::string_view number_format, Spread s) {
  return std::string(label) + format_figure(number_format, s.min) + " / " +
         format_figure(number_format, s.median) + " / " + format_figure(number_format, s.max);
}

// Serves one point, so the point index is ignored; begin reads the first key, and the span it gets
// must not be empty.
class TextReporter final : public Reporter {
 public:
  explicit TextReporter(std::ostream& out) : out_(out) {}

  void begin(std::span<const PointKey> points, const RunContext&) override {
    threads_ = points.front().threads;
  }

  void add(std::size_t, const RunRecord& run) override {
    // The count does not yet include this run, so the blank line falls between runs and not before
    // the first.
    if (figures_.count() > 0) out_ << '\n';
    const BenchmarkResult& r = run.result;
    const FigureLines lines = figure_lines(r.mflops, r.time, r.norm_res, r.precision);
    out_ << lines.mflops << '\n'
         << lines.time << '\n'
         << lines.norm_res << '\n'
         << lines.precision << '\n';
    figures_.add(r);
  }

  void limit(std::size_t, const PointLimit& limit) override { limit_ = limit; }

  void end() override {
    // A single run gets no summary: its minimum, median and maximum would all be the same number.
    if (figures_.count() >= 2) {
      const Spread mflops = figures_.mflops();
      out_ << "\nSummary of " << figures_.count() << " runs on " << threads_
           << (threads_ == 1 ? " thread" : " threads") << " (min / median / max)\n"
           << spread_line("Mflop/s: ", "%.2f", mflops) << '\n';
      if (mflops.max >= kGflopsShownFrom) {
        // The same three rates divided by 1000, so 2500 Mflop/s shows as 2.50. The quartiles are
        // left out because spread_line does not read them.
        const Spread gflops{.min = mflops.min / 1000.0,
                            .median = mflops.median / 1000.0,
                            .max = mflops.max / 1000.0};
        out_ << spread_line("Gflop/s: ", "%.2f", gflops) << '\n';
      }
      out_ << spread_line("Time: ", "%.6f", figures_.time()) << '\n'
           << "Mflop/s quartiles: " << format_figure("%.2f", mflops.q1) << " / "
           << format_figure("%.2f", mflops.q3)
           << ", median absolute deviation: " << format_figure("%.2f", mflops.mad) << " ("
           << format_figure("%.1f", percent_of(mflops.mad, mflops.median)) << "%)\n";
    }
    // The limit waits until here because its line needs the median of all the runs. It stands
    // outside the summary's condition, so a single run gets it too.
    if (limit_) out_ << '\n' << limit_line(*limit_, figures_.mflops().median) << '\n';
  }

 private:
  std::ostream& out_;
  std::int32_t threads_ = 1;
  RunFigures figures_;
  std::optional<PointLimit> limit_;
};

// with_spread puts the quartiles among the other three, so the values read in rising order, with
// the deviation last.
void write_spread(PrettyJson& json, std::string_view key, Spread s, bool with_spread) {
  json.open_object(key);
  json.value("min", s.min);
  if (with_spread) json.value("q1", s.q1);
  json.value("median", s.median);
  if (with_spread) json.value("q3", s.q3);
  json.value("max", s.max);
  if (with_spread) json.value("mad", s.mad);
  json.close_object();
}

void write_run(PrettyJson& json, const RunRecord& run) {
  json.open_object();
  json.value("sequence", run.sequence);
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
  // Index 0 counts as singular, since the very first pivot can be the zero one; a negative index
  // means false.
  json.value("singular", run.details.first_zero_pivot >= 0);
  // Each verdict listed writes the key, with null for none, so the run objects keep the same
  // shape.
  switch (run.known_answer.verdict) {
    case KnownAnswerVerdict::none:
      json.value("known_answer", nullptr);
      break;
    case KnownAnswerVerdict::matches:
      json.value("known_answer", "matches");
      break;
    case KnownAnswerVerdict::differs:
      json.value("known_answer", "differs");
      break;
  }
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
  // Three outcomes: no order leaves out both keys, an order that is not interleaved gives false
  // with a null seed, and an interleaved one gives true with its seed.
  if (context.order) {
    json.value("interleaved", context.order->interleaved);
    if (context.order->interleaved) {
      json.value("seed", context.order->seed);
    } else {
      json.value("seed", nullptr);
    }
  }
  json.close_object();
}

// A point's report is its key, its runs and their summary, inside an object the caller opened:
// the key and the opening of the runs first, the runs as they come, then the rest.
void open_point_report(PrettyJson& json, const PointKey& point) {
  json.value("order", point.order);
  json.value("solver", solver_name(point.solver));
  json.value("threads", point.threads);
  // The array stays open for write_run to add elements to. close_point_report must follow, before
  // any other key of the point is written.
  json.open_array("runs");
}

void write_limit_rate(PrettyJson& json, std::string_view key, const LimitRate& rate) {
  json.open_object(key);
  json.value("mflops", rate.mflops);
  json.value("cpus", rate.cpus);
  json.close_object();
}

// The limit, when measured, goes between the runs and the summary, and the summary gains the
// median's share of the smaller of its two measurements.
void close_point_report(PrettyJson& json, const RunFigures& figures,
                        const std::optional<PointLimit>& limit) {
  json.close_array();
  if (limit) {
    json.open_object("limit");
    write_limit_rate(json, "before", limit->before);
    write_limit_rate(json, "after", limit->after);
    json.close_object();
  }
  json.open_object("summary");
  // The rate carries quartiles and deviation; the time gives only minimum, median and maximum.
  write_spread(json, "mflops", figures.mflops(), true);
  write_spread(json, "time", figures.time(), false);
  // Without a limit this key is absent rather than null, as is the limit object above.
  if (limit) json.value("efficiency", efficiency(figures.mflops().median, *limit));
  json.close_object();
}

// json_ remembers the open brackets from one call to the next, so begin must come once before the
// first run and end once after the last. The context arrives in begin but is written last, and so
// is kept until then.
class JsonReporter final : public Reporter {
 public:
  explicit JsonReporter(std::ostream& out) : out_(out), json_(out) {}

  void begin(std::span<const PointKey> points, const RunContext& context) override {
    context_ = context;
    json_.open_object();
    open_point_report(json_, points.front());
  }

  void add(std::size_t, const RunRecord& run) override {
    write_run(json_, run);
    figures_.add(run.result);
  }

  void limit(std::size_t, const PointLimit& limit) override { limit_ = limit; }

  void end() override {
    close_point_report(json_, figures_, limit_);
    write_context(json_, context_);
    json_.close_object();
    // close_object writes only the bracket, so the document's last line is ended here.
    out_ << '\n';
  }

 private:
  std::ostream& out_;
  PrettyJson json_;
  RunContext context_;
  RunFigures figures_;
  std::optional<PointLimit> limit_;
};

// The runs of a sweep's points may come in any order, and each point's report holds them all, so
// they are kept until the end.
class SweepJsonReporter final : public Reporter {
 public:
  explicit SweepJsonReporter(std::ostream& out) : out_(out) {}

  void begin(std::span<const PointKey> points, const RunContext& context) override {
    // A span does not own its keys: the caller's array must stay alive and unchanged until end has
    // run.
    points_ = points;
    context_ = context;
    // One slot for each point is made now, since add and limit index without growing the vectors;
    // their index must be below the number of points.
    runs_.resize(points.size());
    limits_.resize(points.size());
  }

  void add(std::size_t point, const RunRecord& run) override { runs_[point].push_back(run); }

  // A second limit for the same point replaces the first.
  void limit(std::size_t point, const PointLimit& limit) override { limits_[point] = limit; }

  void end() override {
    PrettyJson json(out_);
    json.open_object();
    json.open_array("reports");
    // Reports follow the plan's order however the runs arrived: if point 1 ran before point 0,
    // point 0 still comes first. Within a point, runs keep their order of arrival.
    for (std::size_t p = 0; p < points_.size(); ++p) {
      json.open_object();
      open_point_report(json, points_[p]);
      // Fresh for each point, so one point's runs do not enter another's summary.
      RunFigures figures;
      for (const RunRecord& run : runs_[p]) {
        write_run(json, run);
        figures.add(run.result);
      }
      close_point_report(json, figures, limits_[p]);
      json.close_object();
    }
    json.close_array();
    write_context(json, context_);
    json.close_object();
    out_ << '\n';
  }

 private:
  std::ostream& out_;
  std::span<const PointKey> points_;
  RunContext context_;
  std::vector<std::vector<RunRecord>> runs_;  // of each point
  std::vector<std::optional<PointLimit>> limits_;
};

}  // namespace

// The reporter holds a reference to the stream, which must outlive it; the same goes for the two
// below.
std::unique_ptr<Reporter> make_text_reporter(std::ostream& out) {
  return std::make_unique<TextReporter>(out);
}

std::unique_ptr<Reporter> make_json_reporter(std::ostream& out) {
  return std::make_unique<JsonReporter>(out);
}

// Nothing reaches the stream until end is called, unlike with the other two.
std::unique_ptr<Reporter> make_sweep_json_reporter(std::ostream& out) {
  return std::make_unique<SweepJsonReporter>(out);
}

}  // namespace velnor::cli
