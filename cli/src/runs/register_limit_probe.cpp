// SPDX-License-Identifier: Apache-2.0
#include "runs/register_limit_probe.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace velnor::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Untimed, to bring a core that was idle up to its clock: on these virtual machines the first
// tens of milliseconds of a loaded core ran at half the rate of the next.
constexpr auto kWarmUp = std::chrono::milliseconds(30);
// The timed part: slices of kSlice for kWindow, the fastest slice the limit. A core shared with
// other work (another process, or the host's) loses whole slices to it, and a ceiling is what
// the core does in the slices it keeps. On one core of the Zen 5 virtual machine, two
// measurements a second apart differed by 2.5 % (median) and 4.5 % at most this way, where one
// 40 ms stretch had differed by up to half (docs/performance.md, "Measuring the limit"); a
// longer window gained nothing.
constexpr auto kSlice = std::chrono::milliseconds(10);
constexpr auto kWindow = std::chrono::milliseconds(100);
constexpr std::int64_t kProbeRounds = 4096;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One CPU's share: the warm-up, which also says how many rounds last a slice, then, once every
// thread has warmed up, the timed slices. Returns the fastest slice's flop/s.
double measure_here(const RegisterLimitKernel& kernel, std::barrier<>* together) {
  std::vector<double> values(limit_value_count(kernel));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1.0 + static_cast<double>(i) / 64;
  const Clock::time_point warm_start = Clock::now();
  std::int64_t warm_rounds = 0;
  while (Clock::now() - warm_start < kWarmUp) {
    kernel.run(kProbeRounds, values.data());
    warm_rounds += kProbeRounds;
  }
  const double warm_seconds = seconds_since(warm_start);
  const auto rounds = static_cast<std::int64_t>(static_cast<double>(warm_rounds) / warm_seconds *
                                                std::chrono::duration<double>(kSlice).count()) +
                      1;
  if (together != nullptr) together->arrive_and_wait();
  double fastest = 0;
  const Clock::time_point window_start = Clock::now();
  while (Clock::now() - window_start < kWindow) {
    const Clock::time_point start = Clock::now();
    kernel.run(rounds, values.data());
    fastest = std::max(fastest, static_cast<double>(rounds) * limit_flops_per_round(kernel) /
                                    seconds_since(start));
  }
  // The chains' values are what the kernel computed; reading one keeps the work observable.
  return values[0] > 0 ? fastest : 0;
}

void pin_to(pthread_t thread, std::int32_t cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int status = cpu < 0 || cpu >= CPU_SETSIZE
                         ? EINVAL
                         : (CPU_SET(static_cast<std::size_t>(cpu), &set),
                            pthread_setaffinity_np(thread, sizeof set, &set));
  if (status != 0) {
    throw LimitFailure("no thread on CPU " + std::to_string(cpu) + ": " +
                       std::generic_category().message(status));
  }
}

}  // namespace

LimitRate measure_register_limit(const RegisterLimitKernel& kernel,
                                 std::span<const std::int32_t> cpus) {
  if (cpus.empty()) return {measure_here(kernel, nullptr) / 1e6, 1};
  enum : int { kWaiting, kMeasure, kGiveUp };
  std::atomic<int> go = kWaiting;  // set once every thread is started and pinned, or not
  std::barrier<> together(static_cast<std::ptrdiff_t>(cpus.size()));
  std::vector<double> rates(cpus.size());
  std::vector<std::jthread> threads;
  const auto release = [&](int how) {
    go.store(how);
    go.notify_all();
  };
  try {
    threads.reserve(cpus.size());
    for (std::size_t i = 0; i < cpus.size(); ++i) {
      threads.emplace_back([&, i] {
        go.wait(kWaiting);
        if (go.load() == kMeasure) rates[i] = measure_here(kernel, &together);
      });
      pin_to(threads.back().native_handle(), cpus[i]);
    }
  } catch (const std::system_error& e) {  // a thread that could not be started
    release(kGiveUp);                     // the threads started end at once, and are joined
    throw LimitFailure(std::string("no thread started: ") + e.what());
  } catch (...) {
    release(kGiveUp);
    throw;
  }
  release(kMeasure);
  for (std::jthread& thread : threads) thread.join();
  double sum = 0;
  for (double rate : rates) sum += rate;
  return {sum / 1e6, static_cast<std::int32_t>(cpus.size())};
}

}  // namespace velnor::cli
