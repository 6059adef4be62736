// SPDX-License-Identifier: Apache-2.0
// The classic and the blocked factorisation and solve, and the vector kernels, for every kernel
// set this processor runs, side by side with the plain loops built at -O2 and at -O3
// -march=native, with OpenBLAS and with Eigen. After Google Benchmark's own output it prints
// Markdown tables of the medians and their ratios to the plain loops, then the blocked solver
// against the classic one and the two libraries, and the time of one dependent add, from which
// the clock follows.
//
// Run it pinned to one core, with repetitions interleaved so that every contender sees the same
// machine: taskset -c 2 velnor-kernel-bench --benchmark_repetitions=15
// --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocked/team.h"
#include "memory/storage.h"
#include "peers.h"
#include "velnor/kernel_set.h"
#include "velnor/problem.h"
#include "velnor/solvers.h"

namespace velnor::bench {
namespace {

constexpr std::int32_t kOrders[] = {100, 200, 500, 1000};
// Orders only the blocked solvers and the libraries run: the others would take minutes. (The test
// system is singular at 2000, and a singular run skips work.)
constexpr std::int32_t kLargeOrders[] = {2500, 3500};
// Lengths the kernels see in the run of order 200: its columns shorten from 199 to 1.
constexpr std::int32_t kKernelLengths[] = {7, 32, 99, 199};
constexpr std::int32_t kRunOrder = 200;
// Orders of the threaded table: the test system is singular at many large orders, and a
// singular factorisation skips work, so only these, which are not.
constexpr std::int32_t kThreadedOrders[] = {1000, 1500, 1800, 2500, 3500, 9999};

// 1, 2, 4, 8 and every core this process may run on.
std::vector<std::int32_t> thread_counts() {
  std::vector<std::int32_t> counts = {1, 2, 4, 8};
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
    const std::int32_t all = CPU_COUNT(&cores);
    counts.erase(
        std::remove_if(counts.begin(), counts.end(), [all](std::int32_t c) { return c >= all; }),
        counts.end());
    counts.push_back(all);
  }
  return counts;
}

std::string threads_name(const std::string& solver, std::int32_t threads) {
  return solver + ", " + std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

const char* const kPlainO2 = "plain -O2";
const char* const kPlainNative = "plain -O3 -march=native";
const char* const kOpenBlas = "OpenBLAS dgetrf+dgetrs";
const char* const kEigen = "Eigen PartialPivLU";

std::vector<Contender> contenders() {
  std::vector<Contender> list;
  for (const KernelSet* set : kernel_sets()) {
    if (!set->is_supported()) continue;
    list.push_back({std::string(set->name),
                    {solvers_on(*set).dgefa, solvers_on(*set).dgesl},
                    {set->idamax, set->dscal, set->daxpy}});
  }
  list.push_back({kPlainO2, plain_o2::kSolver, plain_o2::kKernels});
  list.push_back({kPlainNative, plain_native::kSolver, plain_native::kKernels});
  for (Contender& c : highway_contenders()) list.push_back(std::move(c));
  return list;
}

std::string blocked_name(std::string_view set) { return "blocked " + std::string(set); }

// The contenders of the solve tables: the classic ones, then the blocked solver of every set.
std::vector<Contender> solve_contenders() {
  std::vector<Contender> list = contenders();
  for (const KernelSet* set : kernel_sets()) {
    if (!set->is_supported()) continue;
    list.push_back({blocked_name(set->name),
                    {solvers_on(*set).blocked_dgefa, solvers_on(*set).dgesl},
                    {set->idamax, set->dscal, set->daxpy}});
  }
  return list;
}

double operation_count(std::int32_t n) {
  const double d = static_cast<double>(n);
  return 2.0 * d * d * d / 3.0 + 2.0 * d * d;
}

double seconds_between(std::chrono::steady_clock::time_point start,
                       std::chrono::steady_clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

// The test system of order n, held as the run holds it: its columns carved from one block, each
// starting a cache line, n + 1 doubles rounded up to whole lines apart.
struct TestSystem {
  explicit TestSystem(std::int32_t order)
      : n(order), storage(order, std::int64_t{order} + 1), b(static_cast<std::size_t>(order)) {
    columns.assign(storage.matrix(), storage.matrix() + order);
    generate_problem(columns.data(), n, b.data());
  }

  void copy_from(const TestSystem& other) {
    for (std::size_t j = 0; j < columns.size(); ++j) {
      std::copy_n(other.columns[j], n, columns[j]);
    }
    b = other.b;
  }

  std::int32_t n;
  detail::ColumnStorage storage;
  std::vector<double*> columns;
  std::vector<double> b;
};

// Times factor_and_solve(work, pivots) on a fresh copy of the test system of order n each time.
template <class FactorAndSolve>
void time_solves(benchmark::State& state, std::int32_t n, FactorAndSolve&& factor_and_solve) {
  const TestSystem pristine(n);
  TestSystem work(n);
  std::vector<std::int32_t> pivots(static_cast<std::size_t>(n));
  for (auto _ : state) {
    work.copy_from(pristine);
    const auto start = std::chrono::steady_clock::now();
    factor_and_solve(work, pivots.data());
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(work.b.data());
    benchmark::ClobberMemory();
    state.SetIterationTime(seconds_between(start, end));
  }
  state.counters["flop"] = operation_count(n);
}

void solve_with(benchmark::State& state, Solver solver, std::int32_t n) {
  time_solves(state, n, [&](TestSystem& work, std::int32_t* pivots) {
    solver.dgefa(work.columns.data(), n, pivots);
    solver.dgesl(work.columns.data(), n, pivots, work.b.data());
  });
}

// The blocked solver of a kernel set on a team of threads made before the loop, as a run makes
// it before its clock starts.
void solve_threaded_with(benchmark::State& state, const KernelSet& set, std::int32_t n,
                         std::int32_t threads) {
  const Solvers& solvers = solvers_on(set);
  detail::BlockedTeam team(set.blocked_shape, threads, n);
  time_solves(state, n, [&](TestSystem& work, std::int32_t* pivots) {
    solvers.blocked_dgefa_on(work.columns.data(), n, pivots, team);
    solvers.dgesl(work.columns.data(), n, pivots, work.b.data());
  });
}

// A library's factor and solve, in place on a contiguous column-major matrix.
using ContiguousSolver = void (*)(double* a, std::int32_t n, std::int32_t* pivots, double* b);

// OpenBLAS may use openblas_threads threads (Eigen uses none of them).
void solve_contiguous_with(benchmark::State& state, ContiguousSolver solver, std::int32_t n,
                           std::int32_t openblas_threads = 1) {
  openblas_use_threads(openblas_threads);
  const TestSystem pristine(n);
  const auto count = static_cast<std::size_t>(n);
  std::vector<double> contiguous(count * count);
  for (std::size_t j = 0; j < count; ++j) {
    std::copy_n(pristine.columns[j], count, contiguous.begin() + static_cast<long>(j * count));
  }
  std::vector<double> work(contiguous.size());
  std::vector<double> b(count);
  std::vector<std::int32_t> pivots(count);
  for (auto _ : state) {
    std::copy(contiguous.begin(), contiguous.end(), work.begin());
    std::copy(pristine.b.begin(), pristine.b.end(), b.begin());
    const auto start = std::chrono::steady_clock::now();
    solver(work.data(), n, pivots.data(), b.data());
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    state.SetIterationTime(seconds_between(start, end));
  }
  state.counters["flop"] = operation_count(n);
}

// Two columns of the order-200 system; a kernel of length m starts where the run's does, at
// row 200 - m, so the misalignment is the run's too.
struct Columns {
  Columns() : system(kRunOrder) {}
  TestSystem system;
  double* x() { return system.columns[0]; }
  double* y() { return system.columns[1]; }
};

void daxpy_with(benchmark::State& state, Kernels kernels, std::int32_t m) {
  Columns c;
  const std::int32_t s = kRunOrder - m;
  for (auto _ : state) {
    kernels.daxpy(m, 0x1p-20, c.x(), s, c.y(), s);
    benchmark::ClobberMemory();
  }
  state.counters["flop"] = 2.0 * m;
}

void dscal_with(benchmark::State& state, Kernels kernels, std::int32_t m) {
  Columns c;
  const std::int32_t s = kRunOrder - m;
  for (auto _ : state) {
    kernels.dscal(m, -1.0, c.x(), s);  // keeps every value as it is but for the sign
    benchmark::ClobberMemory();
  }
  state.counters["flop"] = m;
}

void idamax_with(benchmark::State& state, Kernels kernels, std::int32_t m) {
  Columns c;
  const std::int32_t s = kRunOrder - m;
  for (auto _ : state) benchmark::DoNotOptimize(kernels.idamax(m, c.x(), s));
  state.counters["flop"] = m;
}

// A chain of dependent double-precision adds, 1000 an iteration: its time per add is the add's
// latency (3 cycles on Zen 3 and 4 on Skylake, for instance), which gives the clock the
// processor runs at while it computes, whatever it reports.
void dependent_adds(benchmark::State& state) {
  constexpr int kAdds = 1000;
  double step = 0x1p-60;
  benchmark::DoNotOptimize(step);
  for (auto _ : state) {
    double sum = 1.0;
    for (int i = 0; i < kAdds; ++i) sum = sum + step;  // no reassociation: one chain
    benchmark::DoNotOptimize(sum);
  }
  state.counters["flop"] = kAdds;
}

// What the tables are made of: one benchmark's median time per iteration, in seconds.
struct Measurement {
  std::string table;  // "solve" or a kernel
  std::string contender;
  std::int32_t size = 0;
  double flop = 0.0;
  double seconds = 0.0;
  int repetitions = 0;
};

std::map<std::string, Measurement>& registered() {
  static std::map<std::string, Measurement> table;
  return table;
}

template <class Function>
void add(const std::string& table, const std::string& contender, std::int32_t size,
         Function&& function, bool manual_time) {
  const std::string name = table + "/" + contender + "/" + std::to_string(size);
  registered()[name] = {table, contender, size, 0.0, 0.0, 0};
  benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name.c_str(), function);
  if (manual_time) b->UseManualTime()->Unit(benchmark::kMillisecond);
}

// The libraries measured beside the kernel sets, those this build has.
std::vector<std::pair<const char*, ContiguousSolver>> libraries() {
  std::vector<std::pair<const char*, ContiguousSolver>> list;
  if (openblas_available()) list.emplace_back(kOpenBlas, openblas_factor_and_solve);
  if (eigen_available()) list.emplace_back(kEigen, eigen_factor_and_solve);
  return list;
}

std::vector<std::int32_t> all_orders() {
  std::vector<std::int32_t> orders(std::begin(kOrders), std::end(kOrders));
  orders.insert(orders.end(), std::begin(kLargeOrders), std::end(kLargeOrders));
  return orders;
}

void add_solve(const std::string& contender, std::int32_t n, Solver solver) {
  add(
      "solve", contender, n, [solver, n](benchmark::State& s) { solve_with(s, solver, n); }, true);
}

void register_all() {
  for (const Contender& c : solve_contenders()) {
    for (const std::int32_t n : kOrders) add_solve(c.name, n, c.solver);
  }
  for (const KernelSet* set : kernel_sets()) {
    if (!set->is_supported()) continue;
    for (const std::int32_t n : kLargeOrders) {
      add_solve(blocked_name(set->name), n,
                {solvers_on(*set).blocked_dgefa, solvers_on(*set).dgesl});
    }
  }
  for (const auto& [name, solver] : libraries()) {
    for (const std::int32_t n : all_orders()) {
      add(
          "solve", name, n,
          [solver = solver, n](benchmark::State& s) { solve_contiguous_with(s, solver, n); }, true);
    }
  }
  const KernelSet& widest = active_kernel_set();
  const std::string blocked = blocked_name(widest.name);
  for (const std::int32_t threads : thread_counts()) {
    for (const std::int32_t n : kThreadedOrders) {
      add(
          "threads", threads_name(blocked, threads), n,
          [&widest, n, threads](benchmark::State& s) {
            solve_threaded_with(s, widest, n, threads);
          },
          true);
      if (!openblas_available()) continue;
      add(
          "threads", threads_name("OpenBLAS", threads), n,
          [n, threads](benchmark::State& s) {
            solve_contiguous_with(s, openblas_factor_and_solve, n, threads);
          },
          true);
    }
  }
  for (const Contender& c : contenders()) {
    for (const std::int32_t m : kKernelLengths) {
      const Kernels k = c.kernels;
      add(
          "daxpy", c.name, m, [k, m](benchmark::State& s) { daxpy_with(s, k, m); }, false);
      add(
          "dscal", c.name, m, [k, m](benchmark::State& s) { dscal_with(s, k, m); }, false);
      add(
          "idamax", c.name, m + 1, [k, m](benchmark::State& s) { idamax_with(s, k, m + 1); },
          false);
    }
  }
  add(
      "clock", "dependent add", 1, [](benchmark::State& s) { dependent_adds(s); }, false);
}

// Google Benchmark's console output, and the medians kept for the tables.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && run.run_type != Run::RT_Iteration) continue;
      auto found = registered().find(run.run_name.function_name);
      if (found == registered().end()) continue;
      Measurement& m = found->second;
      // A median, once there is one, stands for all the repetitions.
      if (!median && m.repetitions > 0 && run.repetitions > 1) continue;
      m.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto flop = run.counters.find("flop");
      m.flop = flop != run.counters.end() ? flop->second.value : 0.0;
      m.repetitions = static_cast<int>(run.repetitions);
    }
  }
};

const Measurement* find(const std::string& table, const std::string& contender, std::int32_t size) {
  const auto found = registered().find(table + "/" + contender + "/" + std::to_string(size));
  if (found == registered().end() || found->second.repetitions == 0) return nullptr;
  return &found->second;
}

void print_solve_tables() {
  for (const std::int32_t n : kOrders) {
    const Measurement* o2 = find("solve", kPlainO2, n);
    const Measurement* native = find("solve", kPlainNative, n);
    if (o2 == nullptr || native == nullptr) continue;
    std::printf("\nFactor and solve, order %d: Mflop/s, median of %d\n\n", n, o2->repetitions);
    std::printf("| kernels | Mflop/s | x plain -O2 | x plain -O3 -march=native |\n");
    std::printf("|---|---:|---:|---:|\n");
    std::vector<std::string> names;
    for (const Contender& c : solve_contenders()) names.push_back(c.name);
    for (const auto& library : libraries()) names.push_back(library.first);
    for (const std::string& name : names) {
      const Measurement* m = find("solve", name, n);
      if (m == nullptr) continue;
      std::printf("| %s | %.0f | %.2f | %.2f |\n", name.c_str(), m->flop / m->seconds / 1e6,
                  o2->seconds / m->seconds, native->seconds / m->seconds);
    }
  }
}

// The blocked solver against the classic one, both on the widest set, and against the faster
// of the libraries.
void print_blocked_table() {
  const std::string widest(active_kernel_set().name);
  const std::string blocked = blocked_name(widest);
  const auto rate = [](const Measurement* m) {
    return m == nullptr ? 0.0 : m->flop / m->seconds / 1e6;
  };
  const auto cell = [](double value) {
    return value > 0.0 ? std::to_string(static_cast<long long>(value + 0.5)) : std::string("-");
  };
  std::printf("\nBlocked against classic (%s kernels), OpenBLAS and Eigen: Mflop/s, medians\n\n",
              widest.c_str());
  std::printf(
      "| order | classic | blocked | OpenBLAS | Eigen | blocked / classic | blocked / faster "
      "library |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const std::int32_t n : all_orders()) {
    const double rate_b = rate(find("solve", blocked, n));
    if (rate_b == 0.0) continue;
    const double rate_c = rate(find("solve", widest, n));
    const double rate_o = rate(find("solve", kOpenBlas, n));
    const double rate_e = rate(find("solve", kEigen, n));
    const double library = std::max(rate_o, rate_e);
    char ratio_c[16] = "-";
    char ratio_l[16] = "-";
    if (rate_c > 0.0) std::snprintf(ratio_c, sizeof ratio_c, "%.2f", rate_b / rate_c);
    if (library > 0.0) std::snprintf(ratio_l, sizeof ratio_l, "%.2f", rate_b / library);
    std::printf("| %d | %s | %s | %s | %s | %s | %s |\n", n, cell(rate_c).c_str(),
                cell(rate_b).c_str(), cell(rate_o).c_str(), cell(rate_e).c_str(), ratio_c, ratio_l);
  }
  const Measurement* add = find("clock", "dependent add", 1);
  if (add != nullptr) {
    std::printf("\nOne dependent add: %.4f ns, median of %d\n", add->seconds / add->flop * 1e9,
                add->repetitions);
  }
}

// The blocked solver on 1, 2, 4, 8 and every core against OpenBLAS on as many, with the parallel
// efficiency of each (rate at N over N times the rate at 1).
void print_threads_table() {
  const std::string blocked = blocked_name(active_kernel_set().name);
  bool any = false;
  for (const std::int32_t n : kThreadedOrders) {
    const Measurement* blocked_one = find("threads", threads_name(blocked, 1), n);
    const Measurement* openblas_one = find("threads", threads_name("OpenBLAS", 1), n);
    for (const std::int32_t threads : thread_counts()) {
      const Measurement* b = find("threads", threads_name(blocked, threads), n);
      if (b == nullptr) continue;
      if (!any) {
        std::printf("\nThreads: Mflop/s, medians; efficiency = rate at N / (N x rate at 1)\n\n");
        std::printf(
            "| order | threads | blocked | OpenBLAS | blocked / OpenBLAS | "
            "blocked efficiency | OpenBLAS efficiency |\n");
        std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
        any = true;
      }
      const double rate_b = b->flop / b->seconds / 1e6;
      const auto efficiency = [threads](const Measurement* one, double rate) {
        return one != nullptr && rate > 0.0 ? rate / (threads * (one->flop / one->seconds / 1e6))
                                            : 0.0;
      };
      const Measurement* o = find("threads", threads_name("OpenBLAS", threads), n);
      if (o == nullptr) {
        std::printf("| %d | %d | %.0f | - | - | %.2f | - |\n", n, threads, rate_b,
                    efficiency(blocked_one, rate_b));
        continue;
      }
      const double rate_o = o->flop / o->seconds / 1e6;
      std::printf("| %d | %d | %.0f | %.0f | %.2f | %.2f | %.2f |\n", n, threads, rate_b, rate_o,
                  rate_b / rate_o, efficiency(blocked_one, rate_b),
                  efficiency(openblas_one, rate_o));
    }
  }
}

void print_kernel_tables() {
  for (const char* kernel : {"daxpy", "dscal", "idamax"}) {
    const std::int32_t extra = std::string(kernel) == "idamax" ? 1 : 0;
    bool any = false;
    for (const Contender& c : contenders()) {
      for (const std::int32_t m : kKernelLengths) {
        const Measurement* found = find(kernel, c.name, m + extra);
        if (found == nullptr) continue;
        if (!any) {
          std::printf("\n%s, nanoseconds per call, median of %d\n\n| kernels |", kernel,
                      found->repetitions);
          for (const std::int32_t length : kKernelLengths) std::printf(" n = %d |", length + extra);
          std::printf("\n|---|");
          for (std::size_t i = 0; i < std::size(kKernelLengths); ++i) std::printf("---:|");
          any = true;
        }
        if (m == kKernelLengths[0]) std::printf("\n| %s |", c.name.c_str());
        std::printf(" %.1f |", found->seconds * 1e9);
      }
    }
    if (any) std::printf("\n");
  }
}

}  // namespace
}  // namespace velnor::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  velnor::bench::register_all();
  velnor::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  velnor::bench::print_solve_tables();
  velnor::bench::print_blocked_table();
  velnor::bench::print_threads_table();
  velnor::bench::print_kernel_tables();
  benchmark::Shutdown();
  return 0;
}
