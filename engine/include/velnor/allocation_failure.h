// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <new>

namespace velnor {

// The allocation failure a run raises: a std::bad_alloc that names itself "bad allocation".
class AllocationFailure : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

}  // namespace velnor
