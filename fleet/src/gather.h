// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velnor::fleet {

using Deadline = std::chrono::steady_clock::time_point;

// Brings every rank's host name to rank 0 before any work, so that a rank that falls silent
// later is named by its host. Returns them by rank on rank 0, and nothing on the others. A
// rank's name may still wait in its send queue when this returns: a collective that rank 0
// enters after this one must follow before the work, which calls no MPI to push it out.
std::vector<std::string> gather_host_names(const std::string& mine, int rank, int ranks);

// Sends this rank's record to rank 0: its size, then its bytes.
void send_record(const std::string& record);

struct Gathered {
  std::vector<std::optional<std::string>> records;  // by rank; rank 0's is its own
  std::vector<std::int32_t> silent;                 // ranks that sent nothing by the deadline
  std::uint64_t bytes = 0;                          // received, rank 0's own not counted
  bool stopped = false;                             // the stop flag ended the wait
};

// On rank 0: receives every other rank's record, in whatever order they come, until all have
// come, the deadline passes or the stop flag (a signal handler's) is set. Never waits past the
// deadline.
Gathered receive_records(std::string own, std::int32_t ranks, Deadline deadline,
                         const volatile std::sig_atomic_t* stop = nullptr);

// Sends rank 0's value to every rank, each waiting without keeping its processor busy, so that
// ranks done early leave the processors to those still timing.
int broadcast_status(int status);

}  // namespace velnor::fleet
