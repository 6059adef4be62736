// SPDX-License-Identifier: Apache-2.0
#pragma once

// A fixed team of threads, started once and kept waiting, that runs one job on every member at a
// time and lets the members wait for each other between the job's phases. The threads start
// when the team is made, so that a timed interval that uses them starts none.

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

namespace velnor::detail {

class ThreadTeam {
 public:
  // Starts members - 1 threads beside the calling one; throws ThreadStartFailure, saying how many
  // ran, when the system will not start them all, and AllocationFailure when memory runs out.
  // Given CPUs, member i > 0 is pinned to cpus[i % cpus.size()] before the constructor returns
  // (member 0 is the caller's to pin); a CPU the process may not run on throws std::system_error.
  explicit ThreadTeam(std::int32_t members, std::span<const std::int32_t> cpus = {});
  ~ThreadTeam();

  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  std::int32_t members() const { return members_; }

  // Runs job(member) on every member, member 0 on the calling thread, and returns when all have
  // returned. The job must not throw.
  template <class Job>
  void run(Job& job) {
    context_ = &job;
    call_ = [](void* context, std::int32_t member) { (*static_cast<Job*>(context))(member); };
    sync();
    call_(context_, 0);
    sync();
  }

  // Returns once every member has called it as often; what each wrote before is then visible to
  // all.
  void sync();

 private:
  void serve(std::int32_t member);
  // Lets the members that did start, the calling one among them, leave.
  void stop_partial_team(std::int32_t started);

  std::int32_t members_;
  alignas(64) std::atomic<std::int32_t> arrived_ = 0;
  // Counts the completed syncs; the waiting members watch it.
  alignas(64) std::atomic<std::uint32_t> generation_ = 0;
  void* context_ = nullptr;
  void (*call_)(void*, std::int32_t) = nullptr;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velnor::detail
