// SPDX-License-Identifier: Apache-2.0
#include <vector>

#include "report/formats.h"
#include "velnor/runner/check_metrics.h"

namespace velnor::cli {
namespace {

CpuMetrics cpu_metrics(const WorkerReport& worker) {
  const CpuPlace& place = worker.places.front();
  CpuMetrics cpu;
  cpu.cpu = place.cpu;
  if (place.core >= 0) cpu.core = place.core;
  if (place.package >= 0) cpu.package = place.package;
  cpu.passed = worker.passed();
  cpu.solves = worker.solves;
  cpu.mismatches = worker.mismatches;
  cpu.relative_rate = worker.relative_rate;
  cpu.slow = worker.slow;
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
class CheckMetricsReporter final : public RunnerReporter {
 public:
  explicit CheckMetricsReporter(std::ostream& out) : out_(out) {}

  void begin(const ReportContext& context) override {
    metrics_.start_time = unix_seconds(context.run.system.date);
    metrics_.version = context.run.version;
    metrics_.kernel_set = context.run.default_kernels;
  }

  void add(const ReportPart& part) override {
    std::visit(PartHandlers{[this](const WorkerDone& done) {
                              if (!done.worker.together) {
                                metrics_.cpus.push_back(cpu_metrics(done.worker));
                              }
                            },
                            [this](const CheckDone& done) { take_verdict(done.verdict); },
                            [](const auto&) {}},
               part);
  }

  void end() override { write_check_metrics(out_, std::span(&metrics_, 1)); }

 private:
  void take_verdict(const CheckVerdict& verdict) {
    metrics_.mode = verdict.mode == CheckOptions::Mode::stress ? "stress" : "check";
    metrics_.passed = verdict.passed;
    metrics_.interrupted = verdict.interrupted;
    metrics_.duration_seconds = verdict.elapsed;
    metrics_.solves = verdict.solves;
    metrics_.mismatches = verdict.mismatches;
    metrics_.kernel_sets = verdict.kernels;
    metrics_.solvers = verdict.solvers;
  }

  std::ostream& out_;
  CheckMetrics metrics_;
};

}  // namespace

std::unique_ptr<RunnerReporter> make_check_metrics_reporter(std::ostream& out) {
  return std::make_unique<CheckMetricsReporter>(out);
}

}  // namespace velnor::cli
