// SPDX-License-Identifier: Apache-2.0
#include "terminal/interrupt.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "terminal/terminal_text.h"

namespace velnor::cli {
namespace {

std::atomic<bool> progress_line_shown{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

extern "C" void exit_on_interrupt(int signal_number) {
  if (progress_line_shown.load()) {
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, kEraseLine, sizeof kEraseLine - 1);
  }
  end_by_signal(signal_number);
}

}  // namespace

void end_by_signal(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // A handler runs with its signal blocked; unblocked, the raised one is delivered at once.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // only if the default action did not end the process
}

void exit_at_once_on_interrupt() {
  struct sigaction previous {};
  if (sigaction(SIGINT, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = exit_on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

void set_progress_line_shown(bool shown) { progress_line_shown.store(shown); }

int exit_status_or_interrupt(int status) {
  static_assert(kExitInterrupted == 128 + SIGINT);
  if (status != kExitInterrupted) return status;
  std::fflush(nullptr);
  std::cout.flush();
  end_by_signal(SIGINT);
}

}  // namespace velnor::cli
