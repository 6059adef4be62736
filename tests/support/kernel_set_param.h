// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a parameterised test once for every kernel set.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "velnor/kernel_set.h"

namespace velnor {

// Names the kernel set in test output instead of printing its address.
inline void PrintTo(const KernelSet* set, std::ostream* out) { *out << set->name; }

}  // namespace velnor

namespace velnor::testing {

inline std::string kernel_set_name(const ::testing::TestParamInfo<const KernelSet*>& info) {
  return std::string(info.param->name);
}

// A test of one compiled kernel set, skipped where this processor cannot run it, so that the
// output still shows every set that was built.
class KernelSetTest : public ::testing::TestWithParam<const KernelSet*> {
 protected:
  void SetUp() override {
    if (!set().is_supported())
      GTEST_SKIP() << "this processor or its operating system cannot run " << set().name;
  }
  const KernelSet& set() const { return *GetParam(); }
};

}  // namespace velnor::testing

// Runs the tests of a fixture derived from KernelSetTest once for every compiled kernel set.
#define VELNOR_INSTANTIATE_FOR_KERNEL_SETS(fixture)                                           \
  INSTANTIATE_TEST_SUITE_P(KernelSets, fixture, ::testing::ValuesIn(::velnor::kernel_sets()), \
                           ::velnor::testing::kernel_set_name)
