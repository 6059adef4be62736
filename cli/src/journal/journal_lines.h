// SPDX-License-Identifier: Apache-2.0
#pragma once

// Text for the journal. Under systemd a program's standard output and error may be streams the
// journal reads line by line, taking a line's priority from a "<N>" before it (sd-daemon(3)):
// there each line is given one, and the lines that matter get theirs from the code that writes
// them. Elsewhere the text goes out as it is.

#include <optional>
#include <ostream>
#include <streambuf>

namespace velnor::cli {

// The syslog priorities the runner's lines take.
enum class Priority { error = 3, warning = 4, notice = 5, info = 6 };

// Passes text to another buffer with a "<N>" before each line: the priority the writer gave the
// line, or info. A line that starts with "<" without one is passed as it is, so that a text
// given its priorities already (a report held, then copied here) keeps them.
class JournalLines final : public std::streambuf {
 public:
  explicit JournalLines(std::streambuf* target) : target_(target) {}

  // Gives the next line that begins its priority.
  void set_next_priority(Priority priority) { next_ = priority; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  bool put(char c);

  std::streambuf* target_;
  bool line_start_ = true;
  std::optional<Priority> next_;
};

// Gives the next line written to a stream its priority where the stream goes to the journal;
// anywhere else it writes nothing: out << journal_priority(Priority::error) << "...\n".
struct JournalPriority {
  Priority priority;
};
inline JournalPriority journal_priority(Priority priority) { return {priority}; }
std::ostream& operator<<(std::ostream& out, JournalPriority mark);

// Whether a stream's text goes to the journal, through JournalLines.
bool goes_to_journal(const std::ostream& out);

}  // namespace velnor::cli
