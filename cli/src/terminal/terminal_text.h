// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the lines drawn on a terminal share: its width, and durations in words.

#include <cstddef>
#include <string>

namespace velnor::cli {

// Returns the cursor to the start of the terminal's line and erases the line.
inline constexpr char kEraseLine[] = "\r\x1b[K";

// Returns the width of the terminal on stderr, where the lines are drawn; 0 when it is not known.
std::size_t terminal_columns();

// Returns the text cut to fit a terminal line of `columns` columns without reaching its last
// one, where a terminal wraps and a carriage return would no longer reach the line's start; 0
// columns, an unknown width, leave it whole.
std::string fit_to_columns(std::string text, std::size_t columns);

// Returns a duration in words, to the second: "41 s", "1 min 22 s", "2 h 05 min"; a time
// already past is "0 s".
std::string duration_text(double seconds);

}  // namespace velnor::cli
