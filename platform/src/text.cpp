// SPDX-License-Identifier: Apache-2.0
#include "velnor/platform/text.h"

#include <QString>

namespace velnor::platform {

// Converts UTF-8 to UTF-16 through QString; the explicit length means text needs no terminating
// null.
CString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU16String();
}

}  // namespace velnor::platform
