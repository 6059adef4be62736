// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <system_error>

namespace velnor {

// The failure a run raises when the system will not start all the threads it asked for: how
// many it wanted, how many it had (the calling thread among them) and the system's reason.
class ThreadStartFailure : public std::system_error {
 public:
  ThreadStartFailure(std::int32_t requested, std::int32_t started, std::error_code reason)
      : std::system_error(reason, "the threads could not be started"),
        requested_(requested),
        started_(started) {}

  std::int32_t requested() const { return requested_; }
  std::int32_t started() const { return started_; }

 private:
  std::int32_t requested_;
  std::int32_t started_;
};

}  // namespace velnor
