// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <csignal>
#include <functional>
#include <iterator>
#include <memory>

class QSocketNotifier;

namespace velnor::platform::detail {

// The signals that ask a program to end: SIGTERM (kill's default, a session's logout), SIGHUP
// (the terminal went away) and SIGINT (Ctrl-C). Their handlers only note the signal and wake the
// event loop, which then ends the program in order, its runtime directory removed, instead of the
// signal cutting it short. Each handler is reset as it runs, so that a second signal of the kind
// ends the program at once; a signal ignored at start (nohup, a background job) stays ignored.
// One object at a time; the previous actions come back when it is destroyed.
class EndingSignals {
 public:
  EndingSignals();
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

  // Calls on_signal from the calling thread's event loop once a signal has come, also one that
  // came before this call. The toolkit must exist.
  void watch(std::function<void()> on_signal);

  // The first signal that came; 0 for none.
  int received() const;

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
  struct sigaction previous_[std::size(kSignals)] = {};
  bool installed_[std::size(kSignals)] = {};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace velnor::platform::detail
