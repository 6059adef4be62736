// SPDX-License-Identifier: Apache-2.0
#include "terminal/interrupt.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "terminal/terminal_text.h"

namespace velnor::cli {
namespace {

// The line on the terminal as the interrupt handler sees it. Set before a drawing begins, so that
// a signal that comes as the line's first bytes reach the terminal finds it already drawn.
enum LineState : int { kNoLine, kLineDrawn, kLineDrawing };
std::atomic<int> line_state{kNoLine};
std::atomic<bool> interrupted{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read from a signal handler");

extern "C" void exit_on_interrupt(int signal_number) {
  interrupted.store(true);
  // Not forever: a terminal stopped with Ctrl-S holds the drawing's write.
  const timespec pause{0, 1'000'000};
  for (int waited = 0; waited < 100 && line_state.load() == kLineDrawing; ++waited) {
    nanosleep(&pause, nullptr);
  }
  if (line_state.load() != kNoLine) {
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

bool begin_line_drawing() {
  const int before = line_state.exchange(kLineDrawing);
  if (!interrupted.load()) return true;
  line_state.store(before);
  return false;
}

void end_line_drawing() { line_state.store(kLineDrawn); }

void set_line_erased() { line_state.store(kNoLine); }

int exit_status_or_interrupt(int status) {
  static_assert(kExitInterrupted == 128 + SIGINT);
  if (status != kExitInterrupted) return status;
  std::fflush(nullptr);
  std::cout.flush();
  end_by_signal(SIGINT);
}

}  // namespace velnor::cli
