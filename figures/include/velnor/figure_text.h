// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <string_view>

namespace velnor {

// The display formats of the four figures, shared by the runner and the dialog.
inline constexpr std::string_view kMflopsFormat = "Mflop/s: %.2f";
inline constexpr std::string_view kTimeFormat = "Time: %.4f";
inline constexpr std::string_view kNormResFormat = "Norm Res: %.4f";
inline constexpr std::string_view kPrecisionFormat = "Precision: %.8e";

// Formats text holding exactly one "%.<digits>f" or "%.<digits>e" conversion (and any "%%"), as
// printf does in the C locale, whatever locale the process has set. Throws std::invalid_argument
// for any other format.
std::string format_figure(std::string_view format, double value);

// The four display lines of a run, in display order.
struct FigureLines {
  std::string mflops;
  std::string time;
  std::string norm_res;
  std::string precision;
};

// Returns the four display lines of a run's figures.
FigureLines figure_lines(double mflops, double time, double norm_res, double precision);

}  // namespace velnor
