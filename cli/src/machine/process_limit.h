// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace velnor::cli {

// Returns "; this user may have N processes and threads at once (ulimit -u)", the limit that
// most often stops threads and processes from starting, or nothing where it does not bind (a
// process with root's privileges, no limit).
std::string process_limit_text();

}  // namespace velnor::cli
