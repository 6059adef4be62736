// SPDX-License-Identifier: Apache-2.0
#include "threads/team.h"

#include <chrono>
#include <new>

#include "threads/pin.h"
#include "velnor/allocation_failure.h"
#include "velnor/thread_start_failure.h"

namespace velnor::detail {

namespace {

// How long a member waiting in sync yields before it sleeps. The waits between a job's phases are
// mostly well under this; a member asleep in the kernel takes long to wake, much longer on a
// virtual machine, and every member waits for the last one woken. It yields rather than spins so
// that a member sharing its core with another lets that one run.
constexpr std::chrono::microseconds kYieldTime{1000};

}  // namespace

ThreadTeam::ThreadTeam(std::int32_t members, std::span<const std::int32_t> cpus)
    : members_(members < 1 ? 1 : members) {
  try {
    threads_.reserve(static_cast<std::size_t>(members_ - 1));
  } catch (const std::bad_alloc&) {
    throw AllocationFailure();
  }
  try {
    for (std::int32_t m = 1; m < members_; ++m) threads_.emplace_back([this, m] { serve(m); });
  } catch (const std::system_error& error) {
    // Whatever started is let go: the members that never started are counted as arrived.
    const auto started = static_cast<std::int32_t>(threads_.size()) + 1;
    stop_partial_team(started);
    throw ThreadStartFailure(members_, started, error.code());
  } catch (const std::bad_alloc&) {
    stop_partial_team(static_cast<std::int32_t>(threads_.size()) + 1);
    throw AllocationFailure();
  }
  if (cpus.empty()) return;
  try {
    for (std::size_t i = 0; i < threads_.size(); ++i) {
      pin_thread(threads_[i].native_handle(), cpus[(i + 1) % cpus.size()]);
    }
  } catch (...) {
    stop_partial_team(members_);
    throw;
  }
}

void ThreadTeam::stop_partial_team(std::int32_t started) {
  stopping_ = true;
  arrived_.fetch_add(members_ - started, std::memory_order_relaxed);
  sync();
  for (std::thread& thread : threads_) thread.join();
}

ThreadTeam::~ThreadTeam() {
  stopping_ = true;
  sync();
  for (std::thread& thread : threads_) thread.join();
}

void ThreadTeam::sync() {
  const std::uint32_t generation = generation_.load(std::memory_order_acquire);
  if (arrived_.fetch_add(1, std::memory_order_acq_rel) == members_ - 1) {
    arrived_.store(0, std::memory_order_relaxed);
    generation_.store(generation + 1, std::memory_order_release);
    generation_.notify_all();
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kYieldTime;
  while (generation_.load(std::memory_order_acquire) == generation) {
    if (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    } else {
      generation_.wait(generation, std::memory_order_acquire);
    }
  }
}

void ThreadTeam::serve(std::int32_t member) {
  for (;;) {
    sync();
    if (stopping_) return;
    call_(context_, member);
    sync();
  }
}

}  // namespace velnor::detail
