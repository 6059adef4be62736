// SPDX-License-Identifier: Apache-2.0
#include "threads/pin.h"

#include <sched.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "velnor/allocation_failure.h"

namespace velnor::detail {
namespace {

// A set of CPUs numbered up to count - 1, from the heap since a machine may have more CPUs than
// cpu_set_t holds.
class CpuSet {
 public:
  explicit CpuSet(std::size_t count) : set_(CPU_ALLOC(count)), size_(CPU_ALLOC_SIZE(count)) {
    if (set_ == nullptr) throw AllocationFailure();
    CPU_ZERO_S(size_, set_);
  }
  ~CpuSet() {
    if (set_ != nullptr) CPU_FREE(set_);
  }
  CpuSet(const CpuSet&) = delete;
  CpuSet& operator=(const CpuSet&) = delete;

  cpu_set_t* release() {
    cpu_set_t* set = set_;
    set_ = nullptr;
    return set;
  }
  cpu_set_t* get() const { return set_; }
  std::size_t size() const { return size_; }

 private:
  cpu_set_t* set_;
  std::size_t size_;
};

[[noreturn]] void throw_pin_failure(int error, std::int32_t cpu) {
  throw std::system_error(error, std::generic_category(),
                          "cannot pin a thread to CPU " + std::to_string(cpu));
}

}  // namespace

void pin_thread(pthread_t thread, std::int32_t cpu) {
  if (cpu < 0) throw_pin_failure(EINVAL, cpu);
  const CpuSet set(static_cast<std::size_t>(cpu) + 1);
  CPU_SET_S(static_cast<std::size_t>(cpu), set.size(), set.get());
  const int error = pthread_setaffinity_np(thread, set.size(), set.get());
  if (error != 0) throw_pin_failure(error, cpu);
}

CallingThreadPin::CallingThreadPin(std::int32_t cpu) {
  // The kernel refuses a set smaller than its own count of CPUs: grow until it fits.
  for (std::size_t count = 1024;; count *= 2) {
    CpuSet former(count);
    const int error = pthread_getaffinity_np(pthread_self(), former.size(), former.get());
    if (error == 0) {
      former_size_ = former.size();
      former_ = former.release();
      break;
    }
    if (error != EINVAL || count >= (std::size_t{1} << 20)) throw_pin_failure(error, cpu);
  }
  try {
    pin_thread(pthread_self(), cpu);
  } catch (...) {
    CPU_FREE(former_);
    throw;
  }
}

CallingThreadPin::~CallingThreadPin() {
  // The thread had these CPUs a moment ago; should they have gone offline since, it keeps the one.
  pthread_setaffinity_np(pthread_self(), former_size_, former_);
  CPU_FREE(former_);
}

}  // namespace velnor::detail
