// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <iostream>
#include <ostream>

#include "journal/journal_lines.h"

namespace velnor::cli {

// Whether a file descriptor is the stream systemd connected to the journal: the one whose device
// and inode JOURNAL_STREAM names ("8:12345"). A program that merely inherited the variable, its
// output sent elsewhere, is not writing to the journal.
bool is_journal_stream(int fd);

// Standard output and error as the runner writes them: each through JournalLines where it is the
// journal's stream, as it is anywhere else.
class StandardStreams {
 public:
  StandardStreams();
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  std::ostream& out() { return out_journal_ ? journal_out_ : std::cout; }
  std::ostream& err() { return err_journal_ ? journal_err_ : std::cerr; }

 private:
  JournalLines out_lines_;
  JournalLines err_lines_;
  std::ostream journal_out_;
  std::ostream journal_err_;
  bool out_journal_;
  bool err_journal_;
};

}  // namespace velnor::cli
