// SPDX-License-Identifier: Apache-2.0
#include "icon.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QString>
#include <map>
#include <memory>
#include <utility>

#include "icon_directory.h"

namespace velnor::platform {
namespace detail {

// Builds icons from ICO data and hands them out by resource id. For each pixel size only the image
// with the most bits per pixel is decoded, and LoadIcon caches the finished icon so that repeated
// calls return the same handle.
QIcon icon_from_ico(const QByteArray& data) {
  const std::vector<IconDirectoryEntry> entries = read_icon_directory(data);
  std::map<std::pair<int, int>, std::size_t> deepest;  // size -> index of its richest image
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto size = std::pair{entries[i].width, entries[i].height};
    const auto found = deepest.find(size);
    // With 32x32 images of 4, 32 and 8 bits in that order, the second replaces the first and the
    // third is passed over; on a tie the earlier one stays.
    if (found == deepest.end() ||
        entries[found->second].bits_per_pixel < entries[i].bits_per_pixel) {
      deepest[size] = i;
    }
  }
  QIcon icon;
  for (const auto& [size, index] : deepest) {
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer, "ico");
    // An image that cannot be reached or decoded is left out; if none remains the icon is null,
    // which LoadIcon reports as a null handle.
    if (!reader.jumpToImage(static_cast<int>(index))) continue;
    const QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace detail

namespace {

std::map<int, std::unique_ptr<LoadedIcon>>& loaded_icons() {
  static std::map<int, std::unique_ptr<LoadedIcon>> loaded;
  return loaded;
}

// Pixmaps must go before the toolkit does.
void release_loaded_icons() { loaded_icons().clear(); }

}  // namespace

HICON LoadIcon(int id) {
  // Loaded icons are kept as long as the toolkit runs, as handles to resources are.
  auto& loaded = loaded_icons();
  if (loaded.empty()) qAddPostRoutine(release_loaded_icons);
  if (const auto found = loaded.find(id); found != loaded.end()) return found->second.get();
  for (const IconResource& resource : program_resources.icons) {
    if (resource.id != id) continue;
    QFile file(QString::fromUtf8(resource.resource_path.data(),
                                 static_cast<qsizetype>(resource.resource_path.size())));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    QIcon icon = detail::icon_from_ico(file.readAll());
    if (icon.isNull()) return nullptr;
    // The slot is made only after a successful load, so a failure is not cached and the next call
    // tries again.
    auto& slot = loaded[id];
    slot = std::make_unique<LoadedIcon>(LoadedIcon{std::move(icon)});
    return slot.get();
  }
  return nullptr;
}

}  // namespace velnor::platform
