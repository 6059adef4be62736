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

// The finest bucket of a positive finite value. A value on a bucket's edge may land in the next
// one by the logarithm's rounding, where it is still within the accuracy of that bucket's value.
std::int32_t index_of(double value) {
  return static_cast<std::int32_t>(std::ceil(std::log(value) / kLogGamma));
}

// The bucket that holds finest bucket i after n collapses: ceil(i / 2^n), with an arithmetic
// shift so that it holds for negative i too. Always from the finest index, so that a value's
// bucket does not depend on when the collapses came.
std::int32_t collapsed(std::int32_t index, int n) {
  return static_cast<std::int32_t>(
      (static_cast<std::int64_t>(index) + (std::int64_t{1} << n) - 1) >> n);
}

double gamma_after(int collapses) { return std::exp(std::ldexp(kLogGamma, collapses)); }

double value_of(std::int32_t index, int collapses) {
  const double gamma = gamma_after(collapses);
  return 2.0 * std::exp(static_cast<double>(index) * std::ldexp(kLogGamma, collapses)) /
         (gamma + 1.0);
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
    add_count(index_of(value), 0, 1);
  }
}

void QuantileSketch::add_count(std::int32_t finest_index, int collapses, std::uint64_t count) {
  if (counts_.capacity() == 0) counts_.reserve(kMaxBuckets);
  while (collapses_ < collapses) collapse();
  for (;;) {
    const std::int32_t index = collapsed(finest_index, collapses_);
    if (counts_.empty()) {
      first_ = index;
      counts_.assign(1, count);
      return;
    }
    const std::int32_t last = first_ + static_cast<std::int32_t>(counts_.size()) - 1;
    const std::int32_t low = std::min(first_, index);
    const std::int32_t high = std::max(last, index);
    if (static_cast<std::size_t>(high - low) < kMaxBuckets) {
      if (index < first_)
        counts_.insert(counts_.begin(), static_cast<std::size_t>(first_ - index), 0);
      if (index > last) counts_.resize(static_cast<std::size_t>(index - first_ + 1), 0);
      first_ = low;
      counts_[static_cast<std::size_t>(index - first_)] += count;
      return;
    }
    collapse();
  }
}

void QuantileSketch::collapse() {
  ++collapses_;
  if (counts_.empty()) return;
  const std::int32_t old_first = first_;
  first_ = collapsed(old_first, 1);
  const std::int32_t last = collapsed(old_first + static_cast<std::int32_t>(counts_.size()) - 1, 1);
  std::vector<std::uint64_t> merged(static_cast<std::size_t>(last - first_ + 1), 0);
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    merged[static_cast<std::size_t>(collapsed(old_first + static_cast<std::int32_t>(i), 1) -
                                    first_)] += counts_[i];
  }
  std::copy(merged.begin(), merged.end(), counts_.begin());
  counts_.resize(merged.size());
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
  while (collapses_ < other.collapses_) collapse();
  for (std::size_t i = 0; i < other.counts_.size(); ++i) {
    if (other.counts_[i] == 0) continue;
    // A bucket of the other's is finer or as fine: its first finest index lands where it does.
    const std::int32_t index = other.first_ + static_cast<std::int32_t>(i);
    const std::int32_t finest =
        static_cast<std::int32_t>((static_cast<std::int64_t>(index) << other.collapses_));
    add_count(finest, other.collapses_, other.counts_[i]);
  }
}

double QuantileSketch::relative_accuracy() const {
  const double gamma = gamma_after(collapses_);
  return (gamma - 1.0) / (gamma + 1.0);
}

double QuantileSketch::value_at_rank(std::uint64_t rank) const {
  if (rank < low_) return min_;
  std::uint64_t below = low_;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    below += counts_[i];
    if (rank < below) {
      // The exact extremes bound every value, so clamping only brings it nearer.
      const double value = value_of(first_ + static_cast<std::int32_t>(i), collapses_);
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
