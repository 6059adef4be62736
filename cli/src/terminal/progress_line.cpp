// SPDX-License-Identifier: Apache-2.0
#include "terminal/progress_line.h"

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <new>
#include <system_error>

#include "terminal/interrupt.h"
#include "terminal/terminal_text.h"

namespace velnor::cli {
namespace {

constexpr std::chrono::seconds kQuietTime{1};
constexpr std::chrono::milliseconds kRedrawInterval{250};

// Carriage return; erase to the end of the line.
constexpr char kReturn = '\r';
constexpr const char* kEraseToEnd = "\x1b[K";

}  // namespace

std::string progress_text(const ProgressState& state, std::chrono::duration<double> elapsed,
                          std::optional<double> seconds_left) {
  const std::int64_t running = std::min(state.runs_done + 1, state.runs_total);
  std::string text =
      "velnor-bench: run " + std::to_string(running) + " of " + std::to_string(state.runs_total);
  // Interleaved, the orders come in any order and the rounds tell how far the call has come.
  if (state.rounds_total > 1) {
    text +=
        ", round " + std::to_string(state.round + 1) + " of " + std::to_string(state.rounds_total);
  }
  text += ", order " + std::to_string(state.order);
  if (state.orders_total > 1 && state.rounds_total == 0) {
    text += " (" + std::to_string(state.order_index + 1) + " of " +
            std::to_string(state.orders_total) + ")";
  }
  text += ", " + duration_text(elapsed.count()) + " elapsed";
  if (seconds_left) text += ", about " + duration_text(*seconds_left) + " left";
  return text;
}

ProgressLine::ProgressLine(std::ostream& terminal) : terminal_(terminal) {
  try {
    drawer_ = std::thread([this] { draw_until_stopped(); });
  } catch (const std::system_error&) {
    // The system would start no thread for it (a limit on processes): the runs go on unseen.
  }
}

ProgressLine::~ProgressLine() {
  if (!drawer_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_requested_.notify_one();
  drawer_.join();
  if (shown_) {
    terminal_ << kEraseLine << std::flush;
    set_line_erased();
  }
}

void ProgressLine::update(const ProgressState& state) {
  const std::lock_guard lock(mutex_);
  state_ = state;
  time_left_.update(state, std::chrono::steady_clock::now());
}

void ProgressLine::draw_until_stopped() {
  // Ctrl-C is handled on another thread, which waits for a drawing under way here to end.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  std::unique_lock lock(mutex_);
  if (stop_requested_.wait_for(lock, kQuietTime, [this] { return stopping_; })) return;
  do {
    try {
      const auto now = std::chrono::steady_clock::now();
      // One write: an unbuffered stream would make one of each piece.
      const std::string line =
          kReturn +
          fit_to_columns(progress_text(state_, now - start_, time_left_.seconds_left(now)),
                         terminal_columns()) +
          kEraseToEnd;
      if (!begin_line_drawing()) return;  // the process is ending by Ctrl-C
      shown_ = true;
      terminal_ << line << std::flush;
      end_line_drawing();
    } catch (const std::bad_alloc&) {
      // Out of memory, the line waits for the next redraw; the runs report the shortage.
    }
  } while (!stop_requested_.wait_for(lock, kRedrawInterval, [this] { return stopping_; }));
}

}  // namespace velnor::cli
