// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QFont>
#include <QRect>
#include <string_view>

namespace velnor::platform::detail {

// Returns the font a template names, with the device's fonts replaced by installed look-alikes.
QFont template_font(std::u16string_view typeface, int point_size);

// Pixels per four horizontal and per eight vertical dialog units, from a font's real metrics.
struct DialogBaseUnits {
  int x;
  int y;
};

DialogBaseUnits base_units(const QFont& font);

// Converts a rectangle in dialog units to pixels.
QRect to_pixels(DialogBaseUnits units, int x, int y, int cx, int cy);

}  // namespace velnor::platform::detail
