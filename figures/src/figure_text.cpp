// SPDX-License-Identifier: Apache-2.0
#include "velnor/figure_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace velnor {
namespace {

struct Conversion {
  int precision = 0;
  std::chars_format style = std::chars_format::fixed;
};

// Parses the conversion that starts after a '%' at text[pos]; advances pos past it.
Conversion parse_conversion(std::string_view text, std::size_t& pos) {
  if (pos >= text.size() || text[pos] != '.') throw std::invalid_argument("format needs %.<n>f");
  ++pos;
  // A precision is digits only; from_chars alone would take a minus sign too.
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') {
    throw std::invalid_argument("format precision must be digits");
  }
  int precision = 0;
  const auto [end, error] =
      std::from_chars(text.data() + pos, text.data() + text.size(), precision);
  if (error != std::errc{} || precision > 60) throw std::invalid_argument("bad format precision");
  pos = static_cast<std::size_t>(end - text.data());
  if (pos >= text.size()) throw std::invalid_argument("format ends inside a conversion");
  const char letter = text[pos++];
  if (letter == 'f') return {precision, std::chars_format::fixed};
  if (letter == 'e') return {precision, std::chars_format::scientific};
  throw std::invalid_argument("format conversion must be f or e");
}

// std::to_chars writes exactly what printf writes in the C locale, and never consults the locale.
// A NaN is "nan" whatever its sign: the sign of the default NaN differs by processor, and the
// same run must read the same everywhere.
void append_value(std::string& out, double value, Conversion conversion) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  std::array<char, 400> digits{};  // %.60f of the largest double fits with room to spare
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                          conversion.style, conversion.precision);
  if (error != std::errc{}) throw std::invalid_argument("figure does not fit its format");
  out.append(digits.data(), end);
}

}  // namespace

std::string format_figure(std::string_view format, double value) {
  std::string out;
  bool converted = false;
  for (std::size_t pos = 0; pos < format.size();) {
    const char c = format[pos++];
    if (c != '%') {
      out.push_back(c);
    } else if (pos < format.size() && format[pos] == '%') {
      out.push_back('%');
      ++pos;
    } else {
      if (converted) throw std::invalid_argument("format holds more than one conversion");
      append_value(out, value, parse_conversion(format, pos));
      converted = true;
    }
  }
  if (!converted) throw std::invalid_argument("format holds no conversion");
  return out;
}

FigureLines figure_lines(double mflops, double time, double norm_res, double precision) {
  return {format_figure(kMflopsFormat, mflops), format_figure(kTimeFormat, time),
          format_figure(kNormResFormat, norm_res), format_figure(kPrecisionFormat, precision)};
}

}  // namespace velnor
