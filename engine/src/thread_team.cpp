// SPDX-License-Identifier: Apache-2.0
#include "thread_team.h"

#include <chrono>
#include <new>

#include "thread_pin.h"
#include "velnor/allocation_failure.h"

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
    for (std::int32_t m = 1; m < members_; ++m) threads_.emplace_back([this, m] { serve(m); });
  } catch (const std::exception&) {
    let_go_started_members();
    throw AllocationFailure();
  }
  if (cpus.empty()) return;
  try {
    for (std::size_t i = 0; i < threads_.size(); ++i) {
      pin_thread(threads_[i].native_handle(), cpus[(i + 1) % cpus.size()]);
    }
  } catch (...) {
    let_go_started_members();
    throw;
  }
}

void ThreadTeam::let_go_started_members() {
  // The members that never started are counted as arrived.
  stopping_ = true;
  const auto missing = members_ - 1 - static_cast<std::int32_t>(threads_.size());
  arrived_.fetch_add(missing, std::memory_order_relaxed);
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
