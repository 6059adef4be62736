// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: each input is one kernel call or one factorisation, run by every kernel set
// this processor supports and by the plain loops; the first result that is not the plain loops'
// aborts.
//
// Kernel input: byte 0 picks the kernel (idamax, dscal, daxpy), byte 1 the count (-8 to 247),
// byte 2 the two start offsets (0 to 15 each), the next 8 bytes the scalar's bits, and the rest
// the elements' bits, x first, then y. The count is cut to the elements the input holds.
//
// Factorisation input: byte 0 picks the blocked factorisation, byte 1 the order (1 to 64), and
// the rest the entries' bits, column by column, repeated as often as the matrix needs. Every NaN
// among them becomes the processor's own NaN, so that whichever of two meeting NaNs an operation
// passes on, the bits are the same and the factors can be compared exactly. The threaded
// factorisation takes the same input but for byte 1, which picks the order from 121 to 184 (two
// groups at least, so that the threads share the work) and 2 to 5 threads; it runs on the widest
// set this processor supports.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel_results.h"
#include "velnor/kernel_set.h"
#include "velnor/solvers.h"
// After the standard headers, as classic/lu.h asks.
#include "blocked/team.h"
#include "classic/lu.h"
#include "sets/kernel_policy.h"

namespace velnor {
namespace {

enum class Kernel { idamax, dscal, daxpy, blocked_dgefa, threaded_dgefa };
constexpr int kKernelCount = 5;
constexpr std::int32_t kThreadedOrders = 64;
constexpr std::int32_t kFirstThreadedOrder = 121;
constexpr std::int32_t kMaxThreads = 5;

std::string hex_float(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (bits %016llx)", v,
                static_cast<unsigned long long>(testing::bits_of(v)));
  return text;
}

std::vector<double> doubles(const std::uint8_t* data, std::size_t count) {
  std::vector<double> v(count);
  if (count > 0) std::memcpy(v.data(), data, count * sizeof(double));
  return v;
}

[[noreturn]] void differs(const KernelSet& set, const char* kernel, std::int32_t n,
                          std::ptrdiff_t entry, double actual, double expected) {
  std::fprintf(stderr, "%.*s %s, n %d: entry %td is %s, the plain loop gives %s\n",
               static_cast<int>(set.name.size()), set.name.data(), kernel, n, entry,
               hex_float(actual).c_str(), hex_float(expected).c_str());
  std::abort();
}

void check(const KernelSet& set, Kernel kernel, std::int32_t n, std::int32_t sx, std::int32_t sy,
           double a, const std::vector<double>& x, const std::vector<double>& y) {
  switch (kernel) {
    case Kernel::idamax: {
      const std::int32_t actual = set.idamax(n, x.data(), sx);
      const std::int32_t expected = reference::idamax(n, x.data(), sx);
      if (actual != expected) {
        std::fprintf(stderr, "%.*s idamax, n %d: %d, the plain loop gives %d\n",
                     static_cast<int>(set.name.size()), set.name.data(), n, actual, expected);
        std::abort();
      }
      return;
    }
    case Kernel::dscal: {
      std::vector<double> actual = x;
      std::vector<double> expected = x;
      set.dscal(n, a, actual.data(), sx);
      reference::dscal(n, a, expected.data(), sx);
      const std::ptrdiff_t i = testing::first_dscal_difference(actual.data(), expected.data(),
                                                               x.data(), x.size(), a, n, sx);
      if (i >= 0) {
        differs(set, "dscal", n, i, actual[static_cast<std::size_t>(i)],
                expected[static_cast<std::size_t>(i)]);
      }
      return;
    }
    case Kernel::daxpy: {
      std::vector<double> actual = y;
      std::vector<double> expected = y;
      set.daxpy(n, a, x.data(), sx, actual.data(), sy);
      reference::daxpy(n, a, x.data(), sx, expected.data(), sy);
      const std::ptrdiff_t i = testing::first_daxpy_difference(
          actual.data(), expected.data(), x.data(), y.data(), y.size(), a, n, sx, sy);
      if (i >= 0) {
        differs(set, "daxpy", n, i, actual[static_cast<std::size_t>(i)],
                expected[static_cast<std::size_t>(i)]);
      }
      return;
    }
    case Kernel::blocked_dgefa:
    case Kernel::threaded_dgefa:
      return;  // a matrix, not vectors: see check_blocked
  }
}

// A column matrix of order n, columns of n + 1 entries as a run holds them.
struct Matrix {
  Matrix(std::int32_t order, const std::vector<double>& entries_in)
      : entries(entries_in), columns(static_cast<std::size_t>(order)) {
    for (std::size_t j = 0; j < columns.size(); ++j) {
      columns[j] = entries.data() + j * (columns.size() + 1);
    }
  }
  std::vector<double> entries;
  std::vector<double*> columns;
};

// A team of each size for the set's shape, made on first use and kept, as a run would make one
// before its clock.
detail::BlockedTeam& team_of(const KernelSet& set, std::int32_t threads) {
  static std::unique_ptr<detail::BlockedTeam> teams[kMaxThreads + 1];
  std::unique_ptr<detail::BlockedTeam>& team = teams[threads];
  if (!team || team->shape() != set.blocked_shape) {
    team = std::make_unique<detail::BlockedTeam>(set.blocked_shape, threads,
                                                 kFirstThreadedOrder + kThreadedOrders);
  }
  return *team;
}

// The blocked factorisation of the set, on `threads` threads when more than one, against the
// classic one.
void check_blocked(const KernelSet& set, std::int32_t n, const std::vector<double>& entries,
                   std::int32_t threads) {
  Matrix actual(n, entries);
  Matrix expected(n, entries);
  std::vector<std::int32_t> actual_pivots(static_cast<std::size_t>(n), -1);
  std::vector<std::int32_t> expected_pivots(static_cast<std::size_t>(n), -1);
  const Solvers& solvers = solvers_on(set);
  const std::int32_t actual_indicator =
      threads > 1 ? solvers.blocked_dgefa_on(actual.columns.data(), n, actual_pivots.data(),
                                             team_of(set, threads))
                  : solvers.blocked_dgefa(actual.columns.data(), n, actual_pivots.data());
  // On threads, against the set's own classic dgefa, which gives the plain loops' bits (checked
  // above at every kernel call) in a fraction of their time at these orders.
  const std::int32_t expected_indicator =
      threads > 1 ? solvers.dgefa(expected.columns.data(), n, expected_pivots.data())
                  : detail::classic_dgefa<detail::PlainKernels>(expected.columns.data(), n,
                                                                expected_pivots.data());
  const std::string name(set.name);
  if (actual_indicator != expected_indicator || actual_pivots != expected_pivots) {
    std::fprintf(stderr,
                 "%s blocked_dgefa, %d threads, order %d: indicator %d, classic %d, or the "
                 "pivots differ\n",
                 name.c_str(), threads, n, actual_indicator, expected_indicator);
    std::abort();
  }
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (testing::bits_of(actual.entries[e]) != testing::bits_of(expected.entries[e])) {
      const auto column_length = static_cast<std::size_t>(n) + 1;
      std::fprintf(stderr,
                   "%s blocked_dgefa, %d threads, order %d: row %zu, column %zu is %s, classic "
                   "%s\n",
                   name.c_str(), threads, n, e % column_length, e / column_length,
                   hex_float(actual.entries[e]).c_str(), hex_float(expected.entries[e]).c_str());
      std::abort();
    }
  }
}

// The entries of a matrix of order n from the input's elements, repeated as needed, every NaN
// made the processor's own.
std::vector<double> matrix_entries(std::int32_t n, const std::uint8_t* data, std::size_t elements) {
  const std::vector<double> given = doubles(data, elements);
  const double own_nan = std::bit_cast<double>(testing::default_nan());
  const auto order = static_cast<std::size_t>(n);
  std::vector<double> entries(order * (order + 1), 0.0);
  std::size_t next = 0;
  for (std::size_t j = 0; j < order; ++j) {
    for (std::size_t i = 0; i < order; ++i) {
      const double v = given[next++ % given.size()];
      entries[j * (order + 1) + i] = testing::is_nan(v) ? own_nan : v;
    }
  }
  return entries;
}

}  // namespace
}  // namespace velnor

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velnor::Kernel;
  constexpr std::size_t kHeader = 3 + sizeof(double);
  if (size < 2) return 0;
  const auto kernel = static_cast<Kernel>(data[0] % velnor::kKernelCount);
  if (kernel == Kernel::blocked_dgefa || kernel == Kernel::threaded_dgefa) {
    const std::size_t elements = (size - 2) / sizeof(double);
    if (elements == 0) return 0;
    const bool threaded = kernel == Kernel::threaded_dgefa;
    const std::int32_t n = threaded
                               ? velnor::kFirstThreadedOrder + data[1] % velnor::kThreadedOrders
                               : 1 + data[1] % 64;
    const std::int32_t threads = threaded ? 2 + data[1] / velnor::kThreadedOrders : 1;
    const std::vector<double> entries = velnor::matrix_entries(n, data + 2, elements);
    if (threaded) {
      // The sharing out is the same for every set, and each set's tiles are fuzzed above: the
      // widest set alone keeps these large inputs from crowding out the others.
      velnor::check_blocked(velnor::active_kernel_set(), n, entries, threads);
      return 0;
    }
    for (const velnor::KernelSet* set : velnor::kernel_sets()) {
      if (set->is_supported()) velnor::check_blocked(*set, n, entries, threads);
    }
    return 0;
  }
  if (size < kHeader) return 0;
  std::int32_t n = static_cast<std::int32_t>(data[1]) - 8;
  const std::int32_t sx = data[2] & 15;
  const std::int32_t sy = data[2] >> 4;
  double a = 0.0;
  std::memcpy(&a, data + 3, sizeof a);

  // Every element comes from the input: x gets sx + n of them (for daxpy y gets sy + n), and n
  // shrinks until they fit.
  const std::size_t elements = (size - kHeader) / sizeof(double);
  const std::int32_t vectors = kernel == Kernel::daxpy ? 2 : 1;
  const std::int32_t starts = kernel == Kernel::daxpy ? sx + sy : sx;
  if (static_cast<std::int32_t>(elements) < starts) return 0;
  const std::int32_t room = (static_cast<std::int32_t>(elements) - starts) / vectors;
  if (n > room) n = room;
  const std::size_t x_size = static_cast<std::size_t>(sx + (n > 0 ? n : 0));
  const std::size_t y_size = static_cast<std::size_t>(sy + (n > 0 ? n : 0));
  const std::vector<double> x = velnor::doubles(data + kHeader, x_size);
  const std::vector<double> y =
      kernel == Kernel::daxpy ? velnor::doubles(data + kHeader + x_size * sizeof(double), y_size)
                              : std::vector<double>{};

  for (const velnor::KernelSet* set : velnor::kernel_sets()) {
    if (set->is_supported()) velnor::check(*set, kernel, n, sx, sy, a, x, y);
  }
  return 0;
}
