// SPDX-License-Identifier: Apache-2.0
#pragma once

// The plain loops as a kernel set of their own: the oracle every other set is tested against,
// selectable so that a run can show what the plain loops give.

#include "sets/kernel_policy.h"
#include "velnor/register_limit.h"

namespace velnor::detail {

// One double at a time: the limit kernel of every set whose code promises no wider instruction.
extern const RegisterLimitKernel kScalarLimitKernel;

namespace {

struct ReferenceKernels : PlainKernels {
  static bool is_supported() { return true; }
  static constexpr const RegisterLimitKernel& kLimitKernel = kScalarLimitKernel;
};

}  // namespace
}  // namespace velnor::detail
