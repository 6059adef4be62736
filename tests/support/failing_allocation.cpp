// SPDX-License-Identifier: Apache-2.0
#include "failing_allocation.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace velnor::testing {
namespace {

// Replaces the global operator new and delete so that a test can record, fail, fill or hold back
// the allocations made while an AllocationWatch exists. Every form of new ends in allocate() and
// every delete in release(), which consult the settings only while g_armed is set. The watch's
// constructor resets the books and arms them, and its destructor disarms and frees the held
// blocks. Apart from the live count this state is unsynchronised and shared by all watches, so use
// one watch at a time and allocate from one thread meanwhile.
constexpr std::size_t kMaxRecords = 1 << 16;

// Plain statics: the replaced operator new must not allocate to keep its books.
std::atomic<std::int64_t> g_live{0};
bool g_armed = false;
AllocationSettings g_settings;
std::int64_t g_requests = 0;
std::array<AllocationRecord, kMaxRecords> g_records;
std::array<void*, kMaxRecords> g_kept;
std::size_t g_kept_count = 0;

void* allocate(std::size_t bytes) {
  if (g_armed) {
    if (g_settings.on_request != nullptr) {
      // Disarmed during the callback, so that its own allocations are neither counted nor failed
      // and do not call it again.
      g_armed = false;
      g_settings.on_request(bytes);
      g_armed = true;
    }
    ++g_requests;
    // With fail_from_request at 3, requests 1 and 2 succeed and every later one fails; zero turns
    // either condition off.
    const bool fail =
        (g_settings.fail_from_request > 0 && g_requests >= g_settings.fail_from_request) ||
        (g_settings.fail_size != 0 && bytes == g_settings.fail_size);
    // malloc(0) may return null, which would pass for a failure, so an empty request takes one
    // byte.
    void* block = fail ? nullptr : std::malloc(bytes == 0 ? 1 : bytes);
    if (static_cast<std::size_t>(g_requests) <= kMaxRecords) {
      g_records[static_cast<std::size_t>(g_requests - 1)] = {bytes, block};
    }
    if (block == nullptr) throw std::bad_alloc();
    if (g_settings.fill_byte >= 0) std::memset(block, g_settings.fill_byte, bytes);
    ++g_live;
    return block;
  }
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) throw std::bad_alloc();
  ++g_live;
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  --g_live;
  // A kept block counts as released but stays allocated, so its address cannot be handed out again
  // during the watch. Once the array is full, blocks are freed at once.
  if (g_armed && g_settings.keep_released && g_kept_count < kMaxRecords) {
    g_kept[g_kept_count++] = block;
    return;
  }
  std::free(block);
}

}  // namespace

AllocationWatch::AllocationWatch(AllocationSettings settings) {
  g_settings = settings;
  g_requests = 0;
  g_kept_count = 0;
  g_armed = true;
}

AllocationWatch::~AllocationWatch() {
  g_armed = false;
  for (std::size_t i = 0; i < g_kept_count; ++i) std::free(g_kept[i]);
  g_kept_count = 0;
}

std::vector<AllocationRecord> AllocationWatch::requests() const {
  const bool was_armed = g_armed;
  g_armed = false;  // the vector below must not be recorded or failed
  const auto count = static_cast<std::size_t>(g_requests) < kMaxRecords
                         ? static_cast<std::size_t>(g_requests)
                         : kMaxRecords;
  std::vector<AllocationRecord> records(g_records.begin(),
                                        g_records.begin() + static_cast<std::ptrdiff_t>(count));
  g_armed = was_armed;
  return records;
}

std::int64_t live_blocks() { return g_live.load(); }

}  // namespace velnor::testing

void* operator new(std::size_t bytes) { return velnor::testing::allocate(bytes); }
void* operator new[](std::size_t bytes) { return velnor::testing::allocate(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return velnor::testing::allocate(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return operator new(bytes, std::nothrow);
}
void operator delete(void* block) noexcept { velnor::testing::release(block); }
void operator delete[](void* block) noexcept { velnor::testing::release(block); }
void operator delete(void* block, std::size_t) noexcept { velnor::testing::release(block); }
void operator delete[](void* block, std::size_t) noexcept { velnor::testing::release(block); }
