// SPDX-License-Identifier: Apache-2.0
#include "dialog_units.h"

#include <QFontMetrics>
#include <QString>

namespace velnor::platform::detail {
namespace {

// The device's bitmap font is not on desktop systems; the system's sans-serif takes its place.
QString installed_family(std::u16string_view typeface) {
  const QString family = QString::fromStdU16String(std::u16string(typeface));
  if (family == QLatin1String("MS Sans Serif")) {
    return QStringLiteral("Sans Serif");
  }
  return family;
}

int scale(int units, int base, int divisor) {
  // Rounds half away from zero, as the device's integer scaling does.
  const int product = units * base;
  return (product >= 0 ? product + divisor / 2 : product - divisor / 2) / divisor;
}

}  // namespace

QFont template_font(std::u16string_view typeface, int point_size) {
  QFont font(installed_family(typeface), point_size);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogBaseUnits base_units(const QFont& font) {
  // The average width of the 52 Latin letters, rounded, and the font's line height.
  const QFontMetrics metrics(font);
  const int letters_width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(letters_width / 26 + 1) / 2, metrics.height()};
}

QRect to_pixels(DialogBaseUnits units, int x, int y, int cx, int cy) {
  return {scale(x, units.x, 4), scale(y, units.y, 8), scale(cx, units.x, 4), scale(cy, units.y, 8)};
}

}  // namespace velnor::platform::detail
