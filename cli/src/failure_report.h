// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <exception>
#include <ostream>

namespace velnor::cli {

// Writes the one line that says what failed, for memory that ran out, threads the system would
// not start or another failed system call, and returns status 1; rethrows anything else.
int report_failure(std::ostream& err, const std::exception_ptr& failure);

// Runs the call and returns its status, or reports what it threw. A template, so that wrapping
// the call allocates nothing: memory may have run out.
template <class Call>
int report_failures(std::ostream& err, Call&& call) {
  try {
    return call();
  } catch (...) {
    return report_failure(err, std::current_exception());
  }
}

}  // namespace velnor::cli
