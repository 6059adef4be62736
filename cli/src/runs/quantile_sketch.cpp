// SPDX-License-Identifier: Apache-2.0
#include "velnor/runner/quantile_sketch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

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
    if (count_ == nan_) min_ = max_ = std::numeric_limits<double>::quiet_NaN();
    ++nan_;
  } else if (count_ == nan_) {
    min_ = max_ = value;
  } else {
    min_ = std::min(min_, value);
    max_ = std::max(max_, value);
  }
  const bool was_exact = exact();
  ++count_;
  if (exact()) {
    if (counts_.capacity() == 0) counts_.reserve(kMaxBuckets);
    counts_.push_back(std::bit_cast<std::uint64_t>(value));
    return;
  }
  if (was_exact) leave_exact();
  add_to_buckets(value);
}

// One past the values kept: from here on, buckets, in the same block.
void QuantileSketch::leave_exact() {
  const std::vector<double> kept = values();
  counts_.clear();
  for (const double value : kept) add_to_buckets(value);
}

std::vector<double> QuantileSketch::values() const {
  std::vector<double> held(counts_.size());
  std::transform(counts_.begin(), counts_.end(), held.begin(),
                 [](std::uint64_t bits) { return std::bit_cast<double>(bits); });
  return held;
}

void QuantileSketch::add_to_buckets(double value) {
  if (std::isnan(value)) return;  // counted in nan_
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
  const bool was_exact = exact();
  count_ += other.count_;
  nan_ += other.nan_;
  if (exact()) {
    if (counts_.capacity() == 0) counts_.reserve(kMaxBuckets);
    counts_.insert(counts_.end(), other.counts_.begin(), other.counts_.end());
    return;
  }
  if (was_exact) leave_exact();
  if (other.exact()) {
    for (const double value : other.values()) add_to_buckets(value);
    return;
  }
  low_ += other.low_;
  infinite_ += other.infinite_;
  while (collapses_ < other.collapses_) collapse();
  for (std::size_t i = 0; i < other.counts_.size(); ++i) {
    if (other.counts_[i] == 0) continue;
    // A bucket of the other's is finer or as fine: its first finest index lands where it does.
    const std::int32_t index = other.first_ + static_cast<std::int32_t>(i);
    const auto finest =
        static_cast<std::int32_t>(static_cast<std::int64_t>(index) << other.collapses_);
    add_count(finest, other.collapses_, other.counts_[i]);
  }
}

double QuantileSketch::relative_accuracy() const {
  if (exact()) return 0.0;
  const double gamma = gamma_after(collapses_);
  return (gamma - 1.0) / (gamma + 1.0);
}

std::vector<double> QuantileSketch::sorted_values() const {
  if (!exact()) return {};
  std::vector<double> sorted = values();
  std::sort(sorted.begin(), sorted.end(),
            [](double a, double b) { return std::isnan(a) ? false : (std::isnan(b) || a < b); });
  return sorted;
}

double QuantileSketch::bucket_value(std::size_t bucket) const {
  // The exact extremes bound every value, so clamping only brings it nearer.
  return std::clamp(value_of(first_ + static_cast<std::int32_t>(bucket), collapses_), min_, max_);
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
  if (exact()) return spread_of(values());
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
