// SPDX-License-Identifier: Apache-2.0
#include <csignal>

#include "fleet_main.h"

int main(int argc, char** argv) {
  // A reader that went away is a write that fails and is reported, not a death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  return velnor::fleet::run_fleet(argc, argv, velnor::fleet::run_bench_in_process);
}
