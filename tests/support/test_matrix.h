#pragma once

// A ColumnMatrix with its own storage for tests: n columns of n + 1 doubles, built from rows.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "velnor/column_matrix.h"

namespace velnor::testing {

class TestMatrix {
 public:
  // Every entry, the unused last one of each column included, starts as fill.
  explicit TestMatrix(std::int32_t n, double fill = 0.0)
      : n_(n), storage_(static_cast<std::size_t>(n), std::vector<double>(column_length(n), fill)) {
    for (auto& column : storage_) pointers_.push_back(column.data());
  }

  // Builds the matrix from its rows.
  TestMatrix(std::initializer_list<std::initializer_list<double>> rows)
      : TestMatrix(static_cast<std::int32_t>(rows.size())) {
    std::size_t i = 0;
    for (const auto& row : rows) {
      std::size_t j = 0;
      for (double value : row) storage_[j++][i] = value;
      ++i;
    }
  }

  ColumnMatrix get() const { return pointers_.data(); }
  std::int32_t order() const { return n_; }
  double& at(std::int32_t i, std::int32_t j) {
    return storage_[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
  }
  const std::vector<double>& column(std::int32_t j) const {
    return storage_[static_cast<std::size_t>(j)];
  }

 private:
  static std::size_t column_length(std::int32_t n) { return static_cast<std::size_t>(n) + 1; }

  std::int32_t n_;
  std::vector<std::vector<double>> storage_;
  std::vector<double*> pointers_;
};

}  // namespace velnor::testing
