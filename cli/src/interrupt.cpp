// SPDX-License-Identifier: Apache-2.0
#include "interrupt.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace velnor::cli {
namespace {

// Ends the process from within the SIGINT handler, with status 130 (128 + 2), after erasing a
// progress line if one is shown. The atomic flag is all that the handler shares with the code that
// draws the line.
constexpr int kExitInterrupted = 128 + SIGINT;

std::atomic<bool> progress_line_shown{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

extern "C" void exit_on_interrupt(int) {
  if (progress_line_shown.load()) {
    // write() may be called in a signal handler, where stream output may not; the - 1 leaves out
    // the string's closing NUL.
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, kEraseLine, sizeof kEraseLine - 1);
  }
  _exit(kExitInterrupted);  // skips the flushing of stdout's buffer, unlike exit()
}

}  // namespace

void exit_at_once_on_interrupt() {
  struct sigaction previous {};
  // With no new action given, this call only reads the current one.
  if (sigaction(SIGINT, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = exit_on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

void set_progress_line_shown(bool shown) { progress_line_shown.store(shown); }

}  // namespace velnor::cli
