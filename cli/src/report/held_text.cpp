// SPDX-License-Identifier: Apache-2.0
#include "velnor/runner/held_text.h"

#include <array>

namespace velnor::cli {

// Collects text in an unnamed temporary file, or in memory_ when std::tmpfile gives none, and
// copies it out on request; a null file_ marks the second case in each method.
HeldText::HeldText() : file_(std::tmpfile()) {
  if (file_ != nullptr) {
    buffer_.emplace(file_);
    stream_.rdbuf(&*buffer_);
  } else {
    stream_.rdbuf(memory_.rdbuf());
  }
}

HeldText::~HeldText() {
  if (file_ != nullptr) std::fclose(file_);
}

std::FILE* HeldText::file_to_read() {
  // Characters still in the stream's buffer have to reach the file before it is rewound and read.
  stream_.flush();
  if (file_ != nullptr) std::rewind(file_);
  return file_;
}

void HeldText::copy_to(std::ostream& out) {
  std::FILE* file = file_to_read();
  if (file == nullptr) {
    out << memory_.str();
    return;
  }
  if (!stream_ || std::ferror(file) != 0) {
    out.setstate(std::ios::badbit);
    return;
  }
  std::array<char, 1 << 16> chunk;
  while (const std::size_t count = std::fread(chunk.data(), 1, chunk.size(), file)) {
    out.write(chunk.data(), static_cast<std::streamsize>(count));
  }
  // fread returns 0 at the end and on an error alike; only ferror tells a short copy from a full
  // one.
  if (std::ferror(file) != 0) out.setstate(std::ios::badbit);
}

}  // namespace velnor::cli
