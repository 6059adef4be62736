// SPDX-License-Identifier: Apache-2.0
#include "velnor/runner/quantile_sketch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace velnor::cli {
namespace {

constexpr double kGamma =
    (1.0 + QuantileSketch::kRelativeAccuracy) / (1.0 - QuantileSketch::kRelativeAccuracy);
const double kLogGamma = std::log(kGamma);

// The bucket of a positive finite value. A value on a bucket's edge may land in the next one by
// the logarithm's rounding, where it is still within the accuracy of that bucket's value.
std::int32_t index_of(double value) {
  return static_cast<std::int32_t>(std::ceil(std::log(value) / kLogGamma));
}

double value_of(std::int32_t index) {
  return 2.0 * std::exp(static_cast<double>(index) * kLogGamma) / (kGamma + 1.0);
}

}  // namespace

void QuantileSketch::add(double value) {
  if (std::isnan(value)) {
    if (count_ == nan_) min_ = max_ = std::numeric_limits<double>::quiet_NaN();
    ++nan_;
  } else if (count_ == nan_) {
    min_ = max_ = value;
  } else {
    min_ = std::min(min_, value);
    max_ = std::max(max_, value);
  }
  ++count_;
  if (exact()) {
    exact_.push_back(value);
    return;
  }
  if (!exact_.empty()) {
    // One past the values kept: from here on, buckets.
    for (const double kept : exact_) add_to_bucket(kept, 1);
    std::vector<double>().swap(exact_);
  }
  add_to_bucket(value, 1);
}

void QuantileSketch::add_to_bucket(double value, std::uint64_t count) {
  if (std::isnan(value)) return;  // counted in nan_
  if (value <= 0.0) {
    low_ += count;
  } else if (std::isinf(value)) {
    infinite_ += count;
  } else {
    const std::int32_t index = index_of(value);
    grow_to(index);
    counts_[static_cast<std::size_t>(std::max(index, first_) - first_)] += count;
  }
}

void QuantileSketch::grow_to(std::int32_t index) {
  if (counts_.empty()) {
    first_ = index;
    counts_.assign(1, 0);
    return;
  }
  const auto last = first_ + static_cast<std::int32_t>(counts_.size()) - 1;
  const auto most = static_cast<std::int32_t>(kMaxBuckets);
  if (index < first_) {
    // Below the lowest bucket: as low as the cap lets, the rest folded into the lowest.
    const std::int32_t new_first = std::max(index, last - most + 1);
    counts_.insert(counts_.begin(), static_cast<std::size_t>(first_ - new_first), 0);
    first_ = new_first;
  } else if (index > last) {
    counts_.resize(static_cast<std::size_t>(index - first_ + 1), 0);
    if (counts_.size() > kMaxBuckets) {
      const std::size_t folded = counts_.size() - kMaxBuckets;
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i <= folded; ++i) sum += counts_[i];
      counts_.erase(counts_.begin(), counts_.begin() + static_cast<std::ptrdiff_t>(folded));
      counts_.front() = sum;
      first_ += static_cast<std::int32_t>(folded);
    }
  }
}

void QuantileSketch::merge(const QuantileSketch& other) {
  if (other.count_ == 0) return;
  if (other.count_ != other.nan_) {
    if (count_ == nan_) {
      min_ = other.min_;
      max_ = other.max_;
    } else {
      min_ = std::min(min_, other.min_);
      max_ = std::max(max_, other.max_);
    }
  } else if (count_ == 0) {
    min_ = max_ = std::numeric_limits<double>::quiet_NaN();
  }
  const bool was_exact = exact();
  count_ += other.count_;
  nan_ += other.nan_;
  if (exact()) {
    exact_.insert(exact_.end(), other.exact_.begin(), other.exact_.end());
    return;
  }
  if (was_exact) {
    for (const double kept : exact_) add_to_bucket(kept, 1);
    std::vector<double>().swap(exact_);
  }
  for (const double kept : other.exact_) add_to_bucket(kept, 1);
  low_ += other.low_;
  infinite_ += other.infinite_;
  for (std::size_t i = 0; i < other.counts_.size(); ++i) {
    if (other.counts_[i] == 0) continue;
    const std::int32_t index = other.first_ + static_cast<std::int32_t>(i);
    grow_to(index);
    counts_[static_cast<std::size_t>(std::max(index, first_) - first_)] += other.counts_[i];
  }
}

std::vector<double> QuantileSketch::sorted_values() const {
  std::vector<double> sorted = exact_;
  std::sort(sorted.begin(), sorted.end(),
            [](double a, double b) { return std::isnan(a) ? false : (std::isnan(b) || a < b); });
  return sorted;
}

double QuantileSketch::bucket_value(std::size_t bucket) const {
  // The exact extremes bound every value, so clamping only brings it nearer.
  return std::clamp(value_of(first_ + static_cast<std::int32_t>(bucket)), min_, max_);
}

double QuantileSketch::value_at_rank(std::uint64_t rank, const std::vector<double>& sorted) const {
  if (exact()) return sorted[static_cast<std::size_t>(rank)];
  if (rank < low_) return min_;
  std::uint64_t below = low_;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    below += counts_[i];
    if (rank < below) return bucket_value(i);
  }
  if (rank < below + infinite_) return std::numeric_limits<double>::infinity();
  return std::numeric_limits<double>::quiet_NaN();
}

double QuantileSketch::quantile(double p) const {
  const std::vector<double> sorted = sorted_values();
  const double place = p * static_cast<double>(count_ - 1);
  const auto below = static_cast<std::uint64_t>(place);
  const double fraction = place - static_cast<double>(below);
  const double value = value_at_rank(below, sorted);
  // An exact rank takes its value as it is: an infinity is then no NaN.
  if (fraction == 0.0 || below + 1 == count_) return value;
  return value + fraction * (value_at_rank(below + 1, sorted) - value);
}

double QuantileSketch::median() const {
  const std::vector<double> sorted = sorted_values();
  const std::uint64_t middle = count_ / 2;
  if (count_ % 2 == 1) return value_at_rank(middle, sorted);
  return (value_at_rank(middle - 1, sorted) + value_at_rank(middle, sorted)) / 2.0;
}

Spread QuantileSketch::spread() const {
  if (exact()) return spread_of(exact_);
  Spread s{.min = min_,
           .q1 = quantile(0.25),
           .median = median(),
           .q3 = quantile(0.75),
           .max = max_,
           .mad = 0.0};
  // The deviations of the buckets' values from the median, each as many times as its bucket
  // holds values, NaN last.
  std::vector<std::pair<double, std::uint64_t>> deviations;
  if (low_ > 0) deviations.emplace_back(std::fabs(min_ - s.median), low_);
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    if (counts_[i] > 0) deviations.emplace_back(std::fabs(bucket_value(i) - s.median), counts_[i]);
  }
  if (infinite_ > 0) deviations.emplace_back(std::numeric_limits<double>::infinity(), infinite_);
  if (nan_ > 0) deviations.emplace_back(std::numeric_limits<double>::quiet_NaN(), nan_);
  std::sort(deviations.begin(), deviations.end(), [](const auto& a, const auto& b) {
    return std::isnan(a.first) ? false : (std::isnan(b.first) || a.first < b.first);
  });
  const auto at_rank = [&deviations](std::uint64_t rank) {
    std::uint64_t below = 0;
    for (const auto& [deviation, count] : deviations) {
      below += count;
      if (rank < below) return deviation;
    }
    return deviations.back().first;
  };
  const std::uint64_t middle = count_ / 2;
  s.mad = count_ % 2 == 1 ? at_rank(middle) : (at_rank(middle - 1) + at_rank(middle)) / 2.0;
  return s;
}

}  // namespace velnor::cli
