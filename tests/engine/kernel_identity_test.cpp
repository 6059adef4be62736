// SPDX-License-Identifier: Apache-2.0
// Every compiled kernel set against the plain loops, bit for bit: the kernels on random vectors
// full of awkward values, then the factorisation, the solve and whole runs at every order up to
// 300. Runs once per set; a set this processor cannot run is skipped, and says so.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bits.h"
#include "kernel_results.h"
#include "kernel_set_param.h"
#include "plain_classic.h"
#include "same_run_details.h"
#include "sets/reference/plain_loops.h"
#include "test_matrix.h"
#include "velnor/kernel_set.h"
#include "velnor/problem.h"
#include "velnor/run.h"
#include "velnor/solvers.h"

namespace velnor {
namespace {

double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }
using testing::bits_of;
using testing::is_nan;

// Values where a vector kernel could part from the plain loop: signed zeros, NaNs with payloads
// and signs (quiet and signalling), infinities, subnormals, the extremes, and magnitudes that tie.
const std::vector<double>& awkward_values() {
  static const std::vector<double> values = {
      0.0,
      -0.0,
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
      from_bits(0x7ff8'0000'0000'0123),  // quiet NaN with a payload
      from_bits(0xfff8'0000'0000'4567),  // negative quiet NaN with a payload
      from_bits(0x7ff0'0000'0000'0089),  // signalling NaN
      0x1p-1074,                         // smallest subnormal
      -0x1.8p-1060,
      0x0.fffffffffffffp-1022,  // largest subnormal
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::max(),
      -std::numeric_limits<double>::max(),
      1.0,
      -1.0,
      3.0,
      -3.0,  // ties with 3.0
      0x1p-600,
      0x1.0000000000001p0,
  };
  return values;
}

// Draws vectors and scalars: mostly ordinary numbers of every size, often a value from
// awkward_values(), often one of a few magnitudes so that ties are common.
class ValueSource {
 public:
  explicit ValueSource(std::uint64_t seed) : engine_(seed) {}

  double next(int awkward_percent) {
    const int pick = static_cast<int>(engine_() % 100);
    if (pick < awkward_percent) {
      const std::vector<double>& awkward = awkward_values();
      return awkward[engine_() % awkward.size()];
    }
    if (pick < awkward_percent + 20) {
      static constexpr double kTies[] = {2.0, -2.0, 0.5, -0.5, 7.0, -7.0};
      return kTies[engine_() % std::size(kTies)];
    }
    // Random sign, exponent within +-40 and mantissa: products and sums round.
    const std::uint64_t bits = engine_();
    const std::uint64_t exponent = 1023 - 40 + (bits >> 52) % 81;
    return from_bits((bits & 0x800F'FFFF'FFFF'FFFF) | (exponent << 52));
  }

  std::vector<double> vector(std::size_t length, int awkward_percent) {
    std::vector<double> v(length);
    for (double& e : v) e = next(awkward_percent);
    return v;
  }

 private:
  std::mt19937_64 engine_;
};

// Succeeds when i is -1, and otherwise names entry i and its two values.
::testing::AssertionResult difference_at(std::ptrdiff_t i, const std::vector<double>& actual,
                                         const std::vector<double>& expected) {
  if (i < 0) return ::testing::AssertionSuccess();
  const auto at = static_cast<std::size_t>(i);
  return ::testing::AssertionFailure()
         << "entry " << i << " is " << testing::hex_float(actual[at]) << ", the plain loop gives "
         << testing::hex_float(expected[at]);
}

// Compares the results of many operations in a row: the bits where the plain loops give a
// number, any NaN where they give a NaN, for the reason given above.
::testing::AssertionResult same_values(const std::vector<double>& actual,
                                       const std::vector<double>& expected) {
  if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const bool both_nan = is_nan(actual[i]) && is_nan(expected[i]);
    if (!both_nan && bits_of(actual[i]) != bits_of(expected[i])) {
      return difference_at(static_cast<std::ptrdiff_t>(i), actual, expected);
    }
  }
  return ::testing::AssertionSuccess();
}

constexpr std::int32_t kMaxLength = 67;
constexpr std::int32_t kMaxOffset = 7;
constexpr std::int32_t kMaxOrder = 300;
// How often an element is drawn from awkward_values(): none, sometimes, mostly.
constexpr int kAwkwardPercents[] = {0, 10, 60};

class KernelIdentity : public testing::KernelSetTest {};

TEST_P(KernelIdentity, IdamaxGivesThePlainLoopsPosition) {
  ValueSource source(1);
  for (const int awkward : kAwkwardPercents) {
    for (std::int32_t n = -2; n <= kMaxLength; ++n) {
      for (std::int32_t s = 0; s <= kMaxOffset; ++s) {
        for (int trial = 0; trial < 4; ++trial) {
          const std::vector<double> x =
              source.vector(static_cast<std::size_t>(s + kMaxLength + 1), awkward);
          EXPECT_EQ(set().idamax(n, x.data(), s), reference::idamax(n, x.data(), s))
              << "n " << n << ", start " << s << ", awkward " << awkward << "%";
        }
      }
    }
  }
}

TEST_P(KernelIdentity, DscalGivesThePlainLoopsBits) {
  ValueSource source(2);
  for (const int awkward : kAwkwardPercents) {
    for (std::int32_t n = -2; n <= kMaxLength; ++n) {
      for (std::int32_t s = 0; s <= kMaxOffset; ++s) {
        for (int trial = 0; trial < 4; ++trial) {
          // One entry past the end catches a kernel that writes too far.
          const std::vector<double> x =
              source.vector(static_cast<std::size_t>(s + kMaxLength + 1), awkward);
          const double a = source.next(50);
          std::vector<double> actual = x;
          std::vector<double> expected = x;
          set().dscal(n, a, actual.data(), s);
          reference::dscal(n, a, expected.data(), s);
          EXPECT_TRUE(difference_at(testing::first_dscal_difference(actual.data(), expected.data(),
                                                                    x.data(), x.size(), a, n, s),
                                    actual, expected))
              << "n " << n << ", start " << s << ", a " << testing::hex_float(a);
        }
      }
    }
  }
}

TEST_P(KernelIdentity, DaxpyGivesThePlainLoopsBits) {
  ValueSource source(3);
  for (const int awkward : kAwkwardPercents) {
    for (std::int32_t n = -2; n <= kMaxLength; ++n) {
      for (std::int32_t sx = 0; sx <= kMaxOffset; ++sx) {
        for (std::int32_t sy = 0; sy <= kMaxOffset; ++sy) {
          const auto size = static_cast<std::size_t>(kMaxOffset + kMaxLength + 1);
          const std::vector<double> x = source.vector(size, awkward);
          const std::vector<double> y = source.vector(size, awkward);
          const double a = source.next(50);
          std::vector<double> actual = y;
          std::vector<double> expected = y;
          set().daxpy(n, a, x.data(), sx, actual.data(), sy);
          reference::daxpy(n, a, x.data(), sx, expected.data(), sy);
          EXPECT_TRUE(difference_at(
              testing::first_daxpy_difference(actual.data(), expected.data(), x.data(), y.data(),
                                              y.size(), a, n, sx, sy),
              actual, expected))
              << "n " << n << ", starts " << sx << " and " << sy << ", a " << testing::hex_float(a);
        }
      }
    }
  }
}

struct Solve {
  std::int32_t indicator = 0;
  std::vector<std::int32_t> pivots;
  std::vector<double> factors;  // every entry of every column, the unused last ones too
  std::vector<double> solution;
};

// Factors and solves with the kernel set given, or with the plain loops when it is null.
Solve solve(const std::vector<double>& entries, const std::vector<double>& b, std::int32_t n,
            const KernelSet* set) {
  testing::TestMatrix a(n, entries);
  Solve out;
  out.pivots.assign(static_cast<std::size_t>(n), -7);
  out.solution = b;
  if (set == nullptr) {
    out.indicator = testing::plain_dgefa(a.get(), n, out.pivots.data());
    testing::plain_dgesl(a.get(), n, out.pivots.data(), out.solution.data());
  } else {
    const Solvers& solvers = solvers_on(*set);
    out.indicator = solvers.dgefa(a.get(), n, out.pivots.data());
    solvers.dgesl(a.get(), n, out.pivots.data(), out.solution.data());
  }
  out.factors = a.entries();
  return out;
}

void expect_same_solve(const Solve& actual, const Solve& expected, std::int32_t n) {
  EXPECT_EQ(actual.indicator, expected.indicator) << "order " << n;
  EXPECT_EQ(actual.pivots, expected.pivots) << "order " << n;
  EXPECT_TRUE(same_values(actual.factors, expected.factors)) << "factors, order " << n;
  EXPECT_TRUE(same_values(actual.solution, expected.solution)) << "solution, order " << n;
}

TEST_P(KernelIdentity, FactorsAndSolutionOfTheTestProblemMatchAtEveryOrder) {
  for (std::int32_t n = 1; n <= kMaxOrder; ++n) {
    // The unused last entry of each column holds a value no routine may touch.
    testing::TestMatrix a(n, -1234.5);
    std::vector<double> b(static_cast<std::size_t>(n));
    generate_problem(a.get(), n, b.data());
    expect_same_solve(solve(a.entries(), b, n, &set()), solve(a.entries(), b, n, nullptr), n);
  }
}

// Zero pivots, zero columns, infinities and NaN inside the factorisation: the paths the test
// problem never takes.
TEST_P(KernelIdentity, FactorsAndSolutionOfAwkwardMatricesMatch) {
  ValueSource source(4);
  for (const int awkward : {5, 30}) {
    for (std::int32_t n = 1; n <= 40; ++n) {
      const auto size = static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1);
      std::vector<double> entries = source.vector(size, awkward);
      // Some columns all zero from the diagonal down, to force zero pivots.
      for (std::int32_t j = 0; j < n; j += 3) {
        for (std::int32_t i = j; i < n; ++i) {
          entries[static_cast<std::size_t>(j) * static_cast<std::size_t>(n + 1) +
                  static_cast<std::size_t>(i)] = 0.0;
        }
      }
      const std::vector<double> b = source.vector(static_cast<std::size_t>(n), awkward);
      expect_same_solve(solve(entries, b, n, &set()), solve(entries, b, n, nullptr), n);
    }
  }
}

TEST_P(KernelIdentity, WholeRunsGiveThePlainLoopsFigures) {
  const KernelSet* reference_set = find_kernel_set("reference");
  ASSERT_NE(reference_set, nullptr);
  for (std::int32_t n = 1; n <= kMaxOrder; ++n) {
    BenchmarkResult actual;
    BenchmarkResult expected;
    const RunDetails got = run_benchmark_detailed(actual, n, n, RunSetup{.kernels = &set()});
    const RunDetails want =
        run_benchmark_detailed(expected, n, n, RunSetup{.kernels = reference_set});
    SCOPED_TRACE("order " + std::to_string(n));
    testing::expect_same_run_details(got, want);
    EXPECT_SAME_BITS(actual.norm_res, expected.norm_res);
    EXPECT_SAME_BITS(actual.precision, expected.precision);
  }
}

VELNOR_INSTANTIATE_FOR_KERNEL_SETS(KernelIdentity);

}  // namespace
}  // namespace velnor
