// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdio>
#include <ostream>
#include <streambuf>

namespace velnor::cli {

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
  // Passes characters to the file a buffer at a time.
  class FileBuffer : public std::streambuf {
   public:
    explicit FileBuffer(std::FILE* file);
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    bool drain();

    std::FILE* file_;
    std::array<char, 8192> buffer_{};
  };

  std::ostream& destination_;
  std::FILE* file_;
  FileBuffer buffer_;
  std::ostream held_;
};

}  // namespace velnor::cli
