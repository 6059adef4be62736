#include "runner.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "build_info.h"
#include "machine.h"
#include "progress_line.h"
#include "report.h"
#include "sweep.h"
#include "sweep_table.h"
#include "velnor/kernel_set.h"

namespace velnor::cli {
namespace {

std::string gigabytes(std::uint64_t bytes) {
  return std::to_string(bytes / 1'000'000'000) + "." +
         std::to_string(bytes % 1'000'000'000 / 100'000'000) + " GB";
}

// Refuses an order whose storage the machine could not hold, before anything is allocated.
bool fits_in_memory(const Options& options, std::ostream& err) {
  const std::int32_t order = *std::max_element(options.orders.begin(), options.orders.end());
  const std::optional<std::uint64_t> memory = physical_memory_bytes();
  if (storage_fits(order, memory)) return true;
  err << "velnor-bench: " << (options.sweep ? "order " : "--order ") << order << " needs "
      << gigabytes(run_storage_bytes(order)) << ", more than this machine's " << gigabytes(*memory)
      << " of memory; see velnor-bench --help\n";
  return false;
}

// Warnings that matter to a reader of the figures, on stderr so the report stays clean.
void warn_about_conditions(std::ostream& err) {
  if (std::string_view(kBuildType) != "Release") {
    err << "velnor-bench: warning: this is a " << kBuildType
        << " build; its figures understate the machine\n";
  }
  const std::optional<std::string> governor = frequency_governor();
  if (governor && *governor != "performance") {
    err << "velnor-bench: warning: processor frequency scaling is on (governor '" << *governor
        << "'); figures may vary from run to run\n";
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

RunContext current_context(const KernelSet& kernels, std::int32_t warmup) {
  return {processor_model(),
          kCompilerId,
          kCompilerVersion,
          kEngineFlags,
          kBuildType,
          std::string(kernels.name),
          current_system_context(),
          warmup};
}

void write_report(std::ostream& out, const Options& options, std::span<const SweepPoint> points,
                  const RunContext& context) {
  if (!options.sweep) {
    const SweepPoint& only = points.front();
    if (options.json) {
      write_json_report(out, only.order, only.solver, only.runs, context);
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
  for (const SweepPoint& point : points) reports.push_back({point.order, point.solver, point.runs});
  write_sweep_json_report(out, reports, context);
}

}  // namespace

int run_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
            bool err_is_terminal) {
  const std::variant<Options, Exit> parsed = parse_options(argc, argv);
  if (const Exit* exit = std::get_if<Exit>(&parsed)) {
    out << exit->out;
    if (!exit->err.empty()) err << exit->err << '\n';
    return finish(exit->status, out, err);
  }
  const Options& options = std::get<Options>(parsed);
  if (!fits_in_memory(options, err)) return kExitUsage;
  warn_about_conditions(err);

  const KernelSet& kernels = options.kernels != nullptr ? *options.kernels : active_kernel_set();
  const auto run_once = [&kernels](std::int32_t order, Solver solver) {
    RunRecord record;  // a fresh zeroed record for every run
    record.details = run_benchmark_detailed(record.result, order, order,
                                            RunSetup{.kernels = &kernels, .solver = solver});
    return record;
  };
  std::vector<SweepPoint> points;
  try {
    std::optional<ProgressLine> progress;  // erased before anything else is written
    if (err_is_terminal) progress.emplace(err);
    points = run_sweep({options.orders, options.solvers, options.runs, options.warmup}, run_once,
                       progress ? &*progress : nullptr);
  } catch (const std::bad_alloc& failure) {
    err << "velnor-bench: " << failure.what() << '\n';
    return kExitRunFailed;
  }

  write_report(out, options, points, current_context(kernels, options.warmup));
  return finish(kExitSuccess, out, err);
}

}  // namespace velnor::cli
