// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

namespace velnor::cli {

// Passes characters to a C file a buffer at a time.
class FileStreamBuffer : public std::streambuf {
 public:
  explicit FileStreamBuffer(std::FILE* file);
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool drain();

  std::FILE* file_;
  std::array<char, 8192> buffer_{};
};

// Holds a report while the runs go on and hands it on whole once they are done. The report is
// written run by run into a temporary file that has no name (so it vanishes with the process,
// and a million runs take no memory), and nothing reaches the destination before every run is
// done: an interrupted call writes no part of a report. Where no temporary file can be made, the
// report goes straight to the destination.
class ReportSpool {
 public:
  explicit ReportSpool(std::ostream& destination);
  ~ReportSpool();

  ReportSpool(const ReportSpool&) = delete;
  ReportSpool& operator=(const ReportSpool&) = delete;

  // Where the report is to be written.
  std::ostream& stream() { return file_ != nullptr ? held_ : destination_; }

  // Copies what was held to the destination; returns false when the temporary file lost some of
  // it (a full disk). The destination's own failures show in its state.
  bool deliver();

 private:
  std::ostream& destination_;
  std::FILE* file_;
  FileStreamBuffer buffer_;
  std::ostream held_;
};

// Writes a report for a file and puts it in that file's place, whole, once it is complete. A
// regular file (or a name not yet taken) is replaced: the report is written into a file with no
// name in the same directory (a hidden one beside the file where the file system has none) and
// renamed onto it, with the old file's mode and owner, so a reader never finds part of a report
// under the name. Anything else the name leads to, a device, a FIFO, a terminal or a file of
// several names, is written into once the report is complete. Either way a call that fails or is
// interrupted leaves the file as it was.
class ReportFile {
 public:
  // Opens the file to write in; when it cannot be had, problem() says why.
  explicit ReportFile(std::filesystem::path path);
  ~ReportFile();

  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  bool is_open() const { return file_ != nullptr; }
  const std::string& problem() const { return problem_; }
  std::ostream& stream() { return held_; }

  // Puts the report, written to its disk, in place of the file; returns false, with problem()
  // saying why, when it cannot.
  bool commit();

 private:
  bool fail(int error);
  bool open_beside(const std::filesystem::path& target, const struct stat* existing);
  bool open_to_write_into(int fd, bool regular);
  bool replace();
  bool write_into();

  std::filesystem::path target_;     // replaced: the file renamed onto, links followed
  std::filesystem::path temporary_;  // the hidden file's name, empty while the file has none
  int destination_ = -1;             // written into: the file, device or FIFO, open
  bool destination_regular_ = false;
  bool straight_ = false;  // written into at once, for want of a temporary file
  std::FILE* file_ = nullptr;
  std::optional<FileStreamBuffer> buffer_;
  std::ostream held_{nullptr};
  std::string problem_;
};

}  // namespace velnor::cli
