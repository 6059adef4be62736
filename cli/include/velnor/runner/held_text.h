// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "velnor/runner/report_spool.h"

namespace velnor::cli {

// Text written now and read back later, held in a temporary file with no name, so that a report
// of a million runs takes no memory, or in memory where no such file can be had.
class HeldText {
 public:
  HeldText();
  ~HeldText();
  HeldText(const HeldText&) = delete;
  HeldText& operator=(const HeldText&) = delete;

  std::ostream& stream() { return stream_; }

  // Copies the text to out; a file that lost some of it fails out.
  void copy_to(std::ostream& out);

  // Returns the file, rewound, with everything written; none where the text is in memory.
  std::FILE* file_to_read();
  // Returns the text held in memory, where there was no file.
  std::string text() const { return memory_.str(); }

 private:
  std::FILE* file_;
  std::optional<FileStreamBuffer> buffer_;
  std::ostringstream memory_;
  std::ostream stream_{nullptr};
};

}  // namespace velnor::cli
