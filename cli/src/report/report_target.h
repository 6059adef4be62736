// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <variant>

namespace velnor::cli {

// What a report's path names, and so how a finished report is put there. Only a regular file,
// or a name that does not exist yet, is replaced by renaming a new file onto it: renaming onto
// a device, a FIFO or a terminal would put a plain file in its place for everyone. Those are
// written into instead, and so is a file with several names, which a rename would part from the
// others.
struct ReportTarget {
  enum class Kind {
    replace,  // a new file renamed onto path once complete
    write,    // the report written into fd once complete
  };
  Kind kind = Kind::replace;
  // replace: the name to rename onto, symbolic links followed to the file they name.
  std::filesystem::path path;
  // replace: the file being replaced, whose mode and owner the report keeps; none for a new one.
  std::optional<struct stat> existing;
  // write: open for writing; the caller closes it.
  int fd = -1;
  bool regular = false;  // write: a regular file, emptied before the report is written
};

// Finds what the path names and, for a file to write into, opens it (a FIFO waits for its
// reader, as a shell's redirection does). Returns the errno of what stops it: a directory, a
// name that cannot be reached, a file this process may not write, a socket.
std::variant<ReportTarget, int> find_report_target(const std::filesystem::path& path);

}  // namespace velnor::cli
