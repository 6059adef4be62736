// SPDX-License-Identifier: Apache-2.0
#include "velnor/runner/runner.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "check/check.h"
#include "check/check_memory.h"
#include "failure_report.h"
#include "journal/journal_lines.h"
#include "options/options.h"
#include "report/fanout.h"
#include "report/formats.h"
#include "report/metrics_file.h"
#include "report/run_context.h"
#include "report/run_parts.h"
#include "report/warnings.h"
#include "runs/known_answer.h"
#include "runs/limit_source.h"
#include "runs/memory_need.h"
#include "runs/preflight.h"
#include "runs/sweep.h"
#include "terminal/progress_line.h"
#include "velnor/kernel_set.h"
#include "velnor/runner/build_info.h"
#include "velnor/runner/machine.h"
#include "velnor/runner/printable.h"
#include "velnor/runner/report_spool.h"

namespace velnor::cli {
namespace {

// Warnings that matter to a reader of the figures, on stderr so the report stays clean.
void warn_about_conditions(std::ostream& err) {
  if (std::string_view(kBuildType) != "Release") {
    err << journal_priority(Priority::warning) << "velnor-bench: warning: this is a " << kBuildType
        << " build; its figures understate the machine\n";
  }
  const std::optional<std::string> governor = frequency_governor();
  if (governor && *governor != "performance") {
    err << journal_priority(Priority::warning)
        << "velnor-bench: warning: processor frequency scaling is on (governor '"
        << printable(*governor) << "'); figures may vary from run to run\n";
  }
}

// Whatever the runner wrote must reach its reader: a full disk or a closed pipe makes the run a
// failure instead of a silent success.
int finish(int status, std::ostream& out, std::ostream& err) {
  out.flush();
  if (out) return status;
  err << journal_priority(Priority::error) << "velnor-bench: cannot write to standard output\n";
  return kExitRunFailed;
}

// The kernel set a run uses, and the name it was asked for by, if any.
struct KernelChoice {
  const KernelSet* set = nullptr;
  std::optional<std::string> requested;
};

// --kernels was checked with the options. The engine ignores a VELNOR_KERNELS that names no set
// this processor runs and takes the widest; the reader asked for another, so say so.
KernelChoice choose_kernels(const Options& options, std::ostream& err) {
  if (options.kernels != nullptr) return {options.kernels, std::string(options.kernels->name)};
  const KernelSet& active = active_kernel_set();
  const char* variable = std::getenv(kKernelSetVariable);
  if (variable == nullptr || *variable == '\0') return {&active, std::nullopt};
  if (choose_kernel_set(variable) == nullptr) {
    err << journal_priority(Priority::warning) << "velnor-bench: warning: " << kKernelSetVariable
        << " '" << printable(variable) << "' names no kernel set this processor runs; running "
        << active.name << "\n";
  }
  return {&active, std::string(variable)};
}

// The timed runs go to the reports as they end, and each point's statistics once its last
// timed run is done and, with --limit, the limit around its runs measured: the limit just before
// a point's first timed run and just after its last, on its CPUs; other points' runs may come
// between them. The progress line, when err is a terminal, is erased before the function
// returns, by return or by exception.
void run_all(const SweepPlan& plan, RunnerReporter& reports, LimitSource* limits, std::ostream& err,
             bool err_is_terminal) {
  const auto run_once = [](const PointKey& point) {
    RunRecord record;  // a fresh zeroed record for every run
    record.known_answer = run_against_known_answer(record.result, record.details, point);
    return record;
  };
  RunParts parts(plan.points.size(), reports);
  const auto take = [&parts](std::size_t point, const RunRecord& run) {
    parts.timed_run(point, run);
  };
  std::vector<LimitRate> before(plan.points.size());
  const auto around_timed_runs = [&](std::size_t point, bool after) {
    std::optional<PointLimit> limit;
    if (limits != nullptr) {
      const LimitRate rate = limits->measure(plan.points[point]);
      if (!after) before[point] = rate;
      limit = PointLimit{before[point], rate};
    }
    if (after) parts.point_done(point, limit);
  };
  std::optional<ProgressLine> progress;
  if (err_is_terminal) progress.emplace(err);
  run_sweep(plan, run_once, take, progress ? &*progress : nullptr, around_timed_runs);
}

// Runs the plan of the options, writing its report to report; returns the exit status, or
// nothing when the call failed before its report was complete (the failure said on err).
std::optional<int> run_benchmarks(const Options& options, std::ostream& report, std::ostream& err,
                                  bool err_is_terminal, LimitSource* given_limits) {
  const KernelChoice kernels = choose_kernels(options, err);
  say_before_running(options, *kernels.set, err);
  const SweepPlan plan = plan_sweep(options, *kernels.set);
  // The table has no place for the seed, and the runs may be cut short: said before them.
  if (plan.order.interleaved && !options.json) {
    err << "velnor-bench: sweep interleaved from seed " << plan.order.seed << " (--seed "
        << plan.order.seed << " repeats its order)\n";
  }
  const std::unique_ptr<RunnerReporter> reporter = make_reporter(options, report);
  const std::unique_ptr<RunnerReporter> singular = make_singular_warning(err);
  const std::unique_ptr<RunnerReporter> residual = make_residual_warning(err);
  KnownAnswerWarning differences(err);
  const std::unique_ptr<RunnerReporter> spread = make_spread_warning(err);
  const std::unique_ptr<RunnerReporter> limit = make_limit_warning(err);
  ReportFanout reports{singular.get(), residual.get(), &differences,
                       spread.get(),   limit.get(),    reporter.get()};
  reports.begin(
      {.run = current_context(std::string(kernels.set->name), kernels.requested, options.warmup,
                              options.sweep ? std::optional(plan.order) : std::nullopt),
       .points = plan.points});
  std::unique_ptr<LimitSource> register_limits;
  LimitSource* limits = nullptr;
  if (options.limit) {
    if (given_limits == nullptr) register_limits = make_register_limit_source();
    limits = given_limits != nullptr ? given_limits : register_limits.get();
  }
  try {
    run_all(plan, reports, limits, err, err_is_terminal);
  } catch (const LimitFailure& failure) {
    err << journal_priority(Priority::error)
        << "velnor-bench: cannot measure the limit: " << failure.what() << '\n';
    return std::nullopt;
  }
  reports.end();
  return differences.any() ? kExitRunFailed : kExitSuccess;
}

int cannot_write(const std::string& file, const std::string& problem, std::ostream& err) {
  err << journal_priority(Priority::error) << "velnor-bench: cannot write " << printable(file)
      << ": " << problem << '\n';
  return kExitRunFailed;
}

int run_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                     bool err_is_terminal, std::span<const KernelSet* const> extra_sets,
                     LimitSource* given_limits) {
  const std::variant<Options, Exit> parsed = parse_options(argc, argv, extra_sets);
  if (const Exit* exit = std::get_if<Exit>(&parsed)) {
    out << exit->out;
    if (!exit->err.empty()) err << journal_priority(Priority::error) << exit->err << '\n';
    return finish(exit->status, out, err);
  }
  const Options& options = std::get<Options>(parsed);
  const MemoryNeed need = options.check.mode != CheckOptions::Mode::none
                              ? check_memory_need(options, usable_processor_count())
                              : run_memory_need(options);
  if (!fits_in_memory(need, this_process_memory_sources(), err)) return kExitUsage;
  std::optional<ReportFile> file;
  if (options.output) {
    file.emplace(*options.output);
    if (!file->is_open()) return cannot_write(*options.output, file->problem(), err);
  }
  std::optional<MetricsFile> metrics;
  if (options.metrics) {
    metrics.emplace(*options.metrics);
    if (!metrics->is_open()) return cannot_write(*options.metrics, metrics->problem(), err);
  }
  warn_about_conditions(err);
  // Held whole until the runs are done, then given to stdout or put in place of the file.
  std::optional<ReportSpool> spool;
  if (!file) spool.emplace(out);
  // A report for the journal is held with its lines' priorities, which stdout then passes on.
  std::optional<JournalLines> report_lines;
  std::ostream journal_report(nullptr);
  if (spool && goes_to_journal(out)) {
    journal_report.rdbuf(&report_lines.emplace(spool->stream().rdbuf()));
  }
  std::ostream& report = file ? file->stream() : report_lines ? journal_report : spool->stream();
  int status = kExitSuccess;
  bool reported = true;
  if (options.check.mode != CheckOptions::Mode::none) {
    const CheckEnd end =
        run_check(options, extra_sets, report, metrics ? &*metrics : nullptr, err, err_is_terminal);
    status = end.status;
    reported = end.reported;
  } else {
    const std::optional<int> ended =
        run_benchmarks(options, report, err, err_is_terminal, given_limits);
    status = ended.value_or(kExitRunFailed);
    reported = ended.has_value();
  }
  // A call that failed before its report was complete leaves stdout empty and the file as it was.
  if (!reported) return status;
  if (file) {
    if (!file->commit()) return cannot_write(*options.output, file->problem(), err);
    return status;
  }
  if (!spool->deliver()) {
    err << journal_priority(Priority::error)
        << "velnor-bench: cannot hold the report in a temporary file\n";
    return kExitRunFailed;
  }
  return finish(status, out, err);
}

}  // namespace

std::optional<std::string> command_line_refusal(int argc, const char* const* argv) {
  const std::variant<Options, Exit> parsed = parse_options(argc, argv);
  if (const Exit* exit = std::get_if<Exit>(&parsed)) return exit->err;
  return std::nullopt;
}

int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            bool err_is_terminal, std::span<const KernelSet* const> extra_sets,
            LimitSource* limits) {
  return report_failures(err, [&] {
    return run_command_line(argc, argv, out, err, err_is_terminal, extra_sets, limits);
  });
}

}  // namespace velnor::cli
