// SPDX-License-Identifier: Apache-2.0
#include "report/worker_report.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "report/number_text.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

// "CPU 7 (core 7)", or with the package and the PPIN that names the part to replace.
std::string cpu_name(const CpuPlace& place, const std::optional<CpuIdentity>& identity,
                     bool with_package) {
  std::vector<std::string> where;
  // A negative core or package number is left out of the name.
  if (place.core >= 0) where.push_back("core " + std::to_string(place.core));
  if (with_package && place.package >= 0) {
    where.push_back("package " + std::to_string(place.package));
  }
  if (with_package && identity && identity->ppin) {
    where.push_back("PPIN " + hex_text(*identity->ppin));
  }
  std::string text = "CPU " + std::to_string(place.cpu);
  // The first detail opens the bracket and later ones follow a comma: core 7 and package 0 give
  // "CPU 7 (core 7, package 0)". Without details there is no bracket to close.
  for (std::size_t i = 0; i < where.size(); ++i) {
    text += i == 0 ? " (" : ", ";
    text += where[i];
  }
  return where.empty() ? text : text + ")";
}

}  // namespace

std::string signal_name(int signal) {
  // sigabbrev_np gives the name without its prefix, "SEGV" for SIGSEGV, and null for a number it
  // does not know, which is then printed as it is.
  if (const char* abbreviation = sigabbrev_np(signal)) return std::string("SIG") + abbreviation;
  return "signal " + std::to_string(signal);
}

std::string failure_text(const WorkerFailure& failure) {
  switch (failure.kind) {
    case WorkerFailure::Kind::signal:
      return "died by " + signal_name(failure.signal);
    case WorkerFailure::Kind::hung:
      return "hung and was killed";
    case WorkerFailure::Kind::exited:
      return "ended with status " + std::to_string(failure.exit_status);
    case WorkerFailure::Kind::error:
      return "failed: " + failure.message;
    case WorkerFailure::Kind::out_of_memory:
      return "was killed by the kernel's out-of-memory killer";
  }
  // Reached only by a kind outside the enumerators; the switch has no default, so a compiler can
  // point out a new kind left unhandled.
  return "failed";
}

std::string worker_name(const WorkerReport& worker, bool with_package) {
  if (worker.together) return "all " + std::to_string(worker.places.size()) + " CPUs together";
  // A worker that is not the together run must have at least one place.
  return cpu_name(worker.places.front(), worker.identity, with_package);
}

std::string worker_verdict(const WorkerReport& worker, bool with_package) {
  const std::string name = worker_name(worker, with_package);
  // A failure is told before mismatches. The closing words appear only for an out-of-memory kill
  // with no mismatch, since a mismatch makes the worker faulty however it ended.
  if (worker.failure) {
    return name + ": the worker " + failure_text(*worker.failure) + " after " +
           grouped(worker.solves) + (worker.solves == 1 ? " solve" : " solves") +
           (worker.faulty() ? "" : ", no fault of the CPU");
  }
  // The wording follows the number of solves, not of mismatches: "1 of 136 results differ", but "1
  // of 1 result differs".
  return name + ": " + grouped(worker.mismatches) + " of " + grouped(worker.solves) +
         (worker.solves == 1 ? " result differs" : " results differ");
}

// Adds up the workers and builds the verdict's line. The mode, orders, kernels, solvers, stress
// figures and error counters keep their defaults here.
CheckVerdict check_verdict(std::span<const WorkerReport> workers, bool interrupted,
                           double elapsed) {
  CheckVerdict verdict;
  verdict.interrupted = interrupted;
  verdict.elapsed = elapsed;
  std::size_t cpus = 0;
  std::string failures;
  for (const WorkerReport& worker : workers) {
    // The together run uses CPUs already counted one by one, so 15 pinned workers and one together
    // make 15 CPUs, although its solves join the total.
    if (!worker.together) ++cpus;
    verdict.solves += worker.solves;
    verdict.mismatches += worker.mismatches;
    // The totals are added before this, so passing workers count in them too.
    if (worker.passed()) continue;
    verdict.passed = false;
    verdict.faulty = verdict.faulty || worker.faulty();
    if (!failures.empty()) failures += "; ";
    failures += worker_verdict(worker);
  }
  // The prefix stays in front of either ending, the failures or the success.
  if (interrupted) verdict.line = "interrupted after " + format_figure("%.1f", elapsed) + " s: ";
  if (!verdict.passed) {
    verdict.line += failures;
    return verdict;
  }
  verdict.line += grouped(static_cast<std::int64_t>(cpus)) + (cpus == 1 ? " CPU, " : " CPUs, ") +
                  grouped(verdict.solves) + (verdict.solves == 1 ? " solve" : " solves") +
                  (interrupted ? " so far" : "") + ": every result has the expected bits";
  return verdict;
}

}  // namespace velnor::cli
