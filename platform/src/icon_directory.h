// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace velnor::platform::detail {

// One image of an ICO file, as its directory lists it.
struct IconDirectoryEntry {
  int width;
  int height;
  int bits_per_pixel;
  std::uint32_t size;
  std::uint32_t offset;
};

// Reads the directory of an ICO file; empty when the data is not a well-formed icon file.
std::vector<IconDirectoryEntry> read_icon_directory(const QByteArray& data);

}  // namespace velnor::platform::detail
