// SPDX-License-Identifier: Apache-2.0
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "options/solver_name.h"
#include "report/context_json.h"
#include "report/formats.h"
#include "report/pretty_json.h"
#include "velnor/runner/held_text.h"
#include "velnor/runner/report_format.h"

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
    json_.value(kReportFormatKey, kRunFormat);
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

// Runs written as JSON while they come, held until their point's turn in the report.
class HeldRuns {
 public:
  void add(const RunRecord& run) {
    write_run(json_, run);
    any_ = true;
  }
  bool any() const { return any_; }
  // Copies the runs into out; a file that lost some of them fails out.
  void put_into(std::ostream& out) { held_.copy_to(out); }

 private:
  HeldText held_;
  // Runs are items of the report's fourth level: its object, "reports", a point's object and
  // its "runs".
  PrettyJson json_{held_.stream(), 4};
  bool any_ = false;
};

// Each point's report holds all its runs, in the order of the points. Runs of the point being
// written, point after point as a sweep runs by default, are written as they come; the runs of
// points further on, as an interleaved sweep gives them, are held until their point's turn.
// Either way no run is kept in memory.
class SweepJsonReporter final : public RunnerReporter {
 public:
  explicit SweepJsonReporter(std::ostream& out) : out_(out), json_(out) {}

  void begin(const ReportContext& context) override {
    points_ = context.points;
    context_ = context.run;
    held_.resize(points_.size());
    summaries_.resize(points_.size());
    done_.resize(points_.size());
    json_.open_object();
    json_.value(kReportFormatKey, kSweepFormat);
    json_.open_array("reports");
    if (!points_.empty()) open_point(0);
  }

  void add(const ReportPart& part) override {
    std::visit(
        PartHandlers{[this](const TimedRun& timed) { add_run(timed); },
                     [this](const PointDone& done) { point_done(done); }, [](const auto&) {}},
        part);
  }

  void end() override {
    while (current_ < points_.size()) close_point();
    json_.close_array();
    write_context(json_, context_);
    json_.close_document();
  }

 private:
  void add_run(const TimedRun& timed) {
    if (timed.point == current_) {
      write_run(json_, timed.run);
      return;
    }
    std::unique_ptr<HeldRuns>& held = held_[timed.point];
    if (!held) held = std::make_unique<HeldRuns>();
    held->add(timed.run);
  }

  void point_done(const PointDone& done) {
    summaries_[done.point] = done.summary;
    done_[done.point] = true;
    while (current_ < points_.size() && done_[current_]) close_point();
  }

  void open_point(std::size_t point) {
    json_.open_object();
    open_point_report(json_, points_[point]);
    if (std::unique_ptr<HeldRuns>& held = held_[point]) {
      held->put_into(out_);
      json_.items_put_in(held->any());
      held.reset();
    }
  }

  // Ends the point being written and opens the next.
  void close_point() {
    close_point_report(json_, summaries_[current_]);
    json_.close_object();
    if (++current_ < points_.size()) open_point(current_);
  }

  std::ostream& out_;
  PrettyJson json_;
  std::span<const PointKey> points_;
  RunContext context_;
  std::size_t current_ = 0;                      // the point being written
  std::vector<std::unique_ptr<HeldRuns>> held_;  // of each point further on, when it has runs
  std::vector<PointSummary> summaries_;          // of each point done
  std::vector<bool> done_;
};

}  // namespace

std::unique_ptr<RunnerReporter> make_json_reporter(std::ostream& out) {
  return std::make_unique<JsonReporter>(out);
}

std::unique_ptr<RunnerReporter> make_sweep_json_reporter(std::ostream& out) {
  return std::make_unique<SweepJsonReporter>(out);
}

}  // namespace velnor::cli
