// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "machine/cpu_identity.h"

namespace velnor::cli {

// Returns the line that says who the CPUs are: "processors: family 26, model 2, stepping 1,
// microcode 0x1000065; PPIN not exposed here". A field the CPUs disagree on is given per CPU
// ("microcode differs: 0xa0011d1 on CPUs 0-63, 0xa0011d5 on CPUs 64-127"), the CPUs that lack
// one others have are named, and one that no CPU has is "not exposed here".
std::string identity_line(const std::vector<CpuIdentity>& identities);

}  // namespace velnor::cli
