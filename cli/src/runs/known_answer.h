// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a conforming machine computes at given orders, bit for bit, and how to compare a run
// with it.

#include <cstdint>
#include <optional>
#include <span>

#include "runs/point_key.h"
#include "velnor/benchmark_result.h"
#include "velnor/kernel_set.h"
#include "velnor/run.h"
#include "velnor/run_comparison.h"

namespace velnor::cli {

// Every bit a run computes but its time and rate: 64-bit XXH3 digests of the factors, the pivots
// and the solution, and the figures' inputs themselves. A NaN is hashed as one pattern, whichever
// NaN came out.
struct RunDigest {
  std::uint64_t factors = 0;
  std::uint64_t pivots = 0;
  std::uint64_t solution = 0;
  RunDetails details;
  double precision = 0.0;
};

// A committed answer: the digest of every correct run at one order.
struct KnownAnswer {
  std::int32_t order = 0;
  RunDigest digest;
};

// Sets the factors, pivots and solution digests from what a run shows its inspection hook.
void digest_system(const ComputedSystem& system, RunDigest& digest);

// The first part in which a computed digest departs from the expected one, and its bits in each:
// a digest's 64 bits for the factors, pivots and solution, the value's for the others.
struct DigestDifference {
  const char* part = nullptr;  // "factors", "pivots", "solution", a run detail or "precision"
  std::uint64_t expected_bits = 0;
  std::uint64_t computed_bits = 0;
};

// Returns where a computed digest first departs from the expected one, its parts compared in the
// order above and the run details' in the order first_run_details_difference names them; none
// when they agree, any NaN equal to any NaN.
std::optional<DigestDifference> first_digest_difference(const RunDigest& expected,
                                                        const RunDigest& computed);

// Returns the committed answers, by increasing order.
std::span<const KnownAnswer> known_answers();

// Returns the committed digest at an order, if the table holds one.
std::optional<RunDigest> known_digest(std::int32_t order);

// What compute_run should do besides the run.
struct RunRequest {
  PointKey point;            // a null set: active_kernel_set()
  bool keep_system = false;  // copy the factors, pivots and solution out of the run
  // Compared in place with what the run computed, for the first difference; null for none.
  const ExpectedSystem* expected = nullptr;
};

// A run's digest, figures and, as requested, its system and its first difference.
struct ComputedRun {
  RunDigest digest;
  BenchmarkResult result;
  std::optional<ExpectedSystem> system;
  std::optional<SystemDifference> difference;
};

// How a run's bits compare with the committed answer at its order.
enum class KnownAnswerVerdict {
  none,  // the table holds no answer at that order
  matches,
  differs,
};

// A run's verdict and, when it differs, the first part that does (see first_digest_difference).
struct KnownAnswerCheck {
  KnownAnswerVerdict verdict = KnownAnswerVerdict::none;
  const char* first_difference = nullptr;
};

// Performs one run at the point, as run_benchmark_detailed does, and at an order of the table
// compares every bit it computed but its time and rate with the committed answer; the digests
// are taken after the clock stops.
KnownAnswerCheck run_against_known_answer(BenchmarkResult& result, RunDetails& details,
                                          const PointKey& point);

// Performs one run as requested; the digests are taken after the clock stops. Throws
// AllocationFailure when storage runs out.
ComputedRun compute_run(const RunRequest& request);

}  // namespace velnor::cli
