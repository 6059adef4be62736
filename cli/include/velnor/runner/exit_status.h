// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace velnor::cli {

// Exit statuses of the runner.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitRunFailed = 1;  // storage ran out, or the report could not be written
inline constexpr int kExitUsage = 2;      // the command line or the order was wrong
// The status of a call that caught Ctrl-C to end its work and report it first: 128 + SIGINT, as
// a shell shows a death by SIGINT.
inline constexpr int kExitInterrupted = 130;

}  // namespace velnor::cli
