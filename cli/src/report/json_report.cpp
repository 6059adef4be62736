// SPDX-License-Identifier: Apache-2.0
#include <optional>
#include <string_view>
#include <vector>

#include "options/solver_name.h"
#include "report/context_json.h"
#include "report/formats.h"
#include "report/pretty_json.h"

namespace velnor::cli {
namespace {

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

const char* known_answer_word(KnownAnswerVerdict verdict) {
  switch (verdict) {
    case KnownAnswerVerdict::none:
      return nullptr;
    case KnownAnswerVerdict::matches:
      return "matches";
    case KnownAnswerVerdict::differs:
      return "differs";
  }
  return nullptr;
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
  json.value("singular", run.details.first_zero_pivot >= 0);
  const char* known_answer = known_answer_word(run.known_answer.verdict);
  json.optional_value("known_answer",
                      known_answer ? std::optional<std::string_view>(known_answer) : std::nullopt);
  json.close_object();
}

// A point's report is its key, its runs and their summary, inside an object the caller opened:
// the key and the opening of the runs first, the runs as they come, then the rest.
void open_point_report(PrettyJson& json, const PointKey& point) {
  json.value("order", point.order);
  json.value("solver", solver_name(point.solver));
  json.value("threads", point.threads);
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
void close_point_report(PrettyJson& json, const PointSummary& summary) {
  json.close_array();
  if (summary.limit) {
    json.open_object("limit");
    // The set whose register width was measured: the widest this processor runs.
    const std::string_view kernels = summary.limit->before.kernels;
    json.optional_value("kernels", kernels.empty() ? std::nullopt : std::optional(kernels));
    write_limit_rate(json, "before", summary.limit->before);
    write_limit_rate(json, "after", summary.limit->after);
    json.close_object();
  }
  json.open_object("summary");
  write_spread(json, "mflops", summary.mflops, true);
  write_spread(json, "time", summary.time, false);
  if (summary.limit) {
    json.optional_value("efficiency", efficiency(summary.mflops.median, *summary.limit));
  }
  json.close_object();
}

class JsonReporter final : public RunnerReporter {
 public:
  explicit JsonReporter(std::ostream& out) : json_(out) {}

  void begin(const ReportContext& context) override {
    context_ = context.run;
    json_.open_object();
    open_point_report(json_, context.points.front());
  }

  void add(const ReportPart& part) override {
    std::visit(
        PartHandlers{[this](const TimedRun& timed) { write_run(json_, timed.run); },
                     [this](const PointDone& done) { close_point_report(json_, done.summary); },
                     [](const auto&) {}},
        part);
  }

  void end() override {
    write_context(json_, context_);
    json_.close_document();
  }

 private:
  PrettyJson json_;
  RunContext context_;
};

// The runs of a sweep's points may come in any order, and each point's report holds them all, so
// they are kept until the end.
class SweepJsonReporter final : public RunnerReporter {
 public:
  explicit SweepJsonReporter(std::ostream& out) : out_(out) {}

  void begin(const ReportContext& context) override {
    points_ = context.points;
    context_ = context.run;
    runs_.resize(points_.size());
    summaries_.resize(points_.size());
  }

  void add(const ReportPart& part) override {
    std::visit(
        PartHandlers{[this](const TimedRun& timed) { runs_[timed.point].push_back(timed.run); },
                     [this](const PointDone& done) { summaries_[done.point] = done.summary; },
                     [](const auto&) {}},
        part);
  }

  void end() override {
    PrettyJson json(out_);
    json.open_object();
    json.open_array("reports");
    for (std::size_t p = 0; p < points_.size(); ++p) {
      json.open_object();
      open_point_report(json, points_[p]);
      for (const RunRecord& run : runs_[p]) write_run(json, run);
      close_point_report(json, summaries_[p]);
      json.close_object();
    }
    json.close_array();
    write_context(json, context_);
    json.close_document();
  }

 private:
  std::ostream& out_;
  std::span<const PointKey> points_;
  RunContext context_;
  std::vector<std::vector<RunRecord>> runs_;  // of each point
  std::vector<PointSummary> summaries_;
};

}  // namespace

std::unique_ptr<RunnerReporter> make_json_reporter(std::ostream& out) {
  return std::make_unique<JsonReporter>(out);
}

std::unique_ptr<RunnerReporter> make_sweep_json_reporter(std::ostream& out) {
  return std::make_unique<SweepJsonReporter>(out);
}

}  // namespace velnor::cli
