// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace velnor::cli {

// How a sweep orders its runs. A host whose speed drifts from minute to minute shows the drift
// as a step between points that ran one after another; interleaved, every point shares it.
struct RunOrder {
  bool interleaved = false;  // false: each point's runs one after another, points in turn
  std::uint64_t seed = 0;    // of the interleaved order
};

// Returns a whole number below bound (at least 1), unbiased, by rejecting the generator's few
// values above the last whole multiple of bound: unlike std::uniform_int_distribution, whose
// algorithm each standard library chooses, the same on every machine.
std::uint64_t draw_below(std::mt19937_64& generator, std::uint64_t bound);

// Shuffles the values by Fisher-Yates, from the last place down, each swapped with a place drawn
// by draw_below; std::shuffle's algorithm, too, is each library's own.
void shuffle_alike_everywhere(std::span<std::size_t> values, std::mt19937_64& generator);

// Returns a seed for a sweep given none: below 2^53, so that a JSON reader that reads numbers as
// doubles still gives it back exactly.
std::uint64_t draw_seed();

// One run of a sweep.
struct SweepStep {
  std::size_t point = 0;
  bool timed = false;        // false: a warm-up run
  bool first_timed = false;  // the point's first timed run
  bool last_timed = false;   // the point's last timed run
  // The point's timed run this is, from 0, or the one the warm-up comes before: in an
  // interleaved sweep, its round.
  std::int32_t round = 0;
};

// The runs of a sweep in the order they run. Point after point, each its warm-ups then its timed
// runs; or, interleaved, in rounds of one timed run of every point, each round in an order
// shuffled from the seed (one generator seeded once, the points shuffled from their own order
// anew each round), a point's warm-ups just before its first timed run.
class SweepSchedule {
 public:
  SweepSchedule(std::size_t points, std::int32_t runs, std::int32_t warmup, RunOrder order);

  // Returns the next run, or nothing once every run has been given.
  std::optional<SweepStep> next();

 private:
  std::optional<SweepStep> next_point_after_point();
  std::optional<SweepStep> next_interleaved();
  void shuffle_round();

  std::size_t points_;
  std::int32_t runs_;
  std::int32_t warmup_;
  bool interleaved_;
  std::mt19937_64 generator_;
  std::vector<std::size_t> round_order_;  // the points of the round under way, in their order
  std::size_t place_ = 0;                 // in the round, or the point of a sweep in turn
  std::int32_t round_ = 0;                // or the run of the point, warm-ups counted
  std::int32_t warmups_given_ = 0;        // to the point at place_ in the first round
};

}  // namespace velnor::cli
