// SPDX-License-Identifier: Apache-2.0
#pragma once

// A ColumnMatrix with its own storage for tests: n columns of n + 1 doubles in one block, as a
// run allocates them, so that every entry, the unused last ones too, can be compared at once.

#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "velnor/column_matrix.h"

namespace velnor::testing {

class TestMatrix {
 public:
  // Every entry, the unused last one of each column included, starts as fill.
  explicit TestMatrix(std::int32_t n, double fill = 0.0)
      : TestMatrix(n, std::vector<double>(block_size(n), fill)) {}

  // Every entry given, column after column.
  TestMatrix(std::int32_t n, std::vector<double> entries) : n_(n), entries_(std::move(entries)) {
    assert(entries_.size() == block_size(n));
    point_at_columns();
  }

  // Builds the matrix from its rows.
  TestMatrix(std::initializer_list<std::initializer_list<double>> rows)
      : TestMatrix(static_cast<std::int32_t>(rows.size())) {
    std::int32_t i = 0;
    for (const auto& row : rows) {
      std::int32_t j = 0;
      for (double value : row) at(i, j++) = value;
      ++i;
    }
  }

  TestMatrix(const TestMatrix& other) : n_(other.n_), entries_(other.entries_) {
    point_at_columns();
  }
  // A moved vector keeps its block, so the column pointers stay valid.
  TestMatrix(TestMatrix&&) = default;
  TestMatrix& operator=(const TestMatrix&) = delete;
  TestMatrix& operator=(TestMatrix&&) = delete;

  ColumnMatrix get() const { return pointers_.data(); }
  std::int32_t order() const { return n_; }
  double& at(std::int32_t i, std::int32_t j) { return pointers_[index(j)][index(i)]; }
  std::span<const double> column(std::int32_t j) const {
    return {pointers_[index(j)], column_length(n_)};
  }
  const std::vector<double>& entries() const { return entries_; }

 private:
  static std::size_t index(std::int32_t i) { return static_cast<std::size_t>(i); }
  static std::size_t column_length(std::int32_t n) { return index(n) + 1; }
  static std::size_t block_size(std::int32_t n) { return index(n) * column_length(n); }

  void point_at_columns() {
    pointers_.clear();
    for (std::size_t j = 0; j < index(n_); ++j) {
      pointers_.push_back(entries_.data() + j * column_length(n_));
    }
  }

  std::int32_t n_;
  std::vector<double> entries_;
  std::vector<double*> pointers_;
};

}  // namespace velnor::testing
