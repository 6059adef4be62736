#include "thread_team.h"

#include <new>
#include <system_error>

#include "velnor/allocation_failure.h"

namespace velnor::detail {

ThreadTeam::ThreadTeam(std::int32_t members)
    : members_(members < 1 ? 1 : members), start_(members_), phase_(members_) {
  try {
    threads_.reserve(static_cast<std::size_t>(members_ - 1));
    for (std::int32_t m = 1; m < members_; ++m) threads_.emplace_back([this, m] { serve(m); });
  } catch (const std::exception&) {
    // Whatever started is let go: the members that never started are counted out of the start.
    stopping_ = true;
    const auto missing =
        static_cast<std::ptrdiff_t>(members_) - 1 - static_cast<std::ptrdiff_t>(threads_.size());
    if (missing > 0) (void)start_.arrive(missing);
    start_.arrive_and_wait();
    for (std::thread& thread : threads_) thread.join();
    throw AllocationFailure();
  }
}

ThreadTeam::~ThreadTeam() {
  stopping_ = true;
  start_.arrive_and_wait();
  for (std::thread& thread : threads_) thread.join();
}

void ThreadTeam::serve(std::int32_t member) {
  for (;;) {
    start_.arrive_and_wait();
    if (stopping_) return;
    call_(context_, member);
    phase_.arrive_and_wait();
  }
}

}  // namespace velnor::detail
