// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "terminal/time_left.h"

namespace velnor::cli {

// Returns the progress line's text: runs and orders done (in an interleaved sweep, the round
// instead of the order's place), the time elapsed and, when there is one, the estimate of the
// time left.
std::string progress_text(const ProgressState& state, std::chrono::duration<double> elapsed,
                          std::optional<double> seconds_left);

// A progress line on a terminal, drawn by a thread of its own so that it keeps moving during a
// long run. Nothing is drawn during the first second, so a short call leaves no trace; once
// drawn, the line is rewritten in place and erased when the object is destroyed. When the system
// will not start the thread, no line is shown.
class ProgressLine {
 public:
  explicit ProgressLine(std::ostream& terminal);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  // Records how far the call has come; the line shows it at its next redraw.
  void update(const ProgressState& state);

 private:
  void draw_until_stopped();

  std::ostream& terminal_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable stop_requested_;
  bool stopping_ = false;
  bool shown_ = false;
  ProgressState state_;
  TimeLeft time_left_;
  std::thread drawer_;  // last: started once everything it reads exists
};

}  // namespace velnor::cli
