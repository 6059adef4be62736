// SPDX-License-Identifier: Apache-2.0
#include <vector>

#include "report/check_reporter.h"
#include "report/formats.h"
#include "velnor/runner/check_metrics.h"

namespace velnor::cli {
namespace {

// Turns a finished check into one metrics document. Nothing is written before end(), which reads
// the context, verdict and workers held by the base class and makes a single write call. A
// worker's entry is built from the first of its places, so a worker that reaches this step must
// have at least one.
CpuMetrics cpu_metrics(const WorkerReport& worker) {
  const CpuPlace& place = worker.places.front();
  CpuMetrics cpu;
  cpu.cpu = place.cpu;
  // A negative core or package number is not passed on; the field then keeps its initial state.
  if (place.core >= 0) cpu.core = place.core;
  if (place.package >= 0) cpu.package = place.package;
  cpu.passed = worker.passed();
  cpu.solves = worker.solves;
  cpu.mismatches = worker.mismatches;
  cpu.relative_rate = worker.relative_rate;
  cpu.relative_work_rate = worker.relative_work_rate;
  cpu.slow = worker.slow;
  // Without an identity the five fields below stay as CpuMetrics starts them.
  if (worker.identity) {
    cpu.numa_node = worker.identity->numa_node;
    cpu.family = worker.identity->family;
    cpu.model = worker.identity->model;
    cpu.stepping = worker.identity->stepping;
    cpu.microcode = worker.identity->microcode;
  }
  return cpu;
}

// The metrics are one document whose run-wide figures come from the verdict, the last part.
class CheckMetricsReporter final : public CheckReporter {
 public:
  explicit CheckMetricsReporter(std::ostream& out) : out_(out) {}

  void end() override {
    CheckMetrics metrics;
    metrics.start_time = unix_seconds(context_.system.date);
    metrics.version = context_.version;
    metrics.kernel_set = context_.default_kernels;
    metrics.mode = verdict_.mode == CheckOptions::Mode::stress ? "stress" : "check";
    metrics.passed = verdict_.passed;
    metrics.interrupted = verdict_.interrupted;
    metrics.duration_seconds = verdict_.elapsed;
    metrics.solves = verdict_.solves;
    metrics.mismatches = verdict_.mismatches;
    metrics.kernel_sets = verdict_.kernels;
    metrics.solvers = verdict_.solvers;
    for (const WorkerReport& worker : workers_) {
      // An entry names a single CPU, so workers marked together are left out.
      if (!worker.together) metrics.cpus.push_back(cpu_metrics(worker));
    }
    // The writer gets a span of length 1 over the local document, valid just for this call.
    write_check_metrics(out_, std::span(&metrics, 1));
  }

 private:
  std::ostream& out_;
};

}  // namespace

std::unique_ptr<RunnerReporter> make_check_metrics_reporter(std::ostream& out) {
  return std::make_unique<CheckMetricsReporter>(out);
}

}  // namespace velnor::cli
