// SPDX-License-Identifier: Apache-2.0
#include "journal/journal_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <string_view>

namespace velnor::cli {

// Decides whether standard output and error are the journal's own stream, by comparing each
// descriptor's device and inode with the pair in JOURNAL_STREAM, and sets up the streams that add
// priorities to lines. The decision is made once, at construction.
bool is_journal_stream(int fd) {
  const char* variable = std::getenv("JOURNAL_STREAM");
  if (variable == nullptr) return false;
  const std::string_view text = variable;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  const char* end = text.data() + text.size();
  const auto [device_end, device_error] = std::from_chars(text.data(), text.data() + colon, device);
  const auto [inode_end, inode_error] = std::from_chars(text.data() + colon + 1, end, inode);
  // Both numbers must fill their side of the colon: "8:12345" passes, while "8:" and "8:12345x" do
  // not.
  if (device_error != std::errc{} || device_end != text.data() + colon ||
      inode_error != std::errc{} || inode_end != end) {
    return false;
  }
  struct stat status {};
  return fstat(fd, &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

// Both wrappers are built on the buffers std::cout and std::cerr have at this moment, whether or
// not they are used; out() and err() then choose by the two flags.
StandardStreams::StandardStreams()
    : out_lines_(std::cout.rdbuf()),
      err_lines_(std::cerr.rdbuf()),
      journal_out_(&out_lines_),
      journal_err_(&err_lines_),
      out_journal_(is_journal_stream(STDOUT_FILENO)),
      err_journal_(is_journal_stream(STDERR_FILENO)) {
  // Standard error's lines reach the journal as they are written, as std::cerr's would.
  journal_err_.setf(std::ios::unitbuf);
}

}  // namespace velnor::cli
