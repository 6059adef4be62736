// SPDX-License-Identifier: Apache-2.0
#include "runner.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "build_info.h"
#include "check.h"
#include "failure_report.h"
#include "machine.h"
#include "preflight.h"
#include "printable.h"
#include "progress_line.h"
#include "report.h"
#include "residual_warning.h"
#include "sweep.h"
#include "sweep_table.h"
#include "velnor/kernel_set.h"

namespace velnor::cli {
namespace {

// Warnings that matter to a reader of the figures, on stderr so the report stays clean.
void warn_about_conditions(std::ostream& err) {
  if (std::string_view(kBuildType) != "Release") {
    err << "velnor-bench: warning: this is a " << kBuildType
        << " build; its figures understate the machine\n";
  }
  const std::optional<std::string> governor = frequency_governor();
  if (governor && *governor != "performance") {
    err << "velnor-bench: warning: processor frequency scaling is on (governor '"
        << printable(*governor) << "'); figures may vary from run to run\n";
  }
}

// Whatever the runner wrote must reach its reader: a full disk or a closed pipe makes the run a
// failure instead of a silent success.
int finish(int status, std::ostream& out, std::ostream& err) {
  out.flush();
  if (out) return status;
  err << "velnor-bench: cannot write to standard output\n";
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
    err << "velnor-bench: warning: " << kKernelSetVariable << " '" << printable(variable)
        << "' names no kernel set this processor runs; running " << active.name << "\n";
  }
  return {&active, std::string(variable)};
}

RunContext current_context(const KernelChoice& kernels, std::int32_t warmup) {
  return {processor_model(),
          kCompilerId,
          kCompilerVersion,
          kEngineFlags,
          kBuildType,
          std::string(kernels.set->name),
          kernels.requested,
          current_system_context(),
          warmup};
}

// The rate counts the conventional operations, and a zero pivot's step skips its share of them.
// Said once per order, whatever the solvers.
void warn_about_singular_systems(std::span<const SweepPoint> points, std::ostream& err) {
  std::vector<std::int32_t> warned_orders;
  for (const SweepPoint& point : points) {
    const auto singular =
        std::find_if(point.runs.begin(), point.runs.end(),
                     [](const RunRecord& run) { return run.details.first_zero_pivot >= 0; });
    if (singular == point.runs.end() ||
        std::find(warned_orders.begin(), warned_orders.end(), point.order) != warned_orders.end()) {
      continue;
    }
    warned_orders.push_back(point.order);
    err << "velnor-bench: warning: the system of order " << point.order
        << " is singular (first zero pivot at step " << singular->details.first_zero_pivot
        << "): Mflop/s counts work that was skipped\n";
  }
}

// The classic factorisation runs on the calling thread alone.
std::int32_t threads_of(const Options& options, Solver solver) {
  return solver == Solver::blocked ? options.threads : 1;
}

// Runs every order and solver; the progress line, when err is a terminal, is erased before the
// function returns, by return or by exception.
std::vector<SweepPoint> run_all(const Options& options, const KernelSet& kernels, std::ostream& err,
                                bool err_is_terminal) {
  const auto run_once = [&kernels, &options](std::int32_t order, Solver solver) {
    RunRecord record;  // a fresh zeroed record for every run
    record.details = run_benchmark_detailed(
        record.result, order, order,
        RunSetup{.kernels = &kernels, .solver = solver, .threads = threads_of(options, solver)});
    return record;
  };
  std::optional<ProgressLine> progress;
  if (err_is_terminal) progress.emplace(err);
  return run_sweep({options.orders, options.solvers, options.runs, options.warmup}, run_once,
                   progress ? &*progress : nullptr);
}

void write_report(std::ostream& out, const Options& options, std::span<const SweepPoint> points,
                  const RunContext& context) {
  if (!options.sweep) {
    const SweepPoint& only = points.front();
    if (options.json) {
      write_json_report(out, only.order, only.solver, threads_of(options, only.solver), only.runs,
                        context);
    } else {
      write_text_report(out, only.runs);
    }
    return;
  }
  if (!options.json) {
    write_sweep_table(out, points);
    return;
  }
  std::vector<OrderReport> reports;
  reports.reserve(points.size());
  for (const SweepPoint& point : points) {
    reports.push_back({point.order, point.solver, threads_of(options, point.solver), point.runs});
  }
  write_sweep_json_report(out, reports, context);
}

int run_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                     bool err_is_terminal, std::span<const KernelSet* const> extra_sets) {
  const std::variant<Options, Exit> parsed = parse_options(argc, argv, extra_sets);
  if (const Exit* exit = std::get_if<Exit>(&parsed)) {
    out << exit->out;
    if (!exit->err.empty()) err << exit->err << '\n';
    return finish(exit->status, out, err);
  }
  const Options& options = std::get<Options>(parsed);
  if (!fits_in_memory(options, this_process_memory_sources(), err)) return kExitUsage;
  warn_about_conditions(err);
  if (options.check.mode != CheckOptions::Mode::none) {
    return finish(run_check(options, extra_sets, out, err, err_is_terminal), out, err);
  }

  const KernelChoice kernels = choose_kernels(options, err);
  say_before_running(options, *kernels.set, err);
  const std::vector<SweepPoint> points = run_all(options, *kernels.set, err, err_is_terminal);
  warn_about_singular_systems(points, err);
  warn_about_undefined_residuals(points, err);
  write_report(out, options, points, current_context(kernels, options.warmup));
  return finish(kExitSuccess, out, err);
}

}  // namespace

int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            bool err_is_terminal, std::span<const KernelSet* const> extra_sets) {
  return report_failures(
      err, [&] { return run_command_line(argc, argv, out, err, err_is_terminal, extra_sets); });
}

}  // namespace velnor::cli
