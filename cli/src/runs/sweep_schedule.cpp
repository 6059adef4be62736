// SPDX-License-Identifier: Apache-2.0
#include "runs/sweep_schedule.h"

#include <chrono>
#include <exception>
#include <numeric>
#include <utility>

namespace velnor::cli {

// Hands out the runs of a sweep one step at a time, point after point or in shuffled rounds. The
// constructor seeds the generator and, when interleaved, shuffles the first round; each call of
// next then moves the shared counters place_, round_ and warmups_given_ one run on. The draws feed
// the shuffle directly, so changing how many values they take from the generator changes the order
// a given seed yields.
std::uint64_t draw_below(std::mt19937_64& generator, std::uint64_t bound) {
  // 2^64 mod bound: the values from there up fill whole multiples of bound.
  const std::uint64_t rejected = (std::uint64_t{0} - bound) % bound;
  for (;;) {
    const std::uint64_t value = generator();
    // For a bound of 10, 2^64 mod 10 is 6: values 0 to 5 are drawn again, and the rest hold each
    // remainder equally often.
    if (value >= rejected) return value % bound;
  }
}

void shuffle_alike_everywhere(std::span<std::size_t> values, std::mt19937_64& generator) {
  // The draw is below i, so a value may stay in its own place; the first place has nothing left to
  // swap with.
  for (std::size_t i = values.size(); i > 1; --i) {
    std::swap(values[i - 1], values[draw_below(generator, i)]);
  }
}

std::uint64_t draw_seed() {
  constexpr std::uint64_t kBelow = std::uint64_t{1} << 53;
  try {
    std::random_device device;
    const std::uint64_t high = device();
    return ((high << 32) ^ device()) % kBelow;
  } catch (const std::exception&) {
    // No source of entropy on this system: the clock still differs from call to call.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(now.count()) % kBelow;
  }
}

SweepSchedule::SweepSchedule(std::size_t points, std::int32_t runs, std::int32_t warmup,
                             RunOrder order)
    : points_(points),
      runs_(runs),
      warmup_(warmup),
      interleaved_(order.interleaved),
      generator_(order.seed) {
  if (interleaved_) {
    round_order_.resize(points_);
    shuffle_round();
  }
}

std::optional<SweepStep> SweepSchedule::next() {
  // Without timed runs nothing is given, not even warm-ups.
  if (points_ == 0 || runs_ <= 0) return std::nullopt;
  return interleaved_ ? next_interleaved() : next_point_after_point();
}

std::optional<SweepStep> SweepSchedule::next_point_after_point() {
  if (place_ == points_) return std::nullopt;
  const std::int32_t run = round_;
  // With 2 warm-ups and 3 runs, run goes from 0 to 4: 2 is the first timed, 4 the last, and round
  // reads 0, 0, 0, 1, 2.
  const SweepStep step{.point = place_,
                       .timed = run >= warmup_,
                       .first_timed = run == warmup_,
                       .last_timed = run == warmup_ + runs_ - 1,
                       .round = run >= warmup_ ? run - warmup_ : 0};
  if (++round_ == warmup_ + runs_) {
    round_ = 0;
    ++place_;
  }
  return step;
}

std::optional<SweepStep> SweepSchedule::next_interleaved() {
  if (round_ == runs_) return std::nullopt;
  const std::size_t point = round_order_[place_];
  // A warm-up leaves place_ alone, so the same point comes back until its warm-ups are used up.
  if (round_ == 0 && warmups_given_ < warmup_) {
    ++warmups_given_;
    return SweepStep{.point = point, .timed = false, .round = 0};
  }
  const SweepStep step{.point = point,
                       .timed = true,
                       .first_timed = round_ == 0,
                       .last_timed = round_ == runs_ - 1,
                       .round = round_};
  // Cleared so that the next point of the first round gets its own warm-ups.
  warmups_given_ = 0;
  if (++place_ == points_) {
    place_ = 0;
    if (++round_ < runs_) shuffle_round();
  }
  return step;
}

void SweepSchedule::shuffle_round() {
  std::iota(round_order_.begin(), round_order_.end(), std::size_t{0});
  shuffle_alike_everywhere(round_order_, generator_);
}

}  // namespace velnor::cli
