// SPDX-License-Identifier: Apache-2.0
#include "velnor/runner/quantile_sketch.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    ++nan_;
    if (count_ == nan_ - 1) min_ = max_ = std::numeric_limits<double>::quiet_NaN();
    ++count_;
    return;
  }
  if (count_ == nan_) {
    min_ = max_ = value;
  } else {
    min_ = std::min(min_, value);
    max_ = std::max(max_, value);
  }
  ++count_;
  if (value <= 0.0) {
    ++low_;
  } else if (std::isinf(value)) {
    ++infinite_;
  } else {
    const std::int32_t index = index_of(value);
    grow_to(index);
    ++counts_[static_cast<std::size_t>(std::max(index, first_) - first_)];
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
  count_ += other.count_;
  low_ += other.low_;
  infinite_ += other.infinite_;
  nan_ += other.nan_;
  for (std::size_t i = 0; i < other.counts_.size(); ++i) {
    if (other.counts_[i] == 0) continue;
    const std::int32_t index = other.first_ + static_cast<std::int32_t>(i);
    grow_to(index);
    counts_[static_cast<std::size_t>(std::max(index, first_) - first_)] += other.counts_[i];
  }
}

double QuantileSketch::value_at_rank(std::uint64_t rank) const {
  if (rank < low_) return min_;
  std::uint64_t below = low_;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    below += counts_[i];
    if (rank < below) {
      // The exact extremes bound every value, so clamping only brings it nearer.
      const double value = value_of(first_ + static_cast<std::int32_t>(i));
      return std::clamp(value, min_, max_);
    }
  }
  if (rank < below + infinite_) return std::numeric_limits<double>::infinity();
  return std::numeric_limits<double>::quiet_NaN();
}

double QuantileSketch::quantile(double p) const {
  const double place = p * static_cast<double>(count_ - 1);
  const auto below = static_cast<std::uint64_t>(place);
  const double fraction = place - static_cast<double>(below);
  const double value = value_at_rank(below);
  // An exact rank takes its value as it is: an infinity is then no NaN.
  if (fraction == 0.0 || below + 1 == count_) return value;
  return value + fraction * (value_at_rank(below + 1) - value);
}

}  // namespace velnor::cli
