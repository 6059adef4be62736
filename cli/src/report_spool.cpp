// SPDX-License-Identifier: Apache-2.0
#include "report_spool.h"

namespace velnor::cli {

// Holds a report in a temporary file until deliver copies it to the destination. Text written to
// the held stream fills a memory buffer, which drain empties into the file when it is full or
// flushed.
ReportSpool::FileBuffer::FileBuffer(std::FILE* file) : file_(file) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool ReportSpool::FileBuffer::drain() {
  const auto count = static_cast<std::size_t>(pptr() - pbase());
  const bool written = count == 0 || std::fwrite(pbase(), 1, count, file_) == count;
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return written;
}

ReportSpool::FileBuffer::int_type ReportSpool::FileBuffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  // A call without a character only drains; returning eof here would signal failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int ReportSpool::FileBuffer::sync() { return drain() && std::fflush(file_) == 0 ? 0 : -1; }

ReportSpool::ReportSpool(std::ostream& destination)
    : destination_(destination), file_(std::tmpfile()), buffer_(file_), held_(&buffer_) {}

ReportSpool::~ReportSpool() {
  if (file_ != nullptr) std::fclose(file_);
}

bool ReportSpool::deliver() {
  if (file_ == nullptr) return true;
  held_.flush();
  // Checked before the first byte is copied, so a report that could not be held whole is not
  // delivered in part. It must also precede rewind, which clears the file's error flag.
  if (!held_ || std::ferror(file_) != 0) return false;
  std::rewind(file_);
  std::array<char, 1 << 16> chunk;
  while (const std::size_t count = std::fread(chunk.data(), 1, chunk.size(), file_)) {
    destination_.write(chunk.data(), static_cast<std::streamsize>(count));
  }
  // A count of zero ends the loop at the end of the file and on a read error alike; this tells
  // them apart.
  return std::ferror(file_) == 0;
}

}  // namespace velnor::cli
