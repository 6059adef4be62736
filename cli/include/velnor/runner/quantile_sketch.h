// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velnor/runner/statistics.h"

namespace velnor::cli {

// A streaming summary of many values in a fixed memory, one block reserved at the first value: up
// to kExactValues the values themselves, and past that, in the same block, a histogram whose
// buckets are spaced by a constant ratio (the relative-accuracy sketch of DDSketch), so that any
// quantile it gives lies within relative_accuracy() of the exact one, relatively, however many
// values came.
//
// Bucket i holds the positive values in (gamma^(i-1), gamma^i], gamma = (1 + a) / (1 - a), and
// stands for 2 gamma^i / (gamma + 1), which is within a of each of them. At most kMaxBuckets are
// kept, from the smallest value's to the largest's, in one block reserved at the first value.
// Values spread wider than that are held by collapsing the histogram uniformly (UDDSketch):
// each pair of neighbouring buckets becomes one, gamma becomes gamma squared, and the accuracy
// about doubles. At a = 0.05 % the buckets span a ratio of 2.8 before the first collapse: a quiet
// core's rates keep 0.05 %, a shared core's (half to twice its median) 0.1 to 0.2 %. The smallest
// and largest values are kept exactly, so a sketch of one value, or of equal ones, gives it
// exactly. Zero and negative values rank lowest and count as the smallest value; infinities and
// NaN rank highest, NaN above all, as in a sort that puts NaN last.
class QuantileSketch {
 public:
  static constexpr double kRelativeAccuracy = 0.0005;
  static constexpr std::size_t kMaxBuckets = 1'024;
  static constexpr std::size_t kExactValues = 512;
  static_assert(kExactValues <= kMaxBuckets, "the values are held in the buckets' block");

  // Adds a value.
  void add(double value);
  // Adds every value of another sketch, as if each had been added here.
  void merge(const QuantileSketch& other);

  std::uint64_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Whether the figures are still those of the values themselves.
  bool exact() const { return count_ <= kExactValues; }

  // Returns the quantile at p in [0, 1] of at least one value, interpolated between the closest
  // ranks, as spread_of does.
  double quantile(double p) const;
  // Returns the median of at least one value: the mean of the middle two for an even count.
  double median() const;
  double min() const { return min_; }
  double max() const { return max_; }
  // Returns the spread of at least one value, as spread_of gives it for the values themselves.
  // Past kExactValues the median absolute deviation is that of the buckets' values from the
  // median: within relative_accuracy() of twice the median plus itself, absolutely.
  Spread spread() const;

  // Returns the number of buckets in use, at most kMaxBuckets, and of values held, at most
  // kExactValues: the sketch's only memory that depends on what it was given.
  std::size_t buckets() const { return exact() ? 0 : counts_.size(); }
  std::size_t values_held() const { return exact() ? counts_.size() : 0; }
  // Returns the bytes of its block: none before the first value, the same ever after.
  std::size_t bytes_held() const { return counts_.capacity() * sizeof(std::uint64_t); }
  // Returns the bound on every quantile's relative error: 0 while the values are held, then
  // kRelativeAccuracy until the values' spread made the buckets collapse.
  double relative_accuracy() const;

 private:
  double value_at_rank(std::uint64_t rank, const std::vector<double>& sorted) const;
  double bucket_value(std::size_t bucket) const;
  void add_to_buckets(double value);
  void leave_exact();
  std::vector<double> values() const;
  std::vector<double> sorted_values() const;
  void add_count(std::int32_t finest_index, int collapses, std::uint64_t count);
  void collapse();

  // One block of kMaxBuckets, reserved at the first value: the values' bit patterns while
  // exact(), then the counts of buckets first_ onward, at the current collapses_.
  std::vector<std::uint64_t> counts_;
  std::int32_t first_ = 0;
  int collapses_ = 0;  // the bucket width is the finest's times 2^collapses_, in logarithms
  std::uint64_t count_ = 0;
  std::uint64_t low_ = 0;       // zero or negative, once in buckets
  std::uint64_t infinite_ = 0;  // positive infinity, once in buckets
  std::uint64_t nan_ = 0;       // of all the values
  double min_ = 0.0;            // of the values that are not NaN; NaN when there is none
  double max_ = 0.0;
};

}  // namespace velnor::cli
