// SPDX-License-Identifier: Apache-2.0
#include "check/reference_runs.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "machine/cpu_places.h"
#include "machine/steady_clock.h"
#include "terminal/status_line.h"
#include "terminal/terminal_text.h"

namespace velnor::cli {
namespace {

const KernelSet& reference_set() { return *kernel_sets().front(); }

RunRequest reference_request(std::int32_t order, bool keep_system) {
  return {.point = {.order = order,
                    .solver = Solver::classic,
                    .kernels = &reference_set(),
                    .threads = 1,
                    .cpu = std::nullopt},
          .keep_system = keep_system,
          .expected = nullptr};
}

// "order 6000 has no known answer: its expected bits on CPUs 0 and 1", or "the expected bits of
// order 3500 on CPU 0".
std::string what_runs(std::int32_t order, std::span<const std::int32_t> cpus) {
  const std::string on =
      cpus.size() == 1 ? "CPU " + std::to_string(cpus[0])
                       : "CPUs " + std::to_string(cpus[0]) + " and " + std::to_string(cpus[1]);
  if (cpus.size() > 1) {
    return "order " + std::to_string(order) + " has no known answer: its expected bits on " + on;
  }
  return "the expected bits of order " + std::to_string(order) + " on " + on;
}

}  // namespace

double reference_rate(std::int32_t order) {
  const ComputedRun run = compute_run(reference_request(order, false));
  return run.result.time > 0.0 ? run.digest.details.operation_count / run.result.time : 0.0;
}

std::vector<ComputedRun> reference_runs(std::int32_t order, std::span<const std::int32_t> cpus,
                                        std::optional<double> estimated_seconds, std::ostream& err,
                                        bool err_is_terminal) {
  std::vector<ComputedRun> runs(cpus.size());
  std::vector<std::exception_ptr> failures(cpus.size());
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t done = 0;
  const auto run_on = [&](std::size_t i) {
    try {
      pin_calling_thread(cpus.subspan(i, 1));
      runs[i] = compute_run(reference_request(order, true));
    } catch (...) {
      failures[i] = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(mutex);
    ++done;
    ended.notify_one();
  };
  {
    std::vector<std::jthread> threads;
    try {
      for (std::size_t i = 0; i < cpus.size(); ++i) threads.emplace_back(run_on, i);
    } catch (const std::system_error&) {
      // The system lets this process have no more threads (ulimit -u): the runs left take
      // their turns on this one, whose mask the caller restores.
      for (std::size_t i = threads.size(); i < cpus.size(); ++i) run_on(i);
    }
    if (err_is_terminal) {
      StatusLine line(err);
      const double start = steady_seconds();
      const std::string doing = "velnor-bench: check, " + what_runs(order, cpus) + ", ";
      std::unique_lock<std::mutex> lock(mutex);
      while (done < cpus.size()) {
        // Woken when a run ends, and four times a second to redraw.
        ended.wait_for(lock, std::chrono::milliseconds(250));
        std::string text = doing + duration_text(steady_seconds() - start);
        if (estimated_seconds) text += " of at least " + duration_text(*estimated_seconds);
        line.show(text);
      }
    }
  }  // the threads are joined here
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return runs;
}

}  // namespace velnor::cli
