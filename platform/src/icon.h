// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QIcon>

#include "velnor/platform/resources.h"

namespace velnor::platform {

struct LoadedIcon {
  QIcon icon;
};

namespace detail {

// Returns the toolkit icon behind a handle from LoadIcon.
inline const QIcon& icon_of(HICON handle) { return handle->icon; }

// Builds an icon from ICO data, taking for each size the image with the most colours.
QIcon icon_from_ico(const QByteArray& data);

}  // namespace detail
}  // namespace velnor::platform
