// SPDX-License-Identifier: Apache-2.0
#pragma once

// The working storage of one run, allocated in a fixed order and released on every way out.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "velnor/allocation_failure.h"

namespace velnor::detail {

// Returns count * element_size, or throws AllocationFailure when the count is negative or the
// byte count does not fit the size type.
inline std::size_t request_bytes(std::int64_t count, std::size_t element_size) {
  if (count < 0) throw AllocationFailure();
  const auto unsigned_count = static_cast<std::uint64_t>(count);
  if (unsigned_count > SIZE_MAX / element_size) throw AllocationFailure();
  return static_cast<std::size_t>(unsigned_count) * element_size;
}

struct FreeStorage {
  void operator()(void* block) const noexcept { ::operator delete(block); }
};

// Allocates count uninitialised elements of T; nothing is cleared.
template <class T>
std::unique_ptr<T[], FreeStorage> allocate_uninitialised(std::int64_t count) {
  const std::size_t bytes = request_bytes(count, sizeof(T));
  try {
    return std::unique_ptr<T[], FreeStorage>(static_cast<T*>(::operator new(bytes)));
  } catch (const std::bad_alloc&) {
    throw AllocationFailure();
  }
}

// One object of a trivial type T on its own block, at a cache-line boundary, uninitialised.
// Requested as plain bytes, so that it fails like the run's other storage.
template <class T>
class AlignedBlock {
 public:
  static constexpr std::size_t kAlignment = 64;

  AlignedBlock()
      : bytes_(allocate_uninitialised<std::byte>(
            static_cast<std::int64_t>(sizeof(T) + kAlignment - 1))) {
    void* place = bytes_.get();
    std::size_t space = sizeof(T) + kAlignment - 1;
    object_ = new (std::align(kAlignment, sizeof(T), place, space)) T;
  }

  T& get() const { return *object_; }

 private:
  static_assert(std::is_trivially_default_constructible_v<T> &&
                std::is_trivially_destructible_v<T>);
  std::unique_ptr<std::byte[], FreeStorage> bytes_;
  T* object_ = nullptr;
};

// count uninitialised elements of a trivial type T at a cache-line boundary; empty by default.
template <class T>
class AlignedArray {
 public:
  static constexpr std::size_t kAlignment = 64;

  AlignedArray() = default;
  explicit AlignedArray(std::int64_t count)
      : bytes_(allocate_uninitialised<std::byte>(
            static_cast<std::int64_t>(request_bytes(count, sizeof(T)) + kAlignment - 1))) {
    void* place = bytes_.get();
    std::size_t space = static_cast<std::size_t>(count) * sizeof(T) + kAlignment - 1;
    elements_ = static_cast<T*>(std::align(kAlignment, sizeof(T), place, space));
  }

  T* get() const { return elements_; }

 private:
  static_assert(std::is_trivially_default_constructible_v<T> &&
                std::is_trivially_destructible_v<T>);
  std::unique_ptr<std::byte[], FreeStorage> bytes_;
  T* elements_ = nullptr;
};

// Asks for large pages under a block of at least a few of them before its first touch: a
// factorisation's pass visits a page of every column, more pages than the address translation
// buffers hold in small ones. Only a hint; the storage works the same without.
inline void advise_large_pages(void* start, std::size_t bytes) {
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  if (bytes < 2 * kLargePage) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(start) / page * page;
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(start) + bytes;
  madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// The column-pointer array and the columns it points to, carved from one block.
class ColumnStorage {
 public:
  ColumnStorage(std::int32_t capacity, std::int64_t length)
      : pointers_(allocate_uninitialised<double*>(capacity)),
        columns_(std::int64_t{capacity} * column_stride(length)) {
    const std::int64_t stride = column_stride(length);
    advise_large_pages(columns_.get(), static_cast<std::size_t>(capacity) *
                                           static_cast<std::size_t>(stride) * sizeof(double));
    for (std::int32_t j = 0; j < capacity; ++j) {
      pointers_[static_cast<std::size_t>(j)] = columns_.get() + j * stride;
    }
  }

  // The doubles from one column's start to the next's: at least length, whole cache lines, so
  // that no two columns share one, and never a multiple of 4 KB, at which every column of a tile
  // would fall in the same cache set.
  static std::int64_t column_stride(std::int64_t length) {
    constexpr std::int64_t kLine = 8;
    constexpr std::int64_t kSmallPage = 512;
    std::int64_t stride = (length + kLine - 1) / kLine * kLine;
    if (stride % kSmallPage == 0) stride += kLine;
    return stride;
  }

  double* const* matrix() const { return pointers_.get(); }

 private:
  std::unique_ptr<double*[], FreeStorage> pointers_;
  AlignedArray<double> columns_;
};

// b, x, the pivot vector, the column-pointer array and the m columns of m + 1 doubles, in that
// order. A failed request releases everything allocated before it.
class RunStorage {
 public:
  explicit RunStorage(std::int32_t capacity)
      : b_(allocate_uninitialised<double>(capacity)),
        x_(allocate_uninitialised<double>(capacity)),
        pivots_(allocate_uninitialised<std::int32_t>(capacity)),
        columns_(capacity, std::int64_t{capacity} + 1) {}

  double* b() { return b_.get(); }
  double* x() { return x_.get(); }
  std::int32_t* pivots() { return pivots_.get(); }
  double* const* matrix() const { return columns_.matrix(); }

 private:
  std::unique_ptr<double[], FreeStorage> b_;
  std::unique_ptr<double[], FreeStorage> x_;
  std::unique_ptr<std::int32_t[], FreeStorage> pivots_;
  ColumnStorage columns_;
};

}  // namespace velnor::detail
