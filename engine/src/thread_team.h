#pragma once

// A fixed team of threads, started once and kept waiting, that runs one job on every member at a
// time and lets the members wait for each other between the job's phases. The threads start
// when the team is made, so that a timed interval that uses them starts none.

#include <barrier>
#include <cstdint>
#include <thread>
#include <vector>

namespace velnor::detail {

class ThreadTeam {
 public:
  // Starts members - 1 threads beside the calling one; throws AllocationFailure when the system
  // cannot start them.
  explicit ThreadTeam(std::int32_t members);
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
    start_.arrive_and_wait();
    call_(context_, 0);
    phase_.arrive_and_wait();
  }

  // Inside a job: returns once every member has called it as often; what each wrote before is
  // then visible to all.
  void sync() { phase_.arrive_and_wait(); }

 private:
  void serve(std::int32_t member);

  std::int32_t members_;
  std::barrier<> start_;
  std::barrier<> phase_;
  void* context_ = nullptr;
  void (*call_)(void*, std::int32_t) = nullptr;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velnor::detail
