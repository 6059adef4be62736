// SPDX-License-Identifier: Apache-2.0
#pragma once

// A test program that links this fixture has its global operator new and delete replaced: they
// count live blocks and, while an AllocationWatch exists, record each request and can fail
// chosen ones, fill new blocks with a byte pattern, keep released blocks for inspection, and
// look at the program in the middle of its work.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velnor::testing {

struct AllocationSettings {
  std::int64_t fail_from_request = 0;  // fail the k-th request (from 1) and all later; 0: none
  std::size_t fail_size = 0;           // fail every request of exactly this size; 0: none
  int fill_byte = -1;                  // fill new blocks with this byte; -1: leave them
  bool keep_released = false;          // hold released blocks until the watch ends
  // Called at each request, before it is served; what it allocates is neither recorded nor failed.
  void (*on_request)(std::size_t bytes) = nullptr;
};

struct AllocationRecord {
  std::size_t bytes = 0;
  void* block = nullptr;  // null when the request was failed
};

// Arms the allocator for its lifetime; only one may exist at a time.
class AllocationWatch {
 public:
  explicit AllocationWatch(AllocationSettings settings);
  ~AllocationWatch();  // frees the blocks it kept and disarms
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  // The requests seen so far, in order, failed ones included.
  std::vector<AllocationRecord> requests() const;
};

// Blocks allocated and not yet released over the whole program; kept blocks count as released.
std::int64_t live_blocks();

}  // namespace velnor::testing
