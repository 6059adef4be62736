// SPDX-License-Identifier: Apache-2.0
#pragma once

// Expects two runs to agree on every intermediate value, bit for bit, by the engine's comparison.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

#include "bits.h"
#include "velnor/run.h"
#include "velnor/run_comparison.h"

namespace velnor::testing {

// The doubles go through hex_float because a stream's default six digits would show two values
// that differ in the last bit as equal.
inline void print_run_details(std::ostream& out, const char* name, const RunDetails& d) {
  out << name << ": operation count " << hex_float(d.operation_count) << ", largest element "
      << hex_float(d.largest_element) << ", residual max " << hex_float(d.residual_max)
      << ", solution max " << hex_float(d.solution_max) << ", normalised residual "
      << hex_float(d.normalised_residual) << ", zero pivot " << d.zero_pivot
      << ", first zero pivot " << d.first_zero_pivot << "\n";
}

// A null field means the runs agree. Otherwise only the first difference is named, so both runs
// are printed in full to show what else moved. ADD_FAILURE is not fatal: the calling test carries
// on after it.
inline void expect_same_run_details(const RunDetails& got, const RunDetails& want) {
  const char* field = first_run_details_difference(want, got);
  if (field == nullptr) return;
  std::ostringstream both;
  print_run_details(both, "got", got);
  print_run_details(both, "want", want);
  ADD_FAILURE() << "the runs differ first in their " << field << "\n" << both.str();
}

}  // namespace velnor::testing
