// SPDX-License-Identifier: Apache-2.0
#pragma once

// Pinning threads to CPUs, so that a run given a list of CPUs keeps every thread on its own one.

#include <pthread.h>

#include <cstdint>

namespace velnor::detail {

// Lets the thread run on the one CPU alone; throws std::system_error when it may not run there
// (a CPU outside the process's affinity mask, or none such).
void pin_thread(pthread_t thread, std::int32_t cpu);

// Pins the calling thread to one CPU while it lives and gives the thread back the CPUs it had.
class CallingThreadPin {
 public:
  // Throws std::system_error as pin_thread, with the thread's CPUs unchanged.
  explicit CallingThreadPin(std::int32_t cpu);
  ~CallingThreadPin();

  CallingThreadPin(const CallingThreadPin&) = delete;
  CallingThreadPin& operator=(const CallingThreadPin&) = delete;

 private:
  cpu_set_t* former_ = nullptr;
  std::size_t former_size_ = 0;
};

}  // namespace velnor::detail
