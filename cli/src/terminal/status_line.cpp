// SPDX-License-Identifier: Apache-2.0
#include "terminal/status_line.h"

#include <algorithm>

#include "machine/steady_clock.h"
#include "terminal/interrupt.h"
#include "terminal/terminal_text.h"
#include "velnor/figure_text.h"

namespace velnor::cli {
namespace {

// Keeps one terminal line up to date from the caller's own calls. due holds back drawing by the
// age of the object and of the last drawing, and show obeys it, announcing each write to the
// interrupt handler before and after. The destructor erases the line only if one was drawn.
constexpr double kQuietSeconds = 1.0;
constexpr double kRedrawSeconds = 0.25;

}  // namespace

std::string clock_text(const std::vector<std::optional<double>>& mhz) {
  std::optional<double> low;
  std::optional<double> high;
  for (const std::optional<double>& clock : mhz) {
    if (!clock) continue;
    low = low ? std::min(*low, *clock) : *clock;
    high = high ? std::max(*high, *clock) : *clock;
  }
  // low and high are set together, so an empty low means that no clock was known.
  if (!low) return {};
  const std::string lowest = format_figure("%.0f", *low);
  const std::string highest = format_figure("%.0f", *high);
  return ", " + (lowest == highest ? lowest : lowest + " to " + highest) + " MHz";
}

StatusLine::StatusLine(std::ostream& terminal) : terminal_(terminal), start_(steady_seconds()) {}

StatusLine::~StatusLine() {
  if (!shown_) return;
  terminal_ << kEraseLine << std::flush;
  set_line_erased();
}

bool StatusLine::due() const {
  const double now = steady_seconds();
  return now - start_ >= kQuietSeconds && now - last_drawn_ >= kRedrawSeconds;
}

void StatusLine::show(const std::string& text) {
  if (!due()) return;
  last_drawn_ = steady_seconds();
  // One write: an unbuffered stream would make one of each piece.
  const std::string line = '\r' + fit_to_columns(text, terminal_columns()) + "\x1b[K";
  if (!begin_line_drawing()) return;
  // Set only once drawing is allowed, so a refused drawing leaves the destructor nothing to erase.
  shown_ = true;
  terminal_ << line << std::flush;
  end_line_drawing();
}

}  // namespace velnor::cli
