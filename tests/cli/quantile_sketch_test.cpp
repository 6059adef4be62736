// SPDX-License-Identifier: Apache-2.0
#include "velnor/runner/quantile_sketch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "velnor/runner/statistics.h"

namespace velnor::cli {
namespace {

// Adds the values one at a time in the order given, so a list longer than kExactValues passes
// through both of the sketch's states: values kept as they are, then buckets.
QuantileSketch sketch_of(const std::vector<double>& values) {
  QuantileSketch sketch;
  for (const double value : values) sketch.add(value);
  return sketch;
}

// A sketch's bound, with room for the rounding of the bucket's value and of the interpolation.
double bound_of(const QuantileSketch& sketch) { return sketch.relative_accuracy() * (1 + 1e-9); }

// The accuracy of buckets that have not collapsed yet. A sketch that still keeps its values
// reports 0 instead, which is why the cases below take this as an upper limit.
constexpr double kFinest = QuantileSketch::kRelativeAccuracy;

// Rates as a stress sees them: most near one figure, a few far off.
std::vector<double> rates(std::size_t count, double centre, double spread, std::uint64_t seed) {
  // A fixed seed makes a failing case repeatable.
  std::mt19937_64 random(seed);
  // The spread is a fraction of the centre: 18,900 with 0.01 gives a standard deviation of 189.
  std::normal_distribution<double> normal(centre, spread * centre);
  std::vector<double> values(count);
  for (double& value : values) value = normal(random);
  return values;
}

std::vector<double> joined(std::vector<double> a, const std::vector<double>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// spread_of computes the exact figures from all the values and serves as the reference. The shapes
// differ in how wide they are, since width is what forces buckets to collapse.
TEST(QuantileSketch, QuartilesAreWithinTheRelativeAccuracyOfTheExactOnes) {
  std::vector<double> log_normal(20'000);
  std::mt19937_64 random(7);
  // The first parameter is the mean of the logarithm, so the median lies near 3,000, and one
  // standard deviation is a factor of e^0.5, about 1.65, either way.
  std::lognormal_distribution<double> tail(std::log(3'000.0), 0.5);
  for (double& value : log_normal) value = tail(random);
  // Each case with the accuracy its spread may cost at most: a doubling per collapse.
  const struct {
    std::string name;
    std::vector<double> values;
    // As a multiple of kFinest it says how many collapses are tolerated: 4 allows two, 8 three and
    // 64 six.
    double accuracy_at_most;
  } cases[] = {
      {"one value", {5'123.25}, kFinest},
      {"two values", {4'000.0, 5'000.0}, kFinest},
      {"equal values", std::vector<double>(1'001, 18'943.39), kFinest},
      {"a quiet core's rates", rates(10'001, 18'900.0, 0.01, 1), kFinest},
      {"a shared core's rates", rates(9'999, 12'000.0, 0.2, 2), 4 * kFinest},
      {"a spike of slow solves", joined(rates(5'000, 5'000.0, 0.005, 3), std::vector(60, 40.0)),
       8 * kFinest},
      {"a spike at the median", joined(rates(2'000, 5'000.0, 0.02, 4), std::vector(2'001, 5'000.0)),
       kFinest},
      {"bimodal: a core that throttles",
       joined(rates(3'000, 2'500.0, 0.01, 5), rates(3'001, 5'000.0, 0.01, 6)), kFinest},
      {"a heavy tail", log_normal, 8 * kFinest},
      {"eight decades", {1e-3, 1e-2, 0.1, 1.0, 10.0, 1e2, 1e3, 1e4, 1e5}, 64 * kFinest},
  };
  for (const auto& c : cases) {
    const QuantileSketch sketch = sketch_of(c.values);
    const Spread exact = spread_of(c.values);
    EXPECT_EQ(sketch.count(), c.values.size()) << c.name;
    // The extremes are compared for equality, not within the bound: the sketch must keep them
    // exactly, whatever its buckets do.
    EXPECT_EQ(sketch.min(), exact.min) << c.name;
    EXPECT_EQ(sketch.max(), exact.max) << c.name;
    EXPECT_LE(sketch.relative_accuracy(), c.accuracy_at_most * (1 + 1e-6)) << c.name;
    EXPECT_LE(sketch.buckets(), QuantileSketch::kMaxBuckets) << c.name;
    const double bound = bound_of(sketch);
    EXPECT_NEAR(sketch.quantile(0.25), exact.q1, bound * exact.q1) << c.name;
    EXPECT_NEAR(sketch.median(), exact.median, bound * exact.median) << c.name;
    EXPECT_NEAR(sketch.quantile(0.75), exact.q3, bound * exact.q3) << c.name;
    const Spread spread = sketch.spread();
    EXPECT_EQ(spread.median, sketch.median()) << c.name;
    // A deviation is the difference of two estimates, so both errors count. The value that lies
    // one MAD from the median is at most median + mad, and the median adds its own error: bound *
    // (median + mad) + bound * median. With a median of 5,000 and a MAD of 100 that is bound *
    // 10,100.
    EXPECT_NEAR(spread.mad, exact.mad, bound * (2 * exact.median + exact.mad)) << c.name;
  }
  // The exact extremes bound every estimate: equal values come back as they went in.
  const Spread equal = sketch_of(std::vector<double>(1'001, 18'943.39)).spread();
  EXPECT_EQ(equal.q1, 18'943.39);
  EXPECT_EQ(equal.median, 18'943.39);
  EXPECT_EQ(equal.mad, 0.0);
}

// Exactly kExactValues values is the largest set still kept whole, so this and the one add further
// down test both sides of the switch.
TEST(QuantileSketch, UpToItsExactValuesItsFiguresAreTheValuesOwn) {
  const std::vector<double> values = rates(QuantileSketch::kExactValues, 5'000.0, 0.03, 10);
  QuantileSketch sketch = sketch_of(values);
  const Spread exact = spread_of(values);
  const Spread kept = sketch.spread();
  EXPECT_EQ(sketch.relative_accuracy(), 0.0);
  EXPECT_EQ(kept.q1, exact.q1);
  EXPECT_EQ(kept.median, exact.median);
  EXPECT_EQ(sketch.median(), exact.median);
  EXPECT_EQ(kept.q3, exact.q3);
  EXPECT_EQ(kept.mad, exact.mad);
  EXPECT_EQ(sketch.buckets(), 0u);
  // One more, and the values give way to buckets.
  sketch.add(5'000.0);
  // The values lie close together, so the fresh buckets have not collapsed and the accuracy is
  // still the finest.
  EXPECT_NEAR(sketch.relative_accuracy(), kFinest, 1e-12);
  // The kept values must be gone once they are in buckets, or they would count twice.
  EXPECT_EQ(sketch.values_held(), 0u);
  EXPECT_GT(sketch.buckets(), 0u);
  EXPECT_NEAR(sketch.median(), spread_of(joined(values, {5'000.0})).median,
              bound_of(sketch) * 5'000.0);
}

// With three values the median is the second in rank, so each line shows which of its values ranks
// in the middle.
TEST(QuantileSketch, RanksZeroLowestAndInfinityThenNaNHighest) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(sketch_of({0.0, 0.0, 7.0}).median(), 0.0);
  EXPECT_EQ(sketch_of({1.0, inf, inf}).median(), inf);
  // The order is 1, infinity, NaN. If NaN ranked below infinity, the median would still be
  // infinity only by being the top value, so the next line, with two NaNs, settles where NaN goes.
  EXPECT_EQ(sketch_of({1.0, inf, nan}).median(), inf);
  EXPECT_TRUE(std::isnan(sketch_of({1.0, nan, nan}).median()));
  EXPECT_TRUE(std::isnan(sketch_of({nan}).median()));
  // min() passes over NaN, even when it is the first value added.
  EXPECT_EQ(sketch_of({nan, 3.0, nan}).min(), 3.0);
  EXPECT_EQ(sketch_of({nan, 3.0, 1.0}).quantile(0.0), 1.0);
}

TEST(QuantileSketch, AMergeIsTheSketchOfBothSetsOfValues) {
  // Values kept and buckets, on either side, and buckets collapsed on one.
  const std::vector<double> few = rates(100, 4'000.0, 0.05, 11);
  const std::vector<double> more = rates(300, 4'500.0, 0.05, 12);
  const std::vector<double> many = rates(3'000, 2'500.0, 0.05, 8);
  // The 0 and the 1e-7 beside rates near 9,000 stretch the range over almost eleven decades, which
  // makes this side's buckets collapse before the merge.
  const std::vector<double> spread = joined(rates(2'000, 9'000.0, 0.05, 9), {0.0, 1e-7});
  const struct {
    const std::vector<double>& a;
    const std::vector<double>& b;
  } cases[] = {{few, more}, {few, many}, {many, few}, {many, spread}};
  for (const auto& c : cases) {
    QuantileSketch merged = sketch_of(c.a);
    merged.merge(sketch_of(c.b));
    // An empty sketch must change nothing, neither the count nor the extremes.
    merged.merge(QuantileSketch());
    const QuantileSketch both = sketch_of(joined(c.a, c.b));
    EXPECT_EQ(merged.count(), both.count());
    EXPECT_EQ(merged.buckets(), both.buckets());
    // Equality, not nearness: merging must end at the same degree of collapse as adding all the
    // values to one sketch, and so in the same buckets.
    EXPECT_EQ(merged.relative_accuracy(), both.relative_accuracy());
    for (const double p : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
      EXPECT_EQ(merged.quantile(p), both.quantile(p)) << p;
    }
    EXPECT_EQ(merged.spread().mad, both.spread().mad);
  }
}

TEST(QuantileSketch, HoldsAtMostItsBucketsWhateverTheValues) {
  // The whole range of doubles, upward and then downward: the buckets collapse, never grow past
  // their block, and every quantile keeps the bound the sketch states.
  std::vector<double> values;
  for (double value = 1e-300; value < 1e300; value *= 1.5) values.push_back(value);
  // The way down, about 2,600 values after some 3,400 on the way up, uses another factor, so it
  // falls between the values already seen, in buckets that have collapsed by then.
  for (double value = 1e300; value > 1e-300; value /= 1.7) values.push_back(value);
  const QuantileSketch sketch = sketch_of(values);
  EXPECT_LE(sketch.buckets(), QuantileSketch::kMaxBuckets);
  // Proves that a collapse took place; without one the limit on buckets would not have been
  // tested.
  EXPECT_GT(sketch.relative_accuracy(), kFinest);
  EXPECT_EQ(sketch.count(), values.size());
  const Spread exact = spread_of(values);
  EXPECT_NEAR(sketch.median(), exact.median, bound_of(sketch) * exact.median);
  EXPECT_NEAR(sketch.quantile(0.75), exact.q3, bound_of(sketch) * exact.q3);
  EXPECT_EQ(sketch.min(), exact.min);
  EXPECT_EQ(sketch.max(), exact.max);
}

}  // namespace
}  // namespace velnor::cli
