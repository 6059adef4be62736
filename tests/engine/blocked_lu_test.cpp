// SPDX-License-Identifier: Apache-2.0
// The blocked factorisation of every kernel set against the classic one of the plain loops, bit
// for bit: factors, pivots and indicator on the test problem at every order up to 300 and around
// the block sizes, on matrices built to reach the awkward paths (zero pivots, zero pivot-row
// entries, signed zeros, ties, infinities, NaN), and whole runs.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bits.h"
#include "blocked/team.h"
#include "kernel_results.h"
#include "kernel_set_param.h"
#include "plain_classic.h"
#include "same_run_details.h"
#include "test_matrix.h"
#include "velnor/kernel_set.h"
#include "velnor/problem.h"
#include "velnor/run.h"
#include "velnor/solvers.h"

namespace velnor {
namespace {

using testing::bits_of;

// The NaN this processor's invalid operations make. When two NaNs of different bits meet in one
// operation, which comes out is the compiler's choice of operand order, not the source's; with
// this NaN as the only one in the inputs, every NaN the factorisation makes has these same bits,
// so the comparison below can stay exact.
double default_nan() { return std::bit_cast<double>(testing::default_nan()); }

constexpr double kUntouched = -1234.5;  // in the last entry of each column, never used

using testing::TestMatrix;

struct Factors {
  std::int32_t indicator = 0;
  std::vector<std::int32_t> pivots;
  std::vector<double> entries;  // every entry of every column, the unused last ones too
};

Factors classic_factors(const TestMatrix& input) {
  TestMatrix a(input);
  Factors out;
  out.pivots.assign(static_cast<std::size_t>(a.order()), -7);
  out.indicator = testing::plain_dgefa(a.get(), a.order(), out.pivots.data());
  out.entries = a.entries();
  return out;
}

Factors blocked_factors(const TestMatrix& input, const KernelSet& set) {
  TestMatrix a(input);
  Factors out;
  out.pivots.assign(static_cast<std::size_t>(a.order()), -7);
  out.indicator = solvers_on(set).blocked_dgefa(a.get(), a.order(), out.pivots.data());
  out.entries = a.entries();
  return out;
}

Factors threaded_factors(const TestMatrix& input, const KernelSet& set, std::int32_t threads) {
  TestMatrix a(input);
  Factors out;
  out.pivots.assign(static_cast<std::size_t>(a.order()), -7);
  detail::BlockedTeam team(set.blocked_shape, threads, a.order());
  out.indicator = solvers_on(set).blocked_dgefa_on(a.get(), a.order(), out.pivots.data(), team);
  out.entries = a.entries();
  return out;
}

// The thread counts every threaded comparison covers: a few small ones, odd ones, and every core
// this process may run on. ThreadSanitizer has nothing to watch on one thread, so its build
// leaves that count to the others.
std::vector<std::int32_t> thread_counts() {
#if defined(__SANITIZE_THREAD__)
  std::vector<std::int32_t> counts = {2, 3, 4, 7};
#else
  std::vector<std::int32_t> counts = {1, 2, 3, 4, 7};
#endif
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
    const std::int32_t all = CPU_COUNT(&cores);
    if (all > 0 && std::find(counts.begin(), counts.end(), all) == counts.end()) {
      counts.push_back(all);
    }
  }
  return counts;
}

// Compares every bit; on failure names the first differing element by row and column.
::testing::AssertionResult same_factors(const Factors& actual, const Factors& expected,
                                        std::int32_t n) {
  if (actual.indicator != expected.indicator) {
    return ::testing::AssertionFailure()
           << "indicator " << actual.indicator << ", classic " << expected.indicator;
  }
  for (std::size_t k = 0; k < expected.pivots.size(); ++k) {
    if (actual.pivots[k] != expected.pivots[k]) {
      return ::testing::AssertionFailure()
             << "pivot " << k << " is " << actual.pivots[k] << ", classic " << expected.pivots[k];
    }
  }
  const auto column_length = static_cast<std::size_t>(n + 1);
  for (std::size_t e = 0; e < expected.entries.size(); ++e) {
    if (bits_of(actual.entries[e]) != bits_of(expected.entries[e])) {
      return ::testing::AssertionFailure()
             << "row " << e % column_length << ", column " << e / column_length << " is "
             << testing::hex_float(actual.entries[e]) << ", classic "
             << testing::hex_float(expected.entries[e]);
    }
  }
  return ::testing::AssertionSuccess();
}

TestMatrix test_problem(std::int32_t n) {
  TestMatrix a(n, kUntouched);
  std::vector<double> b(static_cast<std::size_t>(n));
  generate_problem(a.get(), n, b.data());
  return a;
}

// Kinds of matrices that take the paths the test problem never does.
enum class Kind {
  small_integers,  // exact cancellation: zero pivots, zero pivot-row entries, signed zeros, ties
  zero_columns,    // whole columns of zeros beside infinities and signed zeros: a zero pivot
                   // must skip its step, not add infinity times zero
  repeated_rows,   // rank deficiency that shows only after elimination
  ties,            // a few magnitudes of both signs: the first largest must win
  specials,        // infinities, NaN and signed zeros among ordinary numbers
};

TestMatrix awkward_matrix(Kind kind, std::int32_t n, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  const auto draw = [&engine](std::uint64_t count) {
    return static_cast<std::int64_t>(engine() % count);
  };
  TestMatrix a(n, kUntouched);
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t i = 0; i < n; ++i) {
      double v = 0.0;
      switch (kind) {
        case Kind::small_integers:
          v = static_cast<double>(draw(5) - 2);
          break;
        case Kind::ties: {
          static constexpr double kMagnitudes[] = {0.5, 1.0, 3.0};
          v = kMagnitudes[draw(3)] * (draw(2) == 0 ? 1.0 : -1.0);
          break;
        }
        default:
          v = std::ldexp(static_cast<double>(draw(1 << 20)) + 1.0, -19) - 1.0;
          break;
      }
      if (kind == Kind::specials || kind == Kind::zero_columns) {
        const std::int64_t pick = draw(200);
        if (pick == 0) v = std::numeric_limits<double>::infinity();
        if (pick == 1) v = -std::numeric_limits<double>::infinity();
        if (pick == 2) v = default_nan();
        if (pick >= 3 && pick < 8) v = pick % 2 == 0 ? 0.0 : -0.0;
      }
      a.at(i, j) = v;
    }
  }
  if (kind == Kind::zero_columns) {
    for (std::int32_t j = static_cast<std::int32_t>(draw(4)); j < n;
         j += 1 + static_cast<std::int32_t>(draw(11))) {
      for (std::int32_t i = 0; i < n; ++i) a.at(i, j) = draw(3) == 0 ? -0.0 : 0.0;
    }
  }
  if (kind == Kind::repeated_rows) {
    for (std::int32_t copies = 0; copies < n / 4; ++copies) {
      const auto from = static_cast<std::int32_t>(draw(static_cast<std::uint64_t>(n)));
      const auto to = static_cast<std::int32_t>(draw(static_cast<std::uint64_t>(n)));
      for (std::int32_t j = 0; j < n; ++j) a.at(to, j) = a.at(from, j);
    }
  }
  return a;
}

class BlockedLu : public testing::KernelSetTest {};

TEST_P(BlockedLu, FactorsTheTestProblemAsTheClassicAtEveryOrder) {
  std::vector<std::int32_t> orders;
  for (std::int32_t n = 1; n <= 300; ++n) orders.push_back(n);
  for (const std::int32_t n : {511, 512, 513, 1000}) orders.push_back(n);
  for (const std::int32_t n : orders) {
    const TestMatrix a = test_problem(n);
    EXPECT_TRUE(same_factors(blocked_factors(a, set()), classic_factors(a), n)) << "order " << n;
  }
}

TEST_P(BlockedLu, FactorsAwkwardMatricesAsTheClassic) {
  // Orders around the leaf, tile and group sizes, where the blocking changes shape; at 520 the
  // rows below a group take more than one pass over the packed buffer, zero pivots or not.
  const std::int32_t orders[] = {1,   2,   3,   4,   5,   7,   8,   9,   10,  13,  16,
                                 17,  24,  25,  31,  33,  47,  64,  65,  100, 127, 128,
                                 129, 130, 200, 239, 240, 241, 255, 257, 300, 520};
  const Kind kinds[] = {Kind::small_integers, Kind::zero_columns, Kind::repeated_rows, Kind::ties,
                        Kind::specials};
  std::uint64_t seed = 1;
  for (const Kind kind : kinds) {
    for (const std::int32_t n : orders) {
      for (int trial = 0; trial < 2; ++trial, ++seed) {
        const TestMatrix a = awkward_matrix(kind, n, seed);
        EXPECT_TRUE(same_factors(blocked_factors(a, set()), classic_factors(a), n))
            << "kind " << static_cast<int>(kind) << ", order " << n << ", seed " << seed;
      }
    }
  }
}

// Runs work on a thread of its own with a stack of the given size; false when none could start.
template <class Work>
bool run_on_small_stack(std::size_t stack_bytes, Work& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  const auto start = [](void* argument) -> void* {
    (*static_cast<Work*>(argument))();
    return nullptr;
  };
  const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, start, &work) == 0;
  pthread_attr_destroy(&attributes);
  return started && pthread_join(thread, nullptr) == 0;
}

// The workspace is far larger than such a stack, so it must not be on it.
TEST_P(BlockedLu, FactorsOnAThreadWithA256KilobyteStack) {
  for (const std::int32_t n : {4, 300}) {
    const TestMatrix a = test_problem(n);
    Factors got;
    auto work = [&] { got = blocked_factors(a, set()); };
    ASSERT_TRUE(run_on_small_stack(256 * 1024, work)) << "order " << n;
    EXPECT_TRUE(same_factors(got, classic_factors(a), n)) << "order " << n;
  }
}

// Orders of one group are factored by member 0 alone; these have two to nine groups, with
// partial tiles and partial chunks at the right edge and at the foot of the columns.
TEST_P(BlockedLu, ThreadedFactorsTheTestProblemAsTheClassicOnAnyNumberOfThreads) {
  for (const std::int32_t n : {121, 127, 239, 240, 241, 247, 256, 300, 479, 480, 481, 721, 1000}) {
    const TestMatrix a = test_problem(n);
    const Factors classic = classic_factors(a);
    for (const std::int32_t threads : thread_counts()) {
      EXPECT_TRUE(same_factors(threaded_factors(a, set(), threads), classic, n))
          << "order " << n << ", " << threads << " threads";
    }
  }
}

TEST_P(BlockedLu, ThreadedFactorsAwkwardMatricesAsTheClassicOnAnyNumberOfThreads) {
  const std::int32_t orders[] = {5, 121, 130, 241, 250, 257, 300, 481, 520};
  const Kind kinds[] = {Kind::small_integers, Kind::zero_columns, Kind::repeated_rows, Kind::ties,
                        Kind::specials};
  std::uint64_t seed = 1000;
  for (const Kind kind : kinds) {
    for (const std::int32_t n : orders) {
      const TestMatrix a = awkward_matrix(kind, n, ++seed);
      const Factors classic = classic_factors(a);
      for (const std::int32_t threads : thread_counts()) {
        EXPECT_TRUE(same_factors(threaded_factors(a, set(), threads), classic, n))
            << "kind " << static_cast<int>(kind) << ", order " << n << ", seed " << seed << ", "
            << threads << " threads";
      }
    }
  }
}

// A team made once serves factorisations of any order up to its capacity, one after another.
TEST_P(BlockedLu, ThreadedTeamServesManyFactorisations) {
  detail::BlockedTeam team(set().blocked_shape, 3, 600);
  for (const std::int32_t n : {600, 1, 250, 599, 480}) {
    const TestMatrix input = test_problem(n);
    TestMatrix a(input);
    Factors got;
    got.pivots.assign(static_cast<std::size_t>(n), -7);
    got.indicator = solvers_on(set()).blocked_dgefa_on(a.get(), n, got.pivots.data(), team);
    got.entries = a.entries();
    EXPECT_TRUE(same_factors(got, classic_factors(input), n)) << "order " << n;
  }
}

// Above its capacity a team factors on one thread, its pivot-row panel too small for a group's
// entries of every column right of it: the later passes read the first columns' entries from the
// panel and the rest in place, zero pivots or not.
TEST_P(BlockedLu, TeamFactorsOrdersAboveItsCapacityAsTheClassic) {
  const struct {
    const char* name;
    TestMatrix input;
  } cases[] = {
      {"test problem 1000", test_problem(1000)},
      {"small integers 520", awkward_matrix(Kind::small_integers, 520, 77)},
      {"zero columns 520", awkward_matrix(Kind::zero_columns, 520, 78)},
  };
  detail::BlockedTeam team(set().blocked_shape, 1, 100);
  for (const auto& c : cases) {
    const std::int32_t n = c.input.order();
    TestMatrix a(c.input);
    Factors got;
    got.pivots.assign(static_cast<std::size_t>(n), -7);
    got.indicator = solvers_on(set()).blocked_dgefa_on(a.get(), n, got.pivots.data(), team);
    got.entries = a.entries();
    EXPECT_TRUE(same_factors(got, classic_factors(c.input), n)) << c.name;
  }
}

// A team's workspaces are sized for one tile: every set of another shape refuses the team before
// touching the matrix, on one thread and on three, rather than work past the workspaces' end.
TEST_P(BlockedLu, RefusesATeamMadeForAnotherTile) {
  constexpr std::int32_t kOrder = 300;  // three groups, so that three threads share the work
  const TestMatrix input = test_problem(kOrder);
  bool refused = false;
  for (const KernelSet* other : kernel_sets()) {
    if (other->blocked_shape == set().blocked_shape) continue;
    for (const std::int32_t threads : {1, 3}) {
      detail::BlockedTeam team(other->blocked_shape, threads, kOrder);
      TestMatrix a(input);
      std::vector<std::int32_t> pivots(kOrder, -7);
      EXPECT_THROW(solvers_on(set()).blocked_dgefa_on(a.get(), kOrder, pivots.data(), team),
                   std::invalid_argument)
          << "a team for " << other->name << ", " << threads << " threads";
      EXPECT_EQ(a.entries(), input.entries()) << other->name;
      refused = true;
    }
  }
  if (!refused) GTEST_SKIP() << "every set of this build has the tile of " << set().name;
}

// A clock that advances by the same count on every reading, so that both runs also report the
// same time and rate, and every figure can be compared.
class SteppingCounter final : public PerformanceCounter {
 public:
  std::int64_t count() const override { return now_ += 1000; }
  std::int64_t frequency() const override { return 1'000'000; }

 private:
  mutable std::int64_t now_ = 0;
};

TEST_P(BlockedLu, RunsGiveTheClassicFigures) {
  for (const std::int32_t n : {1, 2, 3, 17, 100, 200, 257}) {
    SCOPED_TRACE("order " + std::to_string(n));
    const SteppingCounter counter;
    BenchmarkResult blocked;
    BenchmarkResult classic;
    const RunDetails got = run_benchmark_detailed(
        blocked, n, n, RunSetup{.counter = &counter, .kernels = &set(), .solver = Solver::blocked});
    const RunDetails want = run_benchmark_detailed(
        classic, n, n, RunSetup{.counter = &counter, .kernels = &set(), .solver = Solver::classic});
    testing::expect_same_run_details(got, want);
    EXPECT_SAME_BITS(blocked.mflops, classic.mflops);
    EXPECT_SAME_BITS(blocked.time, classic.time);
    EXPECT_SAME_BITS(blocked.norm_res, classic.norm_res);
    EXPECT_SAME_BITS(blocked.precision, classic.precision);
  }
}

VELNOR_INSTANTIATE_FOR_KERNEL_SETS(BlockedLu);

}  // namespace
}  // namespace velnor
