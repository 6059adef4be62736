// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace velnor::cli {

// Returns the cursor to the start of the terminal's line and erases the line.
inline constexpr char kEraseLine[] = "\r\x1b[K";

// Makes Ctrl-C (SIGINT) end the process at once with status 130, whatever it is doing: nothing
// buffered for stdout is written, so no partial report appears. A shell that started the
// process with SIGINT ignored keeps it ignored.
void exit_at_once_on_interrupt();

// Tells the interrupt handler whether a progress line is on the terminal, to be erased first.
void set_progress_line_shown(bool shown);

}  // namespace velnor::cli
