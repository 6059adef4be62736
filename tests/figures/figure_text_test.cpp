// SPDX-License-Identifier: Apache-2.0
#include "velnor/figure_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "kernel_results.h"

namespace velnor {
namespace {

// Pins down the text that format_figure and figure_lines give for a figure. A table of formats and
// values is checked against fixed strings and against snprintf, then come NaNs of either sign,
// formats that must be refused, and figures written under a locale with a decimal comma. The
// table's snprintf check holds only while the process is in the C locale, so the one test that
// changes the locale sets it back before it checks anything.
struct FormatCase {
  const char* format;
  double value;
  const char* expected;
};

TEST(FormatFigure, MatchesPrintfInTheCLocale) {
  const double inf = std::numeric_limits<double>::infinity();
  const FormatCase cases[] = {
      {"Mflop/s: %.2f", 9800.0, "Mflop/s: 9800.00"},
      {"Mflop/s: %.2f", 2.707, "Mflop/s: 2.71"},
      {"Time: %.4f", 0.00015, "Time: 0.0001"},  // 0.00015 is just below the half
      {"Time: %.4f", 2.0, "Time: 2.0000"},
      {"Norm Res: %.4f", 3.45, "Norm Res: 3.4500"},
      {"Precision: %.8e", 0x1p-52, "Precision: 2.22044605e-16"},
      {"Precision: %.8e", 0.0, "Precision: 0.00000000e+00"},
      {"Mflop/s: %.2f", inf, "Mflop/s: inf"},
      {"Mflop/s: %.2f", -inf, "Mflop/s: -inf"},
      {"Norm Res: %.4f", -0.0, "Norm Res: -0.0000"},
      {"100%% of %.1f", 1.25, "100% of 1.2"},  // ties to even, as printf
  };
  // The fixed string catches a change in the text even if snprintf shared it; the snprintf
  // comparison catches a wrong entry in the table.
  for (const FormatCase& c : cases) {
    EXPECT_EQ(format_figure(c.format, c.value), c.expected) << c.format << " of " << c.value;
    char printed[128];
    std::snprintf(printed, sizeof printed, c.format, c.value);
    EXPECT_EQ(format_figure(c.format, c.value), printed) << c.format << " of " << c.value;
  }
}

// x86-64's default NaN is negative and aarch64's positive; either reads the same.
TEST(FormatFigure, WritesEveryNanWithoutASign) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double processor_nan = std::bit_cast<double>(testing::default_nan());
  // copysign makes the second NaN negative on every machine, so both signs are tested whichever
  // one the processor gives by default.
  for (const double value : {nan, std::copysign(nan, -1.0), processor_nan}) {
    EXPECT_EQ(format_figure("Norm Res: %.4f", value), "Norm Res: nan");
    EXPECT_EQ(format_figure("Precision: %.8e", value), "Precision: nan");
  }
  EXPECT_EQ(figure_lines(nan, nan, processor_nan, nan).norm_res, "Norm Res: nan");
}

TEST(FormatFigure, RefusesFormatsOtherThanOneConversion) {
  // The last two put a minus where the precision's digits belong. "%.-0e" is there because -0
  // reads as plain 0, so a check for a negative precision alone would let it through.
  for (const char* format :
       {"no conversion", "%f", "%.2g", "%.2f %.2f", "%.", "%.2", "%d", "%.-3f", "%.-0e"}) {
    EXPECT_THROW(format_figure(format, 1.0), std::invalid_argument) << format;
  }
}

// Qt sets the C locale from the environment at start-up; the figures must not follow it.
TEST(FigureLines, KeepTheDecimalPointUnderACommaLocale) {
  const char* comma_locale = nullptr;
  for (const char* name : {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8"}) {
    // setlocale returns null and changes nothing when a locale is not installed, so the loop stops
    // at the first one that took effect.
    if (std::setlocale(LC_ALL, name) != nullptr) {
      comma_locale = name;
      break;
    }
  }
  ASSERT_NE(comma_locale, nullptr)
      << "no locale with a decimal comma is installed; tools/install-dependencies adds one";
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.2f", 9800.0);
  const std::string printf_under_locale = printed;
  const FigureLines lines = figure_lines(9800.0, 0.0005, 3.45, 0x1p-52);
  // Both texts are already made under the comma locale; restoring here, ahead of the expectations,
  // keeps later tests in the C locale.
  std::setlocale(LC_ALL, "C");

  // Without this check the test would pass even if the locale still used a point.
  EXPECT_EQ(printf_under_locale, "9800,00") << "the locale " << comma_locale << " is not in effect";
  EXPECT_EQ(lines.mflops, "Mflop/s: 9800.00");
  EXPECT_EQ(lines.time, "Time: 0.0005");
  EXPECT_EQ(lines.norm_res, "Norm Res: 3.4500");
  EXPECT_EQ(lines.precision, "Precision: 2.22044605e-16");
}

}  // namespace
}  // namespace velnor
