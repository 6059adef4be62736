// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velnor::cli {

// A line on a terminal, drawn by the caller's own loop: the check's parent keeps no thread, so
// that it may fork its workers whenever it needs. Nothing is drawn during the first second;
// then the line is rewritten in place at most four times a second, and erased when the object
// is destroyed.
class StatusLine {
 public:
  explicit StatusLine(std::ostream& terminal);
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;
  ~StatusLine();

  // Shows the text, if the line is due for a redraw.
  void show(const std::string& text);
  // Whether show would draw now: the caller may skip making the text.
  bool due() const;

 private:
  std::ostream& terminal_;
  double start_;
  double last_drawn_ = 0.0;
  bool shown_ = false;
};

// Returns the clocks of the loaded CPUs for the line, ", 2445 MHz" or ", 2445 to 2596 MHz", the
// range shown only where the figures differ as shown; nothing when the system tells none.
std::string clock_text(const std::vector<std::optional<double>>& mhz);

}  // namespace velnor::cli
