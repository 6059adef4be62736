// SPDX-License-Identifier: Apache-2.0
// velnor-fleet whose ranks can be made to go wrong, for the tests: an environment variable,
// given to one rank by mpirun's -x, picks a test-only kernel set, a storage failure, or a stall.
//   VELNOR_FLEET_TEST_SET=bitflip|slow      run the work on that set
//   VELNOR_FLEET_TEST_FAIL_SIZE=BYTES       fail every allocation of exactly that size
//   VELNOR_FLEET_TEST_STALL_SECONDS=S       sleep that long before the work

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "build_info.h"
#include "failing_allocation.h"
#include "fleet_main.h"
#include "fleet_test_kernel_sets.h"
#include "machine.h"
#include "options.h"
#include "report.h"
#include "sweep.h"
#include "system_context.h"

namespace velnor::fleet {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// velnor-bench's work and report, on a kernel set the runner does not know.
int run_on_set(const KernelSet& set, const std::vector<std::string>& command_line,
               std::ostream& out, std::ostream& err) {
  std::vector<const char*> argv;
  for (const std::string& argument : command_line) argv.push_back(argument.c_str());
  const auto parsed = cli::parse_options(static_cast<int>(argv.size()), argv.data());
  if (const auto* exit = std::get_if<cli::Exit>(&parsed)) {
    err << exit->err << '\n';
    return exit->status;
  }
  const cli::Options& options = std::get<cli::Options>(parsed);
  const auto threads = [&options](Solver solver) {
    return solver == Solver::blocked ? options.threads : 1;
  };
  const auto run_once = [&](std::int32_t order, Solver solver) {
    cli::RunRecord record;
    record.details = run_benchmark_detailed(
        record.result, order, order,
        RunSetup{.kernels = &set, .solver = solver, .threads = threads(solver)});
    return record;
  };
  const std::vector<cli::SweepPoint> points = cli::run_sweep(
      {options.orders, options.solvers, options.runs, options.warmup}, run_once, nullptr);
  const cli::RunContext context{cli::processor_model(), cli::kCompilerId,
                                cli::kCompilerVersion,  cli::kEngineFlags,
                                cli::kBuildType,        std::string(set.name),
                                std::string(set.name),  cli::current_system_context(),
                                options.warmup};
  if (!options.sweep) {
    const cli::SweepPoint& only = points.front();
    cli::write_json_report(out, only.order, only.solver, threads(only.solver), only.runs, context);
    return 0;
  }
  std::vector<cli::OrderReport> reports;
  for (const cli::SweepPoint& point : points) {
    reports.push_back({point.order, point.solver, threads(point.solver), point.runs});
  }
  cli::write_sweep_json_report(out, reports, context);
  return 0;
}

int test_work(const std::vector<std::string>& command_line, std::ostream& out, std::ostream& err) {
  if (const std::string stall = variable("VELNOR_FLEET_TEST_STALL_SECONDS"); !stall.empty()) {
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(stall)));
  }
  if (const std::string size = variable("VELNOR_FLEET_TEST_FAIL_SIZE"); !size.empty()) {
    const testing::AllocationWatch watch({.fail_size = std::stoul(size)});
    return run_bench_in_process(command_line, out, err);
  }
  const std::string set = variable("VELNOR_FLEET_TEST_SET");
  if (set == "bitflip") return run_on_set(testing::bit_flip_kernel_set(), command_line, out, err);
  if (set == "slow") return run_on_set(testing::slow_kernel_set(), command_line, out, err);
  if (!set.empty()) {
    err << "velnor-fleet-with-test-sets: no test set '" << set << "'\n";
    return 2;
  }
  return run_bench_in_process(command_line, out, err);
}

}  // namespace
}  // namespace velnor::fleet

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  return velnor::fleet::run_fleet(argc, argv, velnor::fleet::test_work);
}
