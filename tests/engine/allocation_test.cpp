// SPDX-License-Identifier: Apache-2.0
// The run's storage: its allocation order, failure at every request, and the storage it must
// leave alone. This program replaces the global allocation functions.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "bits.h"
#include "blocked/workspace.h"
#include "failing_allocation.h"
#include "memory/storage.h"
#include "test_matrix.h"
#include "velnor/kernel_set.h"
#include "velnor/lu.h"
#include "velnor/problem.h"
#include "velnor/run.h"
#include "velnor/run_footprint.h"

namespace velnor {
namespace {

using testing::AllocationRecord;
using testing::AllocationSettings;
using testing::AllocationWatch;
using testing::live_blocks;

constexpr std::int32_t kOrder = 3;
constexpr std::int32_t kCapacity = 5;

// The doubles from one column's start to the next's in the columns' block.
const std::size_t kColumnStride =
    static_cast<std::size_t>(detail::ColumnStorage::column_stride(kCapacity + 1));

std::vector<std::size_t> expected_request_sizes() {
  return {
      kCapacity * sizeof(double), kCapacity * sizeof(double), kCapacity * sizeof(std::int32_t),
      kCapacity * sizeof(double*),
      kCapacity * kColumnStride * sizeof(double) + detail::AlignedArray<double>::kAlignment - 1};
}

TEST(RunStorage, AllocatesInItsFixedOrder) {
  std::vector<std::size_t> sizes;
  {
    const AllocationWatch watch({});
    BenchmarkResult result;
    run_benchmark(result, kOrder, kCapacity);
    for (const AllocationRecord& request : watch.requests()) sizes.push_back(request.bytes);
  }
  EXPECT_EQ(sizes, expected_request_sizes());
}

TEST(RunStorage, EveryFailedRequestReleasesAllAndWritesNothing) {
  const std::int64_t requests = static_cast<std::int64_t>(expected_request_sizes().size());
  for (std::int64_t k = 1; k <= requests; ++k) {
    const std::int64_t blocks_before = live_blocks();
    BenchmarkResult result{1.0, 2.0, 3.0, 4.0};
    {
      const AllocationWatch watch({.fail_from_request = k});
      try {
        run_benchmark(result, kOrder, kCapacity);
        ADD_FAILURE() << "request " << k << " failed but the run returned";
      } catch (const std::bad_alloc& failure) {
        EXPECT_STREQ(failure.what(), "bad allocation") << "request " << k;
      }
    }
    EXPECT_EQ(live_blocks(), blocks_before) << "storage leaked when request " << k << " failed";
    EXPECT_SAME_BITS(result.mflops, 1.0);
    EXPECT_SAME_BITS(result.norm_res, 2.0);
    EXPECT_SAME_BITS(result.precision, 3.0);
    EXPECT_SAME_BITS(result.time, 4.0);
  }
}

TEST(RunStorage, FailureLeavesTheOutParametersOfRunAndCollect) {
  BenchmarkResult result;
  double mflops = -1.0, time = -2.0, norm_res = -3.0, precision = -4.0;
  // The columns' block of the order-200 matrix.
  const std::size_t columns =
      200 * static_cast<std::size_t>(detail::ColumnStorage::column_stride(201)) * sizeof(double) +
      detail::AlignedArray<double>::kAlignment - 1;
  const AllocationWatch watch({.fail_size = columns});
  EXPECT_THROW(run_and_collect(result, 200, mflops, time, norm_res, precision), std::bad_alloc);
  EXPECT_SAME_BITS(mflops, -1.0);
  EXPECT_SAME_BITS(time, -2.0);
  EXPECT_SAME_BITS(norm_res, -3.0);
  EXPECT_SAME_BITS(precision, -4.0);
  EXPECT_SAME_BITS(result.mflops, 0.0);
}

TEST(RunStorage, NegativeCapacityFailsAtTheFirstRequest) {
  const AllocationWatch watch({});
  BenchmarkResult result;
  EXPECT_THROW(run_benchmark(result, 1, -1), std::bad_alloc);
  EXPECT_TRUE(watch.requests().empty());
}

TEST(RunStorage, ByteCountsNeverOverflow) {
  EXPECT_EQ(detail::request_bytes(0, 8), 0u);
  // m + 1 columns for the largest m: 2^31 doubles, formed without 32-bit overflow.
  EXPECT_EQ(detail::request_bytes(std::int64_t{2147483647} + 1, 8), std::size_t{1} << 34);
  const std::int64_t unfit[] = {-1, std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max()};
  for (std::int64_t count : unfit) {
    EXPECT_THROW(detail::request_bytes(count, 8), std::bad_alloc) << count;
  }
}

bool filled_with(const void* block, std::size_t offset, std::size_t bytes, unsigned char byte) {
  const auto* first = static_cast<const unsigned char*>(block) + offset;
  for (std::size_t i = 0; i < bytes; ++i) {
    if (first[i] != byte) return false;
  }
  return true;
}

// Storage beyond order n, in every array, is neither cleared nor written.
TEST(RunStorage, LeavesEverythingBeyondTheOrderUntouched) {
  constexpr unsigned char kPattern = 0xA5;
  std::vector<AllocationRecord> blocks;
  const AllocationWatch watch({.fill_byte = kPattern, .keep_released = true});
  BenchmarkResult result;
  run_benchmark(result, kOrder, kCapacity);
  blocks = watch.requests();
  ASSERT_EQ(blocks.size(), expected_request_sizes().size());

  const auto tail = [](std::size_t element) { return (kCapacity - kOrder) * element; };
  EXPECT_TRUE(filled_with(blocks[0].block, kOrder * sizeof(double), tail(sizeof(double)), kPattern))
      << "b";
  EXPECT_TRUE(filled_with(blocks[1].block, kOrder * sizeof(double), tail(sizeof(double)), kPattern))
      << "x";
  EXPECT_TRUE(filled_with(blocks[2].block, kOrder * sizeof(std::int32_t),
                          tail(sizeof(std::int32_t)), kPattern))
      << "pivots";
  // The columns start at the block's first cache-line boundary, kColumnStride doubles apart;
  // what lies before, between and after them is untouched too.
  const auto* columns = static_cast<const unsigned char*>(blocks[4].block);
  const std::size_t lead = (64 - reinterpret_cast<std::uintptr_t>(columns) % 64) % 64;
  EXPECT_TRUE(filled_with(columns, 0, lead, kPattern)) << "before the columns";
  const std::size_t column_bytes = kColumnStride * sizeof(double);
  for (std::size_t j = 0; j < kCapacity; ++j) {
    const std::size_t first_untouched = j < kOrder ? kOrder : 0;
    EXPECT_TRUE(filled_with(columns, lead + j * column_bytes + first_untouched * sizeof(double),
                            column_bytes - first_untouched * sizeof(double), kPattern))
        << "column " << j;
  }
  EXPECT_TRUE(filled_with(columns, lead + kCapacity * column_bytes,
                          blocks[4].bytes - lead - kCapacity * column_bytes, kPattern))
      << "after the columns";
}

// A column takes whole cache lines, at most two more than its length needs, and never a
// multiple of 4 KB, at which the columns of a tile would share one cache set.
TEST(RunStorage, ColumnsTakeWholeLinesAndNeverAStrideOfSmallPages) {
  for (std::int64_t length = 1; length <= 20'000; ++length) {
    const std::int64_t stride = detail::ColumnStorage::column_stride(length);
    ASSERT_GE(stride, length);
    ASSERT_LT(stride, length + 16) << length;
    ASSERT_EQ(stride % 8, 0) << length;
    ASSERT_NE(stride % 512, 0) << length;
  }
}

// A clock that notes how many allocation requests the watch has seen at each reading, keeping
// its notes where they need no allocation of their own.
class RequestCountingCounter final : public PerformanceCounter {
 public:
  explicit RequestCountingCounter(const AllocationWatch& watch) : watch_(watch) {}
  std::int64_t count() const override {
    if (count_ < readings_.size()) readings_[count_] = watch_.requests().size();
    return static_cast<std::int64_t>(++count_);
  }
  std::int64_t frequency() const override { return 1000; }
  std::vector<std::size_t> readings() const {
    return {readings_.begin(), readings_.begin() + static_cast<std::ptrdiff_t>(count_)};
  }

 private:
  const AllocationWatch& watch_;
  mutable std::array<std::size_t, 4> readings_{};
  mutable std::size_t count_ = 0;
};

RunSetup blocked_setup(std::int32_t threads, const PerformanceCounter* counter = nullptr) {
  return RunSetup{
      .counter = counter, .kernels = nullptr, .solver = Solver::blocked, .threads = threads};
}

// One thread, and a team whose threads are started too.
constexpr std::int32_t kThreadCounts[] = {1, 3};

// The blocked solver's workspace is requested with the run's other storage, not in the interval
// and not on the stack.
TEST(BlockedRunStorage, AllocatesItsWorkspacesBeforeTheClockStarts) {
  for (const std::int32_t threads : kThreadCounts) {
    std::vector<AllocationRecord> requests;
    std::vector<std::size_t> readings;
    {
      const AllocationWatch watch({});
      const RequestCountingCounter counter(watch);
      BenchmarkResult result;
      run_benchmark_detailed(result, kOrder, kCapacity, blocked_setup(threads, &counter));
      requests = watch.requests();
      readings = counter.readings();
    }
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0], readings[1]) << threads << " threads: requests while the clock ran";
    EXPECT_EQ(readings[0], requests.size()) << threads << " threads: requests after the clock";
    const auto workspaces =
        std::count_if(requests.begin(), requests.end(), [](const AllocationRecord& r) {
          return r.bytes >= active_kernel_set().blocked_shape.workspace_bytes;
        });
    EXPECT_EQ(workspaces, threads);
  }
}

// Starting a thread allocates too: a failure there stops the threads already started.
TEST(BlockedRunStorage, EveryFailedRequestIsABadAllocationThatReleasesAll) {
  for (const std::int32_t threads : kThreadCounts) {
    std::size_t requests = 0;
    {
      const AllocationWatch watch({});
      BenchmarkResult result;
      run_benchmark_detailed(result, kOrder, kCapacity, blocked_setup(threads));
      requests = watch.requests().size();
    }
    ASSERT_GT(requests, expected_request_sizes().size());
    for (std::size_t k = 1; k <= requests; ++k) {
      const std::int64_t blocks_before = live_blocks();
      BenchmarkResult result{1.0, 2.0, 3.0, 4.0};
      {
        const AllocationWatch watch({.fail_from_request = static_cast<std::int64_t>(k)});
        try {
          run_benchmark_detailed(result, kOrder, kCapacity, blocked_setup(threads));
          ADD_FAILURE() << threads << " threads: request " << k << " failed, the run returned";
        } catch (const std::bad_alloc& failure) {
          EXPECT_STREQ(failure.what(), "bad allocation") << threads << " threads, request " << k;
        }
      }
      EXPECT_EQ(live_blocks(), blocks_before)
          << threads << " threads: storage leaked when request " << k << " failed";
      EXPECT_SAME_BITS(result.mflops, 1.0);
      EXPECT_SAME_BITS(result.time, 4.0);
    }
  }
}

TEST(BlockedFactorisation, AFailedWorkspaceIsABadAllocationThatChangesNothing) {
  testing::TestMatrix a(4, 1.5);
  std::vector<double> b(4);
  generate_problem(a.get(), 4, b.data());
  const std::vector<double> before = a.entries();
  std::vector<std::int32_t> pivots(4, -7);
  const std::int64_t blocks_before = live_blocks();
  {
    const AllocationWatch watch({.fail_from_request = 1});
    try {
      blocked_dgefa(a.get(), 4, pivots.data());
      ADD_FAILURE() << "the workspace failed but the factorisation returned";
    } catch (const std::bad_alloc& failure) {
      EXPECT_STREQ(failure.what(), "bad allocation");
    }
  }
  EXPECT_EQ(live_blocks(), blocks_before);
  EXPECT_EQ(a.entries(), before);
  EXPECT_EQ(pivots, std::vector<std::int32_t>(4, -7));
}

// The footprint the runner compares with the memory at hand is what a run asks for, with each
// set's workspaces: the sets' tiles differ by tens of kilobytes a thread.
TEST(RunFootprint, CountsEveryByteARunRequests) {
  const struct {
    Solver solver;
    std::int32_t threads;
  } cases[] = {{Solver::classic, 1}, {Solver::blocked, 1}, {Solver::blocked, 3}};
  for (const KernelSet* set : kernel_sets()) {
    if (!set->is_supported()) continue;
    for (const auto& c : cases) {
      std::uint64_t requested = 0;
      {
        const AllocationWatch watch({});
        BenchmarkResult result;
        run_benchmark_detailed(result, 50, 50,
                               RunSetup{.kernels = set, .solver = c.solver, .threads = c.threads});
        for (const AllocationRecord& request : watch.requests()) requested += request.bytes;
      }
      const std::uint64_t footprint = run_footprint_bytes(50, c.solver, c.threads, *set);
      EXPECT_GE(footprint, requested) << set->name << ", " << c.threads;
      EXPECT_LE(footprint, requested + 1024) << set->name << ", " << c.threads;
    }
  }
  // The workspaces dominate at small orders: a thousand threads need half a gigabyte.
  EXPECT_GT(run_footprint_bytes(1, Solver::blocked, 1024, active_kernel_set()), 500'000'000u);
}

}  // namespace
}  // namespace velnor
