// SPDX-License-Identifier: Apache-2.0
#include "ending_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <stdexcept>

namespace velnor::platform::detail {
namespace {

// Turns ending signals into a call from the event loop by way of a pipe. The handler records the
// first signal and writes a byte; the notifier set up by watch sees the pipe readable, empties it
// and runs the callback. This state is global because a signal handler receives no object.
volatile std::sig_atomic_t g_received = 0;
int g_wake[2] = {-1, -1};  // the handler writes, the event loop reads

void note_signal(int signal_number) {
  // write may change errno while the interrupted code has yet to read its own.
  const int saved_errno = errno;
  if (g_received == 0) g_received = signal_number;
  const char byte = 1;
  (void)!write(g_wake[1], &byte, 1);  // a full pipe has woken the loop already
  errno = saved_errno;
}

}  // namespace

EndingSignals::EndingSignals() {
  if (g_wake[0] >= 0) throw std::logic_error("only one EndingSignals may exist");
  // Non-blocking matters at both ends: the handler never waits on a full pipe, and the draining
  // read stops once it is empty.
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake[0] = g_wake[1] = -1;
    return;  // the signals keep their default actions
  }
  g_received = 0;
  for (std::size_t at = 0; at < std::size(kSignals); ++at) {
    struct sigaction current {};
    if (sigaction(kSignals[at], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESTART | SA_RESETHAND);
    installed_[at] = sigaction(kSignals[at], &action, &previous_[at]) == 0;
  }
}

EndingSignals::~EndingSignals() {
  notifier_.reset();
  for (std::size_t at = 0; at < std::size(kSignals); ++at) {
    // Handlers go before the pipe closes, or a late signal would write to a closed descriptor.
    // Skipped signals have a zeroed previous action, which would replace their ignored state.
    if (installed_[at]) sigaction(kSignals[at], &previous_[at], nullptr);
  }
  if (g_wake[0] >= 0) {
    close(g_wake[0]);
    close(g_wake[1]);
    g_wake[0] = g_wake[1] = -1;
  }
}

void EndingSignals::watch(std::function<void()> on_signal) {
  if (g_wake[0] < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(g_wake[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [on_signal = std::move(on_signal)] {
                     char bytes[64];
                     while (read(g_wake[0], bytes, sizeof bytes) > 0) {
                     }
                     on_signal();
                   });
}

int EndingSignals::received() const { return g_received; }

}  // namespace velnor::platform::detail
