// SPDX-License-Identifier: Apache-2.0
// The order of a sweep's runs: point after point, or interleaved in rounds shuffled from a seed.

#include "runs/sweep_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace velnor::cli {
namespace {

std::vector<SweepStep> all_steps(std::size_t points, std::int32_t runs, std::int32_t warmup,
                                 RunOrder order) {
  SweepSchedule schedule(points, runs, warmup, order);
  std::vector<SweepStep> steps;
  while (const std::optional<SweepStep> step = schedule.next()) steps.push_back(*step);
  return steps;
}

// The points of each round's timed runs, in their order.
std::vector<std::vector<std::size_t>> rounds_of(const std::vector<SweepStep>& steps) {
  std::vector<std::vector<std::size_t>> rounds;
  for (const SweepStep& step : steps) {
    if (!step.timed) continue;
    const auto round = static_cast<std::size_t>(step.round);
    if (rounds.size() <= round) rounds.resize(round + 1);
    rounds[round].push_back(step.point);
  }
  return rounds;
}

// The order of seed 1 over 4 points and 3 runs, as the README's users may rely on to reproduce
// a sweep: mt19937_64's output is fixed by the standard and the shuffle is the program's own, so
// every machine, the aarch64 build included, gives these.
TEST(SweepSchedule, AFixedSeedGivesTheSameOrderOnEveryMachine) {
  const std::vector<std::vector<std::size_t>> want = {{1, 2, 3, 0}, {3, 1, 0, 2}, {1, 2, 3, 0}};
  EXPECT_EQ(rounds_of(all_steps(4, 3, 0, {.interleaved = true, .seed = 1})), want);
  // The generator itself: the standard's value of its 10000th output from the default seed.
  std::mt19937_64 generator;
  generator.discard(9999);
  EXPECT_EQ(generator(), 9981545732273789042u);
}

// Each round holds every point once; a point's warm-ups come just before its first timed run,
// which is in the first round, and its last timed run is in the last round.
TEST(SweepSchedule, InterleavedRoundsHoldEveryPointOnceWithItsWarmUpsBeforeItsFirstRun) {
  const struct {
    std::size_t points;
    std::int32_t runs;
    std::int32_t warmup;
    std::uint64_t seed;
  } cases[] = {{1, 1, 0, 0},
               {1, 4, 2, 9},
               {2, 3, 1, 7},
               {6, 5, 0, 123},
               {6, 2, 3, 42},
               {17, 4, 1, 5},
               {3, 1, 2, std::numeric_limits<std::uint64_t>::max()}};
  for (const auto& c : cases) {
    const std::string shown = std::to_string(c.points) + " points, " + std::to_string(c.runs) +
                              " runs, " + std::to_string(c.warmup) + " warm-ups, seed " +
                              std::to_string(c.seed);
    const std::vector<SweepStep> steps =
        all_steps(c.points, c.runs, c.warmup, {.interleaved = true, .seed = c.seed});
    ASSERT_EQ(steps.size(), c.points * static_cast<std::size_t>(c.runs + c.warmup)) << shown;
    const auto rounds = rounds_of(steps);
    ASSERT_EQ(rounds.size(), static_cast<std::size_t>(c.runs)) << shown;
    std::vector<std::size_t> every(c.points);
    std::iota(every.begin(), every.end(), std::size_t{0});
    for (const auto& round : rounds) {
      EXPECT_TRUE(std::is_permutation(round.begin(), round.end(), every.begin(), every.end()))
          << shown;
    }
    std::vector<std::int32_t> warmups_seen(c.points, 0);
    std::vector<bool> timed_yet(c.points, false);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const SweepStep& s = steps[i];
      if (!s.timed) {
        EXPECT_FALSE(timed_yet[s.point]) << shown << ": a warm-up after a timed run, step " << i;
        ++warmups_seen[s.point];
        // The next step is the same point's, a warm-up or its first timed run.
        ASSERT_LT(i + 1, steps.size()) << shown;
        EXPECT_EQ(steps[i + 1].point, s.point) << shown << ", step " << i;
        EXPECT_TRUE(!steps[i + 1].timed || steps[i + 1].first_timed) << shown << ", step " << i;
        continue;
      }
      EXPECT_EQ(s.first_timed, !timed_yet[s.point]) << shown << ", step " << i;
      EXPECT_EQ(s.first_timed, s.round == 0) << shown << ", step " << i;
      EXPECT_EQ(s.last_timed, s.round == c.runs - 1) << shown << ", step " << i;
      if (s.first_timed) {
        EXPECT_EQ(warmups_seen[s.point], c.warmup) << shown << ", step " << i;
      }
      timed_yet[s.point] = true;
    }
  }
}

TEST(SweepSchedule, SeedsAndRoundsGiveOtherOrders) {
  const auto rounds = [](std::uint64_t seed) {
    return rounds_of(all_steps(8, 4, 1, {.interleaved = true, .seed = seed}));
  };
  EXPECT_EQ(rounds(3), rounds(3));
  EXPECT_NE(rounds(3), rounds(4));
  // Reshuffled each round, not one order repeated.
  const auto one = rounds(3);
  EXPECT_FALSE(std::all_of(one.begin(), one.end(), [&](const auto& r) { return r == one[0]; }));
}

// Not interleaved, and a sweep of one point either way: each point's warm-ups, then its timed
// runs, the points in turn, whatever the seed.
TEST(SweepSchedule, PointAfterPointKeepsEachPointsRunsTogether) {
  const struct {
    std::size_t points;
    std::int32_t runs;
    std::int32_t warmup;
    RunOrder order;
  } cases[] = {{3, 2, 1, {}},
               {2, 1, 0, {}},
               {2, 3, 2, {.interleaved = false, .seed = 8}},
               {1, 3, 2, {.interleaved = true, .seed = 8}}};
  for (const auto& c : cases) {
    std::vector<SweepStep> want;
    for (std::size_t p = 0; p < c.points; ++p) {
      for (std::int32_t w = 0; w < c.warmup; ++w) want.push_back({.point = p});
      for (std::int32_t r = 0; r < c.runs; ++r) {
        want.push_back({.point = p,
                        .timed = true,
                        .first_timed = r == 0,
                        .last_timed = r == c.runs - 1,
                        .round = r});
      }
    }
    const std::vector<SweepStep> got = all_steps(c.points, c.runs, c.warmup, c.order);
    ASSERT_EQ(got.size(), want.size()) << c.points << " points";
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].point, want[i].point) << i;
      EXPECT_EQ(got[i].timed, want[i].timed) << i;
      EXPECT_EQ(got[i].first_timed, want[i].first_timed) << i;
      EXPECT_EQ(got[i].last_timed, want[i].last_timed) << i;
      EXPECT_EQ(got[i].round, want[i].round) << i;
    }
  }
  EXPECT_TRUE(all_steps(0, 3, 1, {.interleaved = true, .seed = 1}).empty());
}

TEST(SweepSchedule, DrawsBelowTheBoundAndReachesEveryValue) {
  std::mt19937_64 generator(11);
  for (const std::uint64_t bound :
       {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{7},
        (std::uint64_t{1} << 32) + 1, (std::uint64_t{1} << 63) + 1,
        std::numeric_limits<std::uint64_t>::max()}) {
    for (int i = 0; i < 200; ++i) EXPECT_LT(draw_below(generator, bound), bound) << bound;
  }
  std::vector<int> seen(5, 0);
  for (int i = 0; i < 500; ++i) ++seen[draw_below(generator, 5)];
  for (const int count : seen) EXPECT_GT(count, 50);
  EXPECT_LT(draw_seed(), std::uint64_t{1} << 53);
}

}  // namespace
}  // namespace velnor::cli
