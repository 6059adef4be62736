#pragma once

// The kernel sets compiled into the engine, each defined in a file of its own.

#include "velnor/kernel_set.h"

namespace velnor::detail {

extern const KernelSet kReferenceKernelSet;  // the plain loops, kept as the oracle
extern const KernelSet kGenericKernelSet;    // portable C++, unrolled by four

}  // namespace velnor::detail
