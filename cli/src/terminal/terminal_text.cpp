// SPDX-License-Identifier: Apache-2.0
#include "terminal/terminal_text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>

namespace velnor::cli {
namespace {

// Measures the terminal and shapes text for the lines drawn on it.
std::string two_digits(long value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 2) digits.insert(0, 1, '0');
  return digits;
}

}  // namespace

std::size_t terminal_columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::string fit_to_columns(std::string text, std::size_t columns) {
  // Lengths are in bytes: at 80 columns, 80 bytes are cut to 79, and 79 stay whole.
  if (columns > 0 && text.size() >= columns) text.resize(columns - 1);
  return text;
}

std::string duration_text(double seconds) {
  // Rounded before the unit is chosen, so 59.6 reads "1 min 00 s" and not "60 s".
  const long whole = std::lround(seconds < 0.0 ? 0.0 : seconds);
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) return std::to_string(whole / 60) + " min " + two_digits(whole % 60) + " s";
  return std::to_string(whole / 3600) + " h " + two_digits(whole / 60 % 60) + " min";
}

}  // namespace velnor::cli
