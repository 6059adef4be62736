// SPDX-License-Identifier: Apache-2.0
#include <unistd.h>

#include <csignal>

#include "journal/journal_stream.h"
#include "terminal/interrupt.h"
#include "velnor/runner/runner.h"

int main(int argc, char** argv) {
  // A reader that went away (`velnor-bench | head -c1`) is a write that fails and is reported,
  // not a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  velnor::cli::exit_at_once_on_interrupt();
  velnor::cli::StandardStreams streams;
  return velnor::cli::exit_status_or_interrupt(
      velnor::cli::run_cli(argc, argv, streams.out(), streams.err(), isatty(STDERR_FILENO) == 1));
}
