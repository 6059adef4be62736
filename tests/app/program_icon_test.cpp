// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <cstdint>

#include "benchmark_dialog.h"
#include "icon_directory.h"
#include "modal.h"

namespace velnor::app {
namespace {

using platform::detail::IconDirectoryEntry;
using platform::detail::read_icon_directory;

// Checks the program's icon resource first as raw bytes and then as Qt decodes it, and finally as
// the dialog's window icon. The bytes come from the resource compiled into the program, or are
// empty when it cannot be opened. The directory read from them gives each image's offset, at which
// read_le picks fields out of the bitmap header to compare with the directory's own claims.
QByteArray program_icon() {
  QFile file(":/velnor/velnor.ico");
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Goes from the last byte to the first, so the bytes 28 00 00 00 in hex give 40. The cast to an
// unsigned byte keeps values from 0x80 up from being sign-extended over the higher bits. At most
// four bytes fit, and the caller must keep the range inside the data.
std::uint32_t read_le(const QByteArray& data, qsizetype at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | static_cast<std::uint8_t>(data[at + i]);
  return value;
}

// The richest images carry alpha: Qt drops the transparency mask of 24-bit ones.
TEST(ProgramIcon, HoldsNineBitmapsBySizeWithinDepth) {
  const QByteArray data = program_icon();
  const std::vector<IconDirectoryEntry> entries = read_icon_directory(data);
  const int expected[][2] = {{48, 4}, {32, 4},  {16, 4},  {48, 8}, {32, 8},
                             {16, 8}, {48, 32}, {32, 32}, {16, 32}};
  // Guards the loop below, which uses one index for both lists.
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const IconDirectoryEntry& entry = entries[i];
    const int size = expected[i][0];
    const int depth = expected[i][1];
    EXPECT_EQ(entry.width, size) << "image " << i + 1;
    EXPECT_EQ(entry.height, size) << "image " << i + 1;
    EXPECT_EQ(entry.bits_per_pixel, depth) << "image " << i + 1;
    // The bitmap itself must agree: a 40-byte header, twice the height for the mask.
    const auto at = static_cast<qsizetype>(entry.offset);
    EXPECT_EQ(read_le(data, at, 4), 40u) << "image " << i + 1;
    EXPECT_EQ(read_le(data, at + 4, 4), static_cast<std::uint32_t>(size)) << "image " << i + 1;
    // The stored height counts the colour rows and the mask rows together, so the 48-pixel image
    // says 96.
    EXPECT_EQ(read_le(data, at + 8, 4), static_cast<std::uint32_t>(2 * size)) << "image " << i + 1;
    EXPECT_EQ(read_le(data, at + 14, 2), static_cast<std::uint32_t>(depth)) << "image " << i + 1;

    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer, "ico");
    // Qt's image number is expected to follow the directory order, so the same index serves both.
    ASSERT_TRUE(reader.jumpToImage(static_cast<int>(i)));
    EXPECT_EQ(reader.read().size(), QSize(size, size)) << "image " << i + 1;
  }
}

TEST(ProgramIcon, TheDialogShowsItsRichestImagesAsWindowIcon) {
  BenchmarkDialog dialog;
  QIcon shown;
  // The icon is copied out of the callback so that it can be examined after the dialog has ended.
  velnor::testing::when_modal([&](QDialog& window) { shown = window.windowIcon(); });
  dialog.DoModal();

  const QList<QSize> sizes = shown.availableSizes();
  for (int size : {16, 32, 48}) {
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    // The tile's colour in the 32-bit images; the 16-colour ones use plain navy.
    const QImage image = shown.pixmap(QSize(size, size)).toImage();
    EXPECT_EQ(image.pixelColor(size / 2, 1), QColor(29, 63, 110)) << size;
    // Outside the rounded tile the icon is transparent, not black.
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)}) {
      EXPECT_EQ(image.pixelColor(corner).alpha(), 0)
          << size << " px at " << corner.x() << "," << corner.y();
    }
  }
}

}  // namespace
}  // namespace velnor::app
