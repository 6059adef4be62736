// SPDX-License-Identifier: Apache-2.0
// The AVX-512 tile's own steps against the plain loop, on a tile built to reach each zero entry
// exactly: the factorisation's results show a wrongly skipped step, but a returned row that is
// not zero only slows the rows below, and a missing one shows on few matrices.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "bits.h"
#include "velnor/kernel_set.h"

#define VELNOR_KERNEL_TARGET __attribute__((target("avx512f")))
// After the standard headers, as sets/kernel_policy.h asks.
#include "sets/avx512/tile_kernels.h"

namespace velnor {
namespace {

using Tile = detail::Avx512TileKernels;
constexpr std::int32_t kRows = Tile::kTileRows;
constexpr std::int32_t kColumns = Tile::kTileColumns;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// What is placed in row `row` of column `column` as step `row` reads it.
enum class Entry {
  cancelled,      // +0, the exact sum of the steps above cancelling the entry
  zero,           // +0 from the start: only in row 0, which no step changes
  negative_zero,  // -0 from the start, row 0
  nan,            // NaN, not a zero: its step is applied
};

struct Case {
  const char* what;
  std::int32_t columns;
  std::int32_t row;
  std::int32_t column;
  Entry entry;
};

// Small positive integers elsewhere, so that every product and sum is exact, a cancelled entry is
// exactly zero and no other entry is; the planted row's multipliers are infinite, so that applying
// its step from a zero entry gives NaN below it.
struct Fixture {
  std::vector<double> m = std::vector<double>(std::size_t{kRows * kRows});
  std::vector<std::vector<double>> tile =
      std::vector<std::vector<double>>(std::size_t{kColumns}, std::vector<double>(kRows));

  explicit Fixture(const Case& c) {
    for (std::int32_t q = 0; q < kRows; ++q) {
      for (std::int32_t i = 0; i < kRows; ++i) m[std::size_t(q * kRows + i)] = 1 + (q + i) % 2;
    }
    for (std::int32_t j = 0; j < kColumns; ++j) {
      for (std::int32_t i = 0; i < kRows; ++i) at(j, i) = 1 + (3 * i + 5 * j) % 3;
    }
    if (c.entry == Entry::cancelled) {
      at(c.column, c.row) = 0.0;
      const double sum = solved().tile[std::size_t(c.column)][std::size_t(c.row)];
      at(c.column, c.row) = -sum;
    } else {
      at(c.column, c.row) = c.entry == Entry::zero ? 0.0
                            : c.entry == Entry::negative_zero
                                ? -0.0
                                : std::bit_cast<double>(0x7ff8'0000'0000'0123ULL);
    }
    for (std::int32_t i = c.row + 1; i < kRows; ++i) m[std::size_t(c.row * kRows + i)] = kInfinity;
  }

  double& at(std::int32_t j, std::int32_t i) { return tile[std::size_t(j)][std::size_t(i)]; }

  struct Result {
    std::uint32_t zero_rows;
    std::vector<std::vector<double>> tile;
  };

  // The whole-width plain loop on a copy, or the AVX-512 kernel on `columns` columns.
  Result solved(bool vector = false, std::int32_t columns = kColumns) const {
    Result r{0, tile};
    double* pointers[std::size_t{kColumns}];
    for (std::int32_t j = 0; j < kColumns; ++j) pointers[j] = r.tile[std::size_t(j)].data();
    r.zero_rows = vector ? Tile::solve_tile(m.data(), pointers, columns)
                         : reference::solve_tile<kRows>(m.data(), pointers, columns);
    return r;
  }
};

bool same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
         (a != a && b != b);  // NaN payloads follow the operand order the compiler picked
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Avx512TileKernel : public ::testing::TestWithParam<Case> {};

TEST_P(Avx512TileKernel, OwnStepsGiveThePlainLoopsBitsAndZeroRows) {
  const KernelSet* set = find_kernel_set("avx512");
  if (set == nullptr || !set->is_supported()) GTEST_SKIP() << "this processor has no AVX-512F";
  const Case& c = GetParam();
  const Fixture f(c);
  const Fixture::Result expected = f.solved(false, c.columns);
  const Fixture::Result actual = f.solved(true, c.columns);
  // The fixture reaches what it means to: the plain loop skips the planted step, and no other.
  const bool zero = c.entry != Entry::nan && c.column < c.columns;
  ASSERT_EQ(expected.zero_rows, zero ? 1U << c.row : 0U);
  EXPECT_EQ(actual.zero_rows, expected.zero_rows);
  // Columns past `columns` must come back untouched, as the plain loop leaves them.
  for (std::int32_t j = 0; j < kColumns; ++j) {
    for (std::int32_t i = 0; i < kRows; ++i) {
      const double a = actual.tile[std::size_t(j)][std::size_t(i)];
      const double e = expected.tile[std::size_t(j)][std::size_t(i)];
      EXPECT_TRUE(same(a, e)) << "row " << i << " of column " << j << " is "
                              << testing::hex_float(a) << ", the plain loop gives "
                              << testing::hex_float(e);
    }
  }
}

// Zeros in either pass's first and last lanes, in the first and last rows, in tiles narrower than
// either pass, and where a missing column's lane would hold one.
const Case kCases[] = {
    {"a cancelled zero in the first pass", 12, 5, 2, Entry::cancelled},
    {"a zero in the first pass's last lane", 12, 0, 7, Entry::zero},
    {"a cancelled zero in the last row", 12, 15, 7, Entry::cancelled},
    {"a zero in the second pass's last lane", 12, 0, 11, Entry::zero},
    {"a cancelled zero in the second pass", 12, 9, 8, Entry::cancelled},
    {"a negative zero in a tile of nine columns", 9, 0, 8, Entry::negative_zero},
    {"a cancelled zero in a tile of one column", 1, 4, 0, Entry::cancelled},
    {"a zero beside the missing lanes of five columns", 5, 0, 4, Entry::zero},
    {"a zero in a column past the tile's width", 10, 0, 11, Entry::zero},
    {"a zero past a tile of three columns", 3, 0, 5, Entry::zero},
    {"NaN is not zero", 12, 3, 4, Entry::nan},
    {"NaN in the second pass is not zero", 11, 0, 10, Entry::nan},
};

INSTANTIATE_TEST_SUITE_P(Cases, Avx512TileKernel, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           std::string name;
                           for (const char* p = param.param.what; *p != '\0'; ++p) {
                             const char ch = *p;
                             if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                                 (ch >= '0' && ch <= '9')) {
                               name += ch;
                             }
                           }
                           return name;
                         });

}  // namespace
}  // namespace velnor
