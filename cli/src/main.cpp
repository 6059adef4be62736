#include <unistd.h>

#include <iostream>

#include "interrupt.h"
#include "runner.h"

int main(int argc, char** argv) {
  velnor::cli::exit_at_once_on_interrupt();
  return velnor::cli::run_cli(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
