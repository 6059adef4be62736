// SPDX-License-Identifier: Apache-2.0
#include "velnor/platform/text.h"

#include <QString>
#include <string>

#include "velnor/figure_text.h"

namespace velnor::platform {

// Formats the figure as UTF-8, then converts it to UTF-16, passing the length so that no
// terminator is relied on.
CString FormatText(std::string_view format, double value) {
  const std::string text = velnor::format_figure(format, value);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU16String();
}

}  // namespace velnor::platform
