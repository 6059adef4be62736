// SPDX-License-Identifier: Apache-2.0
#include "machine/process_limit.h"

#include <sys/resource.h>
#include <unistd.h>

namespace velnor::cli {

// Words the soft RLIMIT_NPROC as a clause to append to a message; an effective user ID of 0, a
// failed query or an infinite limit gives empty text.
std::string process_limit_text() {
  rlimit limit{};
  if (geteuid() == 0 || getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return {};
  }
  return "; this user may have " +
         (limit.rlim_cur == 1 ? std::string("1 process or thread")
                              : std::to_string(limit.rlim_cur) + " processes and threads") +
         " at once (ulimit -u)";
}

}  // namespace velnor::cli
