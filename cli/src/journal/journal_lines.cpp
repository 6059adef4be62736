// SPDX-License-Identifier: Apache-2.0
#include "journal/journal_lines.h"

namespace velnor::cli {

// Adds the priority prefixes as text streams through: single characters and whole strings both
// pass through put, which remembers between writes whether a line is starting, so a line may
// arrive in pieces. A priority set through the stream operator waits in the buffer until the next
// line begins and is then used up.
bool JournalLines::put(char c) {
  if (line_start_) {
    line_start_ = false;
    // With no priority waiting, "text" becomes "<6>text" while "<4>text" stays as it is; a waiting
    // priority is written even before a "<".
    if (next_ || c != '<') {
      const char prefix[] = {
          '<', static_cast<char>('0' + static_cast<int>(next_.value_or(Priority::info))), '>'};
      next_.reset();
      if (target_->sputn(prefix, sizeof prefix) != sizeof prefix) return false;
    }
  }
  if (c == '\n') line_start_ = true;
  return !traits_type::eq_int_type(target_->sputc(c), traits_type::eof());
}

JournalLines::int_type JournalLines::overflow(int_type c) {
  // An overflow without a character has nothing to pass on, and must return something other than
  // eof to count as success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  return put(traits_type::to_char_type(c)) ? c : traits_type::eof();
}

std::streamsize JournalLines::xsputn(const char* text, std::streamsize count) {
  std::streamsize written = 0;
  while (written < count && put(text[written])) ++written;
  return written;
}

int JournalLines::sync() { return target_->pubsync(); }

std::ostream& operator<<(std::ostream& out, JournalPriority mark) {
  if (auto* lines = dynamic_cast<JournalLines*>(out.rdbuf()))
    lines->set_next_priority(mark.priority);
  return out;
}

bool goes_to_journal(const std::ostream& out) {
  return dynamic_cast<const JournalLines*>(out.rdbuf()) != nullptr;
}

}  // namespace velnor::cli
