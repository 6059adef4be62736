// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>

#include "runs/point_key.h"
#include "runs/register_limit_probe.h"

namespace velnor::cli {

// Where a call with --limit takes the limit of a point's CPUs from; tests give a fake one.
class LimitSource {
 public:
  virtual ~LimitSource() = default;
  // Measures the limit of the CPUs the point's runs use, now.
  virtual LimitRate measure(const PointKey& point) = 0;
};

// Returns the set of the widest arithmetic this processor runs, whose register kernel gives a
// run's limit: the machine's, whatever set the run itself took, so that no set reads above 1.
const KernelSet& widest_kernel_set();

// The widest register kernel on the CPUs a point's runs use: the one it is pinned to; for one
// unpinned thread, the calling thread, which runs it; for more threads, which the operating
// system places, the first that many CPUs this process may run on, one pinned thread each, all
// at once.
std::unique_ptr<LimitSource> make_register_limit_source();

}  // namespace velnor::cli
