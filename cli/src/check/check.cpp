// SPDX-License-Identifier: Apache-2.0
#include "check/check.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check/check_orders.h"
#include "check/check_workers.h"
#include "check/reference_runs.h"
#include "check/worker_tally.h"
#include "journal/journal_lines.h"
#include "machine/cpu_identity.h"
#include "machine/cpu_places.h"
#include "machine/process_limit.h"
#include "machine/sensors.h"
#include "machine/topology.h"
#include "options/solver_name.h"
#include "report/fanout.h"
#include "report/formats.h"
#include "report/number_text.h"
#include "report/run_context.h"
#include "runs/known_answer.h"
#include "runs/operations.h"
#include "runs/preflight.h"
#include "terminal/interrupt.h"
#include "terminal/status_line.h"
#include "terminal/terminal_text.h"
#include "velnor/figure_text.h"
#include "velnor/problem.h"
#include "velnor/run_comparison.h"
#include "velnor/runner/printable.h"

namespace velnor::cli {
namespace {

volatile std::sig_atomic_t interrupt_seen = 0;
extern "C" void note_interrupt(int) { interrupt_seen = 1; }

// Ctrl-C while the workers run ends them and reports what they found, instead of ending the
// process at once.
class InterruptNoted {
 public:
  InterruptNoted() {
    interrupt_seen = 0;
    if (sigaction(SIGINT, nullptr, &previous_) != 0 || previous_.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(SIGINT, &action, nullptr) == 0;
  }
  InterruptNoted(const InterruptNoted&) = delete;
  InterruptNoted& operator=(const InterruptNoted&) = delete;
  ~InterruptNoted() {
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

struct Expected {
  ExpectedSystem system;
  RunDigest digest;
};

// What the workers found, as it comes, and what the check compared.
struct CheckResults {
  CheckOptions::Mode mode = CheckOptions::Mode::check;
  std::vector<PointKey> points;  // of each CPU's worker, pinned to it by its process
  std::vector<WorkerTally> cpus;
  std::vector<CpuIdentity> identities;    // of the CPUs, in their order
  std::vector<PointKey> together_points;  // of the worker on every CPU together
  std::optional<WorkerTally> together;
  std::vector<std::int32_t> orders;
  std::vector<std::int32_t> known_answer_orders;  // those among them the committed table holds
  std::optional<StressFigures> stress;
  ErrorCounterReport error_counters;
  double elapsed = 0.0;  // seconds of solving
  bool interrupted = false;
};

// The names of the points' sets, or of their solvers, each once, in the order the points run.
template <class Name>
std::vector<std::string> names_of(const std::vector<PointKey>& points, Name name_of) {
  std::vector<std::string> names;
  for (const PointKey& point : points) {
    const std::string name(name_of(point));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// Reports what the workers found, their figures computed once for every format; returns whether
// every result matched and every worker finished.
bool report_results(const CheckResults& results, const RunContext& context,
                    RunnerReporter& reporter) {
  std::vector<WorkerReport> workers = cpu_reports(results.cpus, results.points);
  for (std::size_t i = 0; i < workers.size() && i < results.identities.size(); ++i) {
    workers[i].identity = results.identities[i];
  }
  if (results.together) {
    workers.push_back(together_report(*results.together, results.together_points));
  }
  CheckVerdict verdict = check_verdict(workers, results.interrupted, results.elapsed);
  verdict.mode = results.mode;
  verdict.orders = results.orders;
  verdict.known_answer_orders = results.known_answer_orders;
  verdict.kernels =
      names_of(results.points, [](const PointKey& point) { return point.kernels->name; });
  verdict.solvers =
      names_of(results.points, [](const PointKey& point) { return solver_name(point.solver); });
  verdict.stress = results.stress;
  verdict.error_counters = results.error_counters;
  reporter.begin({.run = context, .points = {}});
  for (const WorkerReport& worker : workers) reporter.add(WorkerDone{worker});
  reporter.add(CheckDone{verdict});
  reporter.end();
  return verdict.passed;
}

// Everything the workers need, made before they are forked and shared with them by the fork.
struct Plan {
  std::vector<PointKey> points;
  std::vector<PointKey> together_points;
  std::map<std::int32_t, Expected> expected;
};

// The order whose reference run gives the rate before a larger order's answer: a fraction of a
// second. An answer that should take longer than kAnnouncedReference at that rate is announced
// first; a larger matrix streams from memory, and takes some three times longer than that.
constexpr std::int32_t kRateProbeOrder = 1000;
constexpr double kAnnouncedReference = 5.0;

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// One solve in a worker, compared with its known answer.
WorkerMessage solve(const Plan& plan, const std::vector<PointKey>& points, std::int32_t index) {
  const PointKey& point = points[static_cast<std::size_t>(index)];
  const Expected& expected = plan.expected.at(point.order);
  const ComputedRun run =
      compute_run(RunRequest{.point = point, .keep_system = false, .expected = &expected.system});
  WorkerMessage message;
  message.kind = WorkerMessage::Kind::solve;
  message.point = index;
  message.mflops = run.result.mflops;
  message.at = steady_seconds();
  WorkerMismatch& mismatch = message.mismatch;
  if (run.difference) {
    const SystemDifference& d = *run.difference;
    message.matched = 0;
    copy_text(mismatch.part, part_name(d.part));
    mismatch.row = d.row;
    mismatch.column = d.column;
    mismatch.expected_bits = d.expected_bits;
    mismatch.computed_bits = d.computed_bits;
    mismatch.differing_elements = d.differing_elements;
  } else if (const std::optional<DigestDifference> field =
                 first_digest_difference(expected.digest, run.digest)) {
    // The system matched, and the residual computed from it did not.
    message.matched = 0;
    copy_text(mismatch.part, field->part);
    mismatch.expected_bits = field->expected_bits;
    mismatch.computed_bits = field->computed_bits;
    mismatch.differing_elements = 1;
  }
  return message;
}

// A worker's jobs: the listed points in turn, or round and round until the job's time is up.
void serve_job(const Plan& plan, const WorkerJob& job, WorkerChannel& channel) {
  const std::vector<PointKey>& points =
      job.list == PointList::each_cpu ? plan.points : plan.together_points;
  const auto count = static_cast<std::int32_t>(points.size());
  if (count == 0) return;
  if (job.kind == WorkerJob::Kind::run_points) {
    for (std::int32_t repeat = 0; repeat < job.repeats; ++repeat) {
      for (std::int32_t i = 0; i < count; ++i) {
        if (channel.stop_requested()) return;
        if (!channel.send(solve(plan, points, i))) return;
      }
    }
    return;
  }
  // At least one solve, even for a job that comes after its time is up: a loaded machine may
  // wake the worker late, and a turn without a solve would leave its CPU untested.
  for (std::int64_t k = job.rotation_start;; ++k) {
    if (channel.stop_requested()) return;
    if (!channel.send(solve(plan, points, static_cast<std::int32_t>(k % count)))) return;
    if (steady_seconds() >= job.until) return;
  }
}

// The reference's answer at an order, or the status to end with.
struct ReferenceOutcome {
  std::optional<Expected> expected;
  int status = kExitSuccess;
  double seconds = 0.0;  // of the solve
  double rate = 0.0;     // operations per second of the reference loops there
};

// Computes an order's expected system with the reference loops on the first CPU, and proves it:
// against the committed digest, or, for an order the table lacks, against a second CPU's,
// computed at the same time.
ReferenceOutcome compute_expected(std::int32_t order, const std::vector<std::int32_t>& cpus,
                                  std::optional<double> estimated_seconds, std::ostream& err,
                                  bool err_is_terminal) {
  ReferenceOutcome outcome;
  const std::optional<RunDigest> known = known_digest(order);
  if (!known && cpus.size() < 2) {
    err << journal_priority(Priority::error) << "velnor-bench: order " << order
        << " has no known answer, and its expected bits must agree on two CPUs; this process may "
           "run on one\n";
    outcome.status = kExitUsage;
    return outcome;
  }
  std::vector<ComputedRun> runs = reference_runs(order, std::span(cpus).first(known ? 1 : 2),
                                                 estimated_seconds, err, err_is_terminal);
  ComputedRun& first = runs.front();
  outcome.seconds = first.result.time;
  outcome.rate =
      outcome.seconds > 0.0 ? first.digest.details.operation_count / outcome.seconds : 0.0;
  if (known) {
    if (const std::optional<DigestDifference> difference =
            first_digest_difference(*known, first.digest)) {
      err << journal_priority(Priority::error) << "velnor-bench: the reference loops on CPU "
          << cpus.front() << " give order " << order << " other bits than its known answer (its "
          << difference->part
          << " differ): this CPU cannot be trusted to make the check's reference\n";
      outcome.status = kExitRunFailed;
      return outcome;
    }
  } else if (first_difference(*first.system, *runs[1].system) ||
             first_digest_difference(first.digest, runs[1].digest)) {
    err << journal_priority(Priority::error) << "velnor-bench: order " << order
        << " has no known answer, and CPUs " << cpus[0] << " and " << cpus[1]
        << " compute different bits for it: this machine cannot be trusted to make its own "
           "reference\n";
    outcome.status = kExitRunFailed;
    return outcome;
  }
  outcome.expected = Expected{std::move(*first.system), first.digest};
  return outcome;
}

// Says, before an order's expected bits that take a while, what is computed and how long it
// should take at the least, and that Ctrl-C ends it.
void announce_reference(std::int32_t order, const std::vector<std::int32_t>& cpus,
                        double estimated_seconds, std::int32_t rate_order, std::ostream& err) {
  err << "velnor-bench: ";
  if (known_digest(order)) {
    err << "the expected bits of order " << order << " are computed first";
  } else {
    err << "order " << order << " has no known answer: its expected bits are computed first, on "
        << "CPUs " << cpus[0] << " and " << cpus[1] << " at once";
  }
  err << ", at least " << duration_text(estimated_seconds)
      << " (at the reference loops' rate at order " << rate_order << " just now); Ctrl-C ends it\n";
}

// The context as the runner's other reports give it, the sets compared in "kernels".
RunContext check_context(const std::vector<const KernelSet*>& sets, const Options& options) {
  std::string names;
  for (const KernelSet* set : sets) {
    if (!names.empty()) names += ',';
    names += set->name;
  }
  std::optional<std::string> requested;
  if (!options.check.kernel_sets.empty()) requested = names;
  return current_context(names, requested, 0, std::nullopt);
}

std::vector<const KernelSet*> sets_to_compare(const Options& options,
                                              std::span<const KernelSet* const> extra_sets) {
  if (!options.check.kernel_sets.empty()) return options.check.kernel_sets;
  std::vector<const KernelSet*> sets;
  for (const KernelSet* set : kernel_sets()) {
    if (set->is_supported()) sets.push_back(set);
  }
  sets.insert(sets.end(), extra_sets.begin(), extra_sets.end());
  return sets;
}

// The parent's side of the solves: the workers, what they found, and the stop conditions.
class CheckRun {
 public:
  CheckRun(const Options& options, CheckResults& results, double hang_after, std::ostream& err,
           bool err_is_terminal)
      : options_(options), results_(results), hang_after_(hang_after) {
    if (err_is_terminal) status_.emplace(err);
  }

  WorkerPool& pool() { return pool_; }
  void set_together_worker(std::optional<std::size_t> worker) { together_worker_ = worker; }
  // Called once, when the first mismatch or failed worker is found, with the seconds so far.
  void on_first_fault(std::function<void(double)> call) { on_first_fault_ = std::move(call); }

  void run_check() {
    start_ = steady_seconds();
    for (const WorkerTally& tally : results_.cpus) loaded_cpus_.push_back(tally.places.front().cpu);
    for (std::size_t i = 0; i < results_.cpus.size(); ++i) {
      pool_.send(i, {.kind = WorkerJob::Kind::run_points,
                     .list = PointList::each_cpu,
                     .repeats = options_.runs});
    }
    wait_until_idle();
    if (together_worker_ && !stopping()) {
      pool_.send(*together_worker_, {.kind = WorkerJob::Kind::run_points,
                                     .list = PointList::together,
                                     .repeats = options_.runs});
      wait_until_idle();
    }
    finish();
  }

  void run_stress() {
    start_ = steady_seconds();
    end_ = start_ + static_cast<double>(options_.check.stress_seconds);
    // Each worker starts at a point of its own, so that all sets and orders run at once.
    for (std::size_t i = 0; i < results_.cpus.size(); ++i) {
      rotation_[i] = static_cast<std::int32_t>(i);
    }
    const std::vector<std::vector<std::size_t>> cores = workers_by_core();
    const double slice = std::clamp(static_cast<double>(options_.check.stress_seconds) /
                                        (2.0 * static_cast<double>(cores.size())),
                                    0.1, 10.0);
    while (!stopping() && steady_seconds() < end_) {
      switch (options_.check.load) {
        case Load::all:
          load_all(end_);
          break;
        case Load::cycle:
          cycle_round(cores, slice);
          break;
        case Load::both:
          load_all(std::min(end_, steady_seconds() + slice * static_cast<double>(cores.size())));
          cycle_round(cores, slice);
          break;
      }
    }
    finish();
  }

 private:
  bool stopping() const {
    if (interrupt_seen != 0) return true;
    if (options_.check.mode == CheckOptions::Mode::stress && !options_.check.keep_going &&
        found_fault_) {
      return true;
    }
    for (std::size_t i = 0; i < results_.cpus.size(); ++i) {
      if (!pool_ended(i)) return false;
    }
    return true;
  }

  bool pool_ended(std::size_t i) const { return pool_[i].ended(); }

  // The CPU workers grouped by physical core, in the order of their first CPU.
  std::vector<std::vector<std::size_t>> workers_by_core() const {
    std::vector<std::vector<std::size_t>> cores;
    std::vector<std::int32_t> keys;
    for (std::size_t i = 0; i < results_.cpus.size(); ++i) {
      const CpuPlace& place = results_.cpus[i].places.front();
      // Without topology, every CPU is a core of its own.
      const std::int32_t key = place.core_index < 0 ? -1 - place.cpu : place.core_index;
      const auto found = std::find(keys.begin(), keys.end(), key);
      if (found == keys.end()) {
        keys.push_back(key);
        cores.push_back({i});
      } else {
        cores[static_cast<std::size_t>(found - keys.begin())].push_back(i);
      }
    }
    return cores;
  }

  void run_until(std::size_t worker, double until) {
    pool_.send(worker, {.kind = WorkerJob::Kind::run_until,
                        .list = PointList::each_cpu,
                        .repeats = 1,
                        .rotation_start = rotation_[worker],
                        .until = until});
  }

  void load_all(double until) {
    phase_ = "every CPU";
    loaded_cpus_.clear();
    for (const WorkerTally& tally : results_.cpus) loaded_cpus_.push_back(tally.places.front().cpu);
    for (std::size_t i = 0; i < results_.cpus.size(); ++i) run_until(i, until);
    wait_until_idle();
  }

  // One physical core at a time, on the first of its CPUs whose worker still runs. The first
  // round reaches every core, however short the stress or slow the turns before: the cores still
  // waiting share the time left, a solve each at least.
  void cycle_round(const std::vector<std::vector<std::size_t>>& cores, double slice) {
    const bool first_round = cycle_rounds_++ == 0;
    for (std::size_t k = 0; k < cores.size(); ++k) {
      const double now = steady_seconds();
      if (stopping() || (!first_round && now >= end_)) return;
      const std::vector<std::size_t>& core = cores[k];
      const auto live =
          std::find_if(core.begin(), core.end(), [this](std::size_t i) { return !pool_ended(i); });
      if (live == core.end()) continue;
      const CpuPlace& place = results_.cpus[*live].places.front();
      phase_ = place.core < 0 ? "CPU " + std::to_string(place.cpu) + " alone"
                              : "core " + std::to_string(place.core) + " alone";
      loaded_cpus_ = {place.cpu};
      const double left = std::max(0.0, end_ - now);
      run_until(
          *live,
          now + std::min(slice, first_round ? left / static_cast<double>(cores.size() - k) : left));
      wait_until_idle();
    }
  }

  void on_message(std::size_t worker, const WorkerMessage& message) {
    if (message.kind != WorkerMessage::Kind::solve) return;
    ++rotation_[worker];
    const auto point = static_cast<std::size_t>(message.point);
    if (message.matched != 0) {
      tally_solve(tally_of(worker), point, message.mflops, nullptr);
      return;
    }
    const std::vector<PointKey>& points =
        worker < results_.cpus.size() ? results_.points : results_.together_points;
    const MismatchRecord record{points[point], message.at - start_, utc_now(), message.mismatch};
    tally_solve(tally_of(worker), point, message.mflops, &record);
    note_fault();
  }

  void note_fault() {
    if (found_fault_) return;
    found_fault_ = true;
    if (on_first_fault_) on_first_fault_(steady_seconds() - start_);
  }

  WorkerTally& tally_of(std::size_t worker) {
    return worker < results_.cpus.size() ? results_.cpus[worker] : *results_.together;
  }

  void wait_until_idle() {
    bool stop_sent = false;
    for (;;) {
      if (stopping() && !stop_sent) {
        for (std::size_t i = 0; i < pool_.size(); ++i) {
          if (pool_[i].busy) pool_.send(i, {.kind = WorkerJob::Kind::stop});
        }
        stop_sent = true;
      }
      bool busy = false;
      for (std::size_t i = 0; i < pool_.size(); ++i) busy = busy || pool_[i].busy;
      if (!busy) return;
      pool_.wait(std::chrono::milliseconds(100), hang_after_,
                 [this](std::size_t worker, const WorkerMessage& message) {
                   on_message(worker, message);
                 });
      collect_failures();
      show_status();
    }
  }

  void collect_failures() {
    for (std::size_t i = 0; i < pool_.size(); ++i) {
      if (pool_[i].failure && !tally_of(i).failure) {
        tally_of(i).failure = pool_[i].failure;
        note_fault();
      }
    }
  }

  void show_status() {
    if (!status_ || !status_->due()) return;
    std::int64_t solves = 0;
    std::int64_t mismatches = 0;
    for (std::size_t i = 0; i < pool_.size(); ++i) {
      solves += tally_of(i).solves;
      mismatches += tally_of(i).mismatches;
    }
    std::string text = "velnor-bench: ";
    if (options_.check.mode == CheckOptions::Mode::stress) {
      text += "stress, " + duration_text(end_ - steady_seconds()) + " left, " + phase_ + ", ";
    } else {
      text += "check, " + duration_text(steady_seconds() - start_) + " elapsed, ";
    }
    text += grouped(solves) + " solves, " + grouped(mismatches) +
            (mismatches == 1 ? " mismatch" : " mismatches") + sensor_text();
    status_->show(text);
  }

  // The clocks of the CPUs loaded now and the hottest temperature, where the system tells them.
  std::string sensor_text() const {
    std::string text = clock_text(cpu_frequencies_mhz(loaded_cpus_));
    const std::optional<std::vector<Temperature>> temperatures = read_temperatures();
    if (temperatures && !temperatures->empty()) {
      const auto hottest = std::max_element(
          temperatures->begin(), temperatures->end(),
          [](const Temperature& a, const Temperature& b) { return a.celsius < b.celsius; });
      text += ", " + format_figure("%.1f", hottest->celsius) + " \u00b0C (" + hottest->name + ")";
    }
    return text;
  }

  void finish() {
    pool_.end_all();
    collect_failures();
    for (std::size_t i = 0; i < pool_.size(); ++i) tally_of(i).busy_seconds = pool_[i].busy_seconds;
    results_.elapsed = steady_seconds() - start_;
    results_.interrupted = interrupt_seen != 0;
    status_.reset();
  }

  const Options& options_;
  CheckResults& results_;
  double hang_after_;
  WorkerPool pool_;
  std::optional<std::size_t> together_worker_;
  std::function<void(double)> on_first_fault_;
  std::map<std::size_t, std::int32_t> rotation_;
  std::optional<StatusLine> status_;
  std::string phase_;  // what the stress loads now, for the status line
  std::vector<std::int32_t> loaded_cpus_;
  double start_ = 0.0;
  double end_ = 0.0;
  std::int32_t cycle_rounds_ = 0;
  bool found_fault_ = false;
};

}  // namespace

CheckEnd run_check(const Options& options, std::span<const KernelSet* const> extra_sets,
                   std::ostream& out, MetricsFile* metrics, std::ostream& err,
                   bool err_is_terminal) {
  const auto unreported = [](int status) { return CheckEnd{status, false}; };
  const std::vector<std::int32_t> cpus = allowed_cpus();
  // The references pin this thread to one CPU at a time; a caller in the same process (a test,
  // an MPI rank) gets its mask back however the check ends.
  struct MaskRestored {
    const std::vector<std::int32_t>& cpus;
    ~MaskRestored() { pin_calling_thread(cpus); }
  } const mask_restored{cpus};
  if (cpus.empty()) {
    err << journal_priority(Priority::error)
        << "velnor-bench: the system does not say which CPUs this process may run on\n";
    return unreported(kExitRunFailed);
  }
  const bool stress = options.check.mode == CheckOptions::Mode::stress;
  CheckResults results;
  results.mode = options.check.mode;
  const CheckOrders orders = check_orders(options);
  say_skipped_orders(orders.skipped, err);
  results.orders = orders.orders;
  for (const std::int32_t order : results.orders) {
    if (known_digest(order)) results.known_answer_orders.push_back(order);
  }
  if (stress) {
    results.stress =
        StressFigures{options.check.stress_seconds, options.check.load, options.check.keep_going};
  }
  std::vector<Solver> solvers = options.solvers;
  if (!options.check.solvers_given) solvers = {Solver::classic, Solver::blocked};

  // The expected systems come first, on threads that have all ended before the workers are
  // forked. Ctrl-C meanwhile ends the call at once, as it ends runs: nothing is found yet.
  Plan plan;
  double slowest_reference = 0.0;
  // The reference loops' rate, for how long an order's answer should take: the last order's,
  // or, before a large order, a run at a smaller one measured for it.
  double rate = 0.0;
  std::int32_t rate_order = 0;
  for (const std::int32_t order : results.orders) {
    if (plan.expected.count(order) != 0) continue;
    if (order > kRateProbeOrder && rate_order < kRateProbeOrder) {
      rate = reference_rate(kRateProbeOrder);
      rate_order = kRateProbeOrder;
    }
    std::optional<double> estimate;
    if (rate > 0.0) estimate = performed_operations(order) / rate;
    if (estimate && *estimate >= kAnnouncedReference) {
      announce_reference(order, cpus, *estimate, rate_order, err);
    }
    ReferenceOutcome reference = compute_expected(order, cpus, estimate, err, err_is_terminal);
    if (!reference.expected) return unreported(reference.status);
    slowest_reference = std::max(slowest_reference, reference.seconds);
    // A singular order's rate counts its skipped steps, and reads too high.
    if (reference.rate > 0.0 && !has_repeated_rows(order)) {
      rate = reference.rate;
      rate_order = order;
    }
    plan.expected.emplace(order, std::move(*reference.expected));
  }
  const InterruptNoted interrupt_noted;
  pin_calling_thread(cpus);  // the workers start from the whole mask
  const ErrorCounters counters_before = read_error_counters();

  const std::vector<const KernelSet*> sets = sets_to_compare(options, extra_sets);
  const RunContext context = check_context(sets, options);  // its date the check's start
  const auto cpu_count = static_cast<std::int32_t>(cpus.size());
  for (const KernelSet* set : sets) {
    for (const Solver solver : solvers) {
      for (const std::int32_t order : results.orders) {
        plan.points.push_back({order, solver, set, 1, std::nullopt});
        if (!stress && solver == Solver::blocked && cpu_count > 1) {
          plan.together_points.push_back({order, solver, set, cpu_count, std::nullopt});
        }
      }
    }
  }
  results.points = plan.points;
  results.together_points = plan.together_points;

  // A healthy worker reports every solve; one silent for far longer than the slowest solve of
  // the reference loops, which are the slowest set, has hung.
  const double hang_after = std::max(60.0, 200.0 * slowest_reference);
  CheckRun run(options, results, hang_after, err, err_is_terminal);
  // The metrics say a fault as soon as one is found, however the run then ends; a failure to
  // write them is told at the end, when they are written again.
  if (metrics != nullptr) {
    run.on_first_fault([&results, &context, metrics](double elapsed) {
      CheckResults so_far = results;
      so_far.elapsed = elapsed;
      metrics->write([&](RunnerReporter& reporter) { report_results(so_far, context, reporter); });
    });
  }
  const WorkerPool::Body body = [&plan](const WorkerJob& job, WorkerChannel& channel) {
    serve_job(plan, job, channel);
  };
  const std::vector<CpuPlace> places = places_of(cpus);
  results.identities = read_cpu_identities(cpus, read_topology());
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    WorkerTally tally;
    tally.places = {places[i]};
    tally.rates.resize(plan.points.size());
    results.cpus.push_back(std::move(tally));
    if (!run.pool().start(std::span(cpus).subspan(i, 1), body)) {
      const int error = errno;
      err << journal_priority(Priority::error)
          << "velnor-bench: cannot start a worker process for CPU " << cpus[i] << " ("
          << std::strerror(error) << process_limit_text() << ")\n";
      return unreported(kExitRunFailed);
    }
  }
  if (!plan.together_points.empty()) {
    WorkerTally tally;
    tally.places = places;
    tally.rates.resize(plan.together_points.size());
    results.together = std::move(tally);
    const std::optional<std::size_t> worker = run.pool().start(cpus, body);
    if (!worker) {
      const int error = errno;
      err << journal_priority(Priority::error)
          << "velnor-bench: cannot start a worker process for every CPU together ("
          << std::strerror(error) << process_limit_text() << ")\n";
      return unreported(kExitRunFailed);
    }
    run.set_together_worker(worker);
  }

  if (stress) {
    run.run_stress();
  } else {
    run.run_check();
  }
  const ErrorCounters counters_after = read_error_counters();
  results.error_counters = {counters_before.memory && counters_after.memory,
                            counters_before.machine_checks && counters_after.machine_checks,
                            error_counter_changes(counters_before, counters_after)};
  const std::unique_ptr<RunnerReporter> format = make_reporter(options, out);
  // Where stderr is the journal, each fault is an entry of its own there too.
  const std::unique_ptr<RunnerReporter> entries =
      goes_to_journal(err) ? make_journal_entries_reporter(err) : nullptr;
  ReportFanout reporter =
      entries ? ReportFanout{entries.get(), format.get()} : ReportFanout{format.get()};
  const bool passed = report_results(results, context, reporter);
  CheckEnd end{results.interrupted ? kExitInterrupted
               : passed            ? kExitSuccess
                                   : kExitRunFailed,
               true};
  // An interrupted run that found nothing has no verdict: the last run's metrics stay.
  if (metrics != nullptr && (!results.interrupted || !passed) &&
      !metrics->write([&](RunnerReporter& metrics_reporter) {
        report_results(results, context, metrics_reporter);
      })) {
    err << journal_priority(Priority::error) << "velnor-bench: cannot write "
        << printable(*options.metrics) << ": " << metrics->problem() << '\n';
    if (end.status == kExitSuccess) end.status = kExitRunFailed;
  }
  return end;
}

}  // namespace velnor::cli
