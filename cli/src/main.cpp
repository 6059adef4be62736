#include <csignal>
#include <iostream>

#include "runner.h"

int main(int argc, char** argv) {
  // A reader that went away (`velnor-bench | head -c1`) is a write that fails and is reported,
  // not a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  return velnor::cli::run_cli(argc, argv, std::cout, std::cerr);
}
