// SPDX-License-Identifier: Apache-2.0
#include "faulty_kernel_set.h"

#include <sched.h>

#include <atomic>
#include <bit>
#include <charconv>
#include <csignal>
#include <thread>
#include <vector>

namespace velnor::testing {
namespace {

// Set once by the test program before anything runs, read by every worker it forks.
FaultPlan fault_plan{.cpu = -2};  // -2: no plan, the set computes correctly
std::int32_t crash_cpu = -1;
std::int32_t stall_cpu = -1;
std::chrono::milliseconds stall_time{0};
// Counts only factorisations that pass the plan's CPU test. Atomic because several threads may
// factor at once; after a fork each process goes on with its own copy.
std::atomic<std::int64_t> calls_on_the_plans_cpu{0};

// Constant-initialised in the engine, so that these sets can take its blocked shape and limit
// kernel as they are initialised: they factor on the teams a run makes for them, in the
// reference's workspaces.
const KernelSet& reference() { return *kernel_sets().front(); }
const Solvers& reference_solvers() { return solvers_on(reference()); }

// Whether the calling thread may run on that CPU only.
bool pinned_alone_to(std::int32_t cpu) {
  // Pid 0 asks about the calling thread, not the whole process. If the mask cannot be read the
  // answer is no, so neither fault fires on a guess.
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return false;
  // The range test comes before CPU_ISSET so that a negative or too large number is never used as
  // an index into the mask.
  return CPU_COUNT(&mask) == 1 && cpu >= 0 && cpu < CPU_SETSIZE &&
         CPU_ISSET(static_cast<std::size_t>(cpu), &mask);
}

void corrupt_per_plan(ColumnMatrix a, std::int32_t n, std::int32_t* pivots) {
  const FaultPlan& plan = fault_plan;
  if (plan.cpu == -2) return;
  if (plan.cpu >= 0 && !pinned_alone_to(plan.cpu)) return;
  if (calls_on_the_plans_cpu.fetch_add(1) < plan.after_calls) return;
  if (plan.pivot >= 0) {
    // Another row of the ones the step could choose, so that the solve stays within the matrix.
    const std::int32_t k = plan.pivot;
    if (k < n - 1) pivots[k] = pivots[k] < n - 1 ? pivots[k] + 1 : k;
    return;
  }
  if (plan.row >= n || plan.column >= n) return;
  double& element = a[plan.column][plan.row];
  const auto bits = std::bit_cast<std::uint64_t>(element) ^ (std::uint64_t{1} << plan.bit);
  element = std::bit_cast<double>(bits);
}

std::int32_t faulty_dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots) {
  const std::int32_t indicator = reference_solvers().dgefa(a, n, pivots);
  corrupt_per_plan(a, n, pivots);
  return indicator;
}

std::int32_t faulty_blocked_dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots) {
  const std::int32_t indicator = reference_solvers().blocked_dgefa(a, n, pivots);
  corrupt_per_plan(a, n, pivots);
  return indicator;
}

std::int32_t faulty_blocked_dgefa_on(ColumnMatrix a, std::int32_t n, std::int32_t* pivots,
                                     detail::BlockedTeam& team) {
  const std::int32_t indicator = reference_solvers().blocked_dgefa_on(a, n, pivots, team);
  corrupt_per_plan(a, n, pivots);
  return indicator;
}

// The sanitizers catch SIGSEGV to print a report and abort; a faulty core's death is the plain
// signal, so the default action is restored first.
void crash_if_pinned_to_the_crash_cpu() {
  if (crash_cpu < 0 || !pinned_alone_to(crash_cpu)) return;
  // raise delivers the signal to the calling thread, and with the default action restored it ends
  // the whole process.
  std::signal(SIGSEGV, SIG_DFL);
  std::raise(SIGSEGV);
}

std::int32_t greedy_cpu = -1;
std::uint64_t greedy_bytes = 0;

// Takes the memory once, and touches every page of it so that the kernel must give it.
void take_memory_if_pinned_to_the_greedy_cpu() {
  static std::vector<char> held;
  if (greedy_cpu < 0 || !held.empty() || !pinned_alone_to(greedy_cpu)) return;
  held.resize(greedy_bytes);
  for (std::size_t i = 0; i < held.size(); i += 4096) held[i] = 1;
}

void stall_if_pinned_to_the_stall_cpu() {
  if (stall_cpu >= 0 && pinned_alone_to(stall_cpu)) std::this_thread::sleep_for(stall_time);
}

// The reference's factorisations, each after a set's own misbehaviour.
template <void (*misbehave)()>
struct ReferenceAfter {
  static std::int32_t dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots) {
    misbehave();
    return reference_solvers().dgefa(a, n, pivots);
  }
  static std::int32_t blocked_dgefa(ColumnMatrix a, std::int32_t n, std::int32_t* pivots) {
    misbehave();
    return reference_solvers().blocked_dgefa(a, n, pivots);
  }
  static std::int32_t blocked_dgefa_on(ColumnMatrix a, std::int32_t n, std::int32_t* pivots,
                                       detail::BlockedTeam& team) {
    misbehave();
    return reference_solvers().blocked_dgefa_on(a, n, pivots, team);
  }
};
using Crashing = ReferenceAfter<crash_if_pinned_to_the_crash_cpu>;
using Greedy = ReferenceAfter<take_memory_if_pinned_to_the_greedy_cpu>;
using Stalling = ReferenceAfter<stall_if_pinned_to_the_stall_cpu>;

bool always() { return true; }
std::int32_t idamax(std::int32_t n, const double* x, std::int32_t s) {
  return reference().idamax(n, x, s);
}
void dscal(std::int32_t n, double a, double* x, std::int32_t s) { reference().dscal(n, a, x, s); }
void daxpy(std::int32_t n, double a, const double* x, std::int32_t sx, double* y, std::int32_t sy) {
  reference().daxpy(n, a, x, sx, y, sy);
}
void dgesl(ColumnMatrix a, std::int32_t n, const std::int32_t* pivots, double* b) {
  reference_solvers().dgesl(a, n, pivots, b);
}

// Succeeds only if the number uses up the whole text: "12x" stops at x and is refused, as are an
// empty text, a leading space or plus sign, and a value too large for Number.
template <typename Number>
bool read_number(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<FaultPlan> parse_fault_plan(std::string_view text) {
  FaultPlan plan;
  bool more = !text.empty();
  while (more) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    more = comma != std::string_view::npos;
    if (more) text.remove_prefix(comma + 1);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = item.substr(0, equals);
    const std::string_view value = item.substr(equals + 1);
    bool read = false;
    if (key == "cpu") read = read_number(value, plan.cpu) && plan.cpu >= -1;
    if (key == "after") read = read_number(value, plan.after_calls) && plan.after_calls >= 0;
    if (key == "row") read = read_number(value, plan.row) && plan.row >= 0;
    if (key == "column") read = read_number(value, plan.column) && plan.column >= 0;
    if (key == "bit") read = read_number(value, plan.bit) && plan.bit >= 0 && plan.bit < 64;
    if (key == "pivot") read = read_number(value, plan.pivot) && plan.pivot >= 0;
    if (!read) return std::nullopt;
  }
  return plan;
}

void set_fault_plan(const FaultPlan& plan) {
  fault_plan = plan;
  // A plan counts its own calls: "after N calls" must not depend on what ran before it.
  calls_on_the_plans_cpu = 0;
}

void set_crash_cpu(std::int32_t cpu) { crash_cpu = cpu; }

void set_greedy_cpu(std::int32_t cpu, std::uint64_t bytes) {
  greedy_cpu = cpu;
  greedy_bytes = bytes;
}

void set_stall(std::int32_t cpu, std::chrono::milliseconds time) {
  stall_cpu = cpu;
  stall_time = time;
}

const KernelSet kFaultyKernelSet = {
    "faulty", always, idamax, dscal, daxpy, reference().blocked_shape, reference().limit_kernel};

const KernelSet kCrashingKernelSet = {
    "crashing", always, idamax, dscal, daxpy, reference().blocked_shape, reference().limit_kernel};

const KernelSet kGreedyKernelSet = {
    "greedy", always, idamax, dscal, daxpy, reference().blocked_shape, reference().limit_kernel};

const KernelSet kStallingKernelSet = {
    "stalling", always, idamax, dscal, daxpy, reference().blocked_shape, reference().limit_kernel};

namespace {

const Solvers kFaultySolvers = {kFaultyKernelSet, faulty_dgefa, dgesl, faulty_blocked_dgefa,
                                faulty_blocked_dgefa_on};
const Solvers kCrashingSolvers = {kCrashingKernelSet, Crashing::dgefa, dgesl,
                                  Crashing::blocked_dgefa, Crashing::blocked_dgefa_on};
const Solvers kGreedySolvers = {kGreedyKernelSet, Greedy::dgefa, dgesl, Greedy::blocked_dgefa,
                                Greedy::blocked_dgefa_on};
const Solvers kStallingSolvers = {kStallingKernelSet, Stalling::dgefa, dgesl,
                                  Stalling::blocked_dgefa, Stalling::blocked_dgefa_on};

// Before main, so that every run of a program that links these sets finds their solvers.
const bool kSolversAdded = [] {
  add_solvers(kFaultySolvers);
  add_solvers(kCrashingSolvers);
  add_solvers(kGreedySolvers);
  add_solvers(kStallingSolvers);
  return true;
}();

}  // namespace

}  // namespace velnor::testing
