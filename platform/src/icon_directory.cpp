// SPDX-License-Identifier: Apache-2.0
#include "icon_directory.h"

#include <cstddef>

namespace velnor::platform::detail {
namespace {

// Checks the header, then decodes the entries behind it through read_le, and returns an empty list
// as soon as one check fails, so a caller never gets part of a directory.
constexpr qsizetype kHeaderSize = 6;
constexpr qsizetype kEntrySize = 16;

std::uint32_t read_le(const QByteArray& data, qsizetype at, int bytes) {
  std::uint32_t value = 0;
  // Starts at the last, most significant byte: 20 01 in hex gives 0x0120, or 288.
  for (int i = bytes - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(data[at + i]);
  }
  return value;
}

}  // namespace

std::vector<IconDirectoryEntry> read_icon_directory(const QByteArray& data) {
  if (data.size() < kHeaderSize || read_le(data, 0, 2) != 0 || read_le(data, 2, 2) != 1) return {};
  const auto count = static_cast<qsizetype>(read_le(data, 4, 2));
  if (data.size() < kHeaderSize + count * kEntrySize) return {};
  std::vector<IconDirectoryEntry> entries;
  for (qsizetype i = 0; i < count; ++i) {
    const qsizetype at = kHeaderSize + i * kEntrySize;
    const auto width = static_cast<int>(read_le(data, at, 1));
    const auto height = static_cast<int>(read_le(data, at + 1, 1));
    // One byte cannot hold 256, so a 0 stands for it.
    IconDirectoryEntry entry{width == 0 ? 256 : width, height == 0 ? 256 : height,
                             static_cast<int>(read_le(data, at + 6, 2)), read_le(data, at + 8, 4),
                             read_le(data, at + 12, 4)};
    // Widened before adding, so that with a 64-bit qsizetype a huge offset plus size cannot wrap
    // round and pass.
    if (static_cast<qsizetype>(entry.offset) + static_cast<qsizetype>(entry.size) > data.size()) {
      return {};
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace velnor::platform::detail
