// SPDX-License-Identifier: Apache-2.0
#include "terminal/status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "machine/steady_clock.h"
#include "terminal/interrupt.h"
#include "terminal/progress_line.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

constexpr double kQuietSeconds = 1.0;
constexpr double kRedrawSeconds = 0.25;

std::size_t terminal_columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::string two_digits(long value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 2) digits.insert(0, 1, '0');
  return digits;
}

}  // namespace

std::string status_duration(double seconds) {
  const long whole = std::lround(seconds < 0.0 ? 0.0 : seconds);
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) return std::to_string(whole / 60) + " min " + two_digits(whole % 60) + " s";
  return std::to_string(whole / 3600) + " h " + two_digits(whole / 60 % 60) + " min";
}

std::string clock_text(const std::vector<std::optional<double>>& mhz) {
  std::optional<double> low;
  std::optional<double> high;
  for (const std::optional<double>& clock : mhz) {
    if (!clock) continue;
    low = low ? std::min(*low, *clock) : *clock;
    high = high ? std::max(*high, *clock) : *clock;
  }
  if (!low) return {};
  const std::string lowest = format_figure("%.0f", *low);
  const std::string highest = format_figure("%.0f", *high);
  return ", " + (lowest == highest ? lowest : lowest + " to " + highest) + " MHz";
}

StatusLine::StatusLine(std::ostream& terminal) : terminal_(terminal), start_(steady_seconds()) {}

StatusLine::~StatusLine() {
  if (!shown_) return;
  terminal_ << kEraseLine << std::flush;
  set_progress_line_shown(false);
}

bool StatusLine::due() const {
  const double now = steady_seconds();
  return now - start_ >= kQuietSeconds && now - last_drawn_ >= kRedrawSeconds;
}

void StatusLine::show(const std::string& text) {
  if (!due()) return;
  last_drawn_ = steady_seconds();
  terminal_ << '\r' << fit_to_columns(text, terminal_columns()) << "\x1b[K" << std::flush;
  if (!shown_) {
    shown_ = true;
    set_progress_line_shown(true);
  }
}

}  // namespace velnor::cli
