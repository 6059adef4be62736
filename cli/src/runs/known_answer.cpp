// SPDX-License-Identifier: Apache-2.0
#include "runs/known_answer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <vector>

// Header-only, so that a cross build needs no library of the target's.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace velnor::cli {
namespace {

// The digests hash the values' bytes as they lie in memory: the table holds little-endian ones.
static_assert(std::endian::native == std::endian::little);

// NaNs can differ in sign and payload with the instruction that made them, so add_doubles puts
// this one pattern in place of each before hashing. Hashed raw, two correct runs of a singular
// system could give different digests.
constexpr std::uint64_t kCanonicalNan = 0x7ff8000000000000;

// Streaming XXH3: bytes may be added in pieces of any size, and the digest depends only on the
// bytes and their order. The state must be reset before the first add, which the constructor sees
// to.
class Hash {
 public:
  Hash() { XXH3_64bits_reset(&state_); }
  void add(const void* bytes, std::size_t length) { XXH3_64bits_update(&state_, bytes, length); }
  std::uint64_t digest() const { return XXH3_64bits_digest(&state_); }

 private:
  XXH3_state_t state_;
};

std::size_t count_of(std::int32_t n) { return static_cast<std::size_t>(n); }

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }
// Widened with its sign, so -1, the first zero pivot of a run that met none, becomes
// 0xffffffffffffffff.
std::uint64_t bits(std::int32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}
bool is_nan(std::uint64_t bits) { return std::isnan(std::bit_cast<double>(bits)); }

// One part of a digest: its name, as first_run_details_difference gives the run details' own,
// and its bits.
struct DigestField {
  const char* name;
  std::uint64_t (*bits)(const RunDigest&);
  bool floating;  // a double, any NaN of which equals any other
};

// The order here decides which part is named when several differ. An integer part must keep
// floating false: a small negative integer widened to 64 bits reads as a NaN, so with it true -1
// and -2 would count as equal.
constexpr DigestField kDigestFields[] = {
    {"factors", [](const RunDigest& d) { return d.factors; }, false},
    {"pivots", [](const RunDigest& d) { return d.pivots; }, false},
    {"solution", [](const RunDigest& d) { return d.solution; }, false},
    {"operation count", [](const RunDigest& d) { return bits(d.details.operation_count); }, true},
    {"largest element", [](const RunDigest& d) { return bits(d.details.largest_element); }, true},
    {"residual max", [](const RunDigest& d) { return bits(d.details.residual_max); }, true},
    {"solution max", [](const RunDigest& d) { return bits(d.details.solution_max); }, true},
    {"normalised residual", [](const RunDigest& d) { return bits(d.details.normalised_residual); },
     true},
    {"zero-pivot indicator", [](const RunDigest& d) { return bits(d.details.zero_pivot); }, false},
    {"first zero pivot", [](const RunDigest& d) { return bits(d.details.first_zero_pivot); },
     false},
    {"precision", [](const RunDigest& d) { return bits(d.precision); }, true},
};

// Hashes n doubles as their bits, every NaN as one pattern, through a buffer the caller keeps.
void add_doubles(Hash& hash, const double* values, std::int32_t n,
                 std::vector<std::uint64_t>& buffer) {
  // The buffer keeps its storage between calls, so the n equal-sized arrays of the factors need
  // one allocation.
  buffer.resize(count_of(n));
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    buffer[i] = std::isnan(values[i]) ? kCanonicalNan : std::bit_cast<std::uint64_t>(values[i]);
  }
  hash.add(buffer.data(), buffer.size() * sizeof(std::uint64_t));
}

}  // namespace

// Leaves details and precision alone; the callers fill them once the run has returned. The factors
// are hashed as one stream of n arrays, the first n doubles of each, so anything stored beyond
// those has no effect.
void digest_system(const ComputedSystem& system, RunDigest& digest) {
  std::vector<std::uint64_t> buffer;
  Hash factors;
  for (std::int32_t j = 0; j < system.n; ++j) {
    add_doubles(factors, system.factors[j], system.n, buffer);
  }
  digest.factors = factors.digest();
  Hash pivots;
  pivots.add(system.pivots, count_of(system.n) * sizeof(std::int32_t));
  digest.pivots = pivots.digest();
  Hash solution;
  add_doubles(solution, system.solution, system.n, buffer);
  digest.solution = solution.digest();
}

std::optional<DigestDifference> first_digest_difference(const RunDigest& expected,
                                                        const RunDigest& computed) {
  for (const DigestField& field : kDigestFields) {
    const std::uint64_t want = field.bits(expected);
    const std::uint64_t got = field.bits(computed);
    // Bits are compared, not values, so +0.0 and -0.0 differ. At order 256 the expected residual
    // max is NaN: a computed NaN with its sign bit set has other bits, yet passes here.
    if (want != got && !(field.floating && is_nan(want) && is_nan(got))) {
      return DigestDifference{field.name, want, got};
    }
  }
  return std::nullopt;
}

std::optional<RunDigest> known_digest(std::int32_t order) {
  const auto answers = known_answers();
  const auto found = std::find_if(answers.begin(), answers.end(),
                                  [order](const KnownAnswer& a) { return a.order == order; });
  if (found == answers.end()) return std::nullopt;
  return found->digest;
}

KnownAnswerCheck run_against_known_answer(BenchmarkResult& result, RunDetails& details,
                                          const PointKey& point) {
  const std::optional<RunDigest> known = known_digest(point.order);
  RunDigest computed;
  RunSetup setup = run_setup(point);
  // Only an order with an answer pays for the hashing. The hook holds computed by reference, so
  // computed must outlive the run below.
  if (known)
    setup.inspect = [&computed](const ComputedSystem& system) { digest_system(system, computed); };
  details = run_benchmark_detailed(result, point.order, point.order, setup);
  if (!known) return {};
  computed.details = details;
  computed.precision = result.precision;
  const std::optional<DigestDifference> difference = first_digest_difference(*known, computed);
  if (!difference) return {KnownAnswerVerdict::matches, nullptr};
  return {KnownAnswerVerdict::differs, difference->part};
}

ComputedRun compute_run(const RunRequest& request) {
  ComputedRun run;
  RunSetup setup = run_setup(request.point);
  // The system is hashed, copied and compared inside the hook, while the run still shows it; a
  // caller that needs it afterwards asks for the copy with keep_system.
  setup.inspect = [&run, &request](const ComputedSystem& system) {
    digest_system(system, run.digest);
    if (request.keep_system) run.system = ExpectedSystem::copy_of(system);
    if (request.expected != nullptr) run.difference = first_difference(*request.expected, system);
  };
  const std::int32_t order = request.point.order;
  // Assigns the details alone, so the three hashes the hook put in the same digest stay.
  run.digest.details = run_benchmark_detailed(run.result, order, order, setup);
  run.digest.precision = run.result.precision;
  return run;
}

}  // namespace velnor::cli
