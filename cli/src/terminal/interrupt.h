// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "velnor/runner/exit_status.h"

namespace velnor::cli {

// Makes Ctrl-C (SIGINT) end the process at once, whatever it is doing: the progress line is
// erased and the process then dies by SIGINT itself, so that a shell loop around it stops too
// (a shell that sees status 130 instead takes the program to have handled the signal and goes
// on). Nothing buffered for stdout is written, so no partial report appears. A shell that
// started the process with SIGINT ignored keeps it ignored.
void exit_at_once_on_interrupt();

// The two calls around every drawing of a line on the terminal (the progress line, the check's
// status line), so that Ctrl-C erases whatever of the line was drawn after the last of it: the
// handler waits, a moment at most, for a drawing under way on another thread to end, and once
// Ctrl-C has come begin_line_drawing returns false and nothing is to be drawn.
bool begin_line_drawing();
void end_line_drawing();

// Tells the interrupt handler that the line has been erased.
void set_line_erased();

// Returns the status, unless it is kExitInterrupted: then, with stdout flushed, ends the process
// by SIGINT, as the interrupt handler does, so that a shell loop around it stops too.
int exit_status_or_interrupt(int status);

// Ends the process by the signal, with the signal's default action, after whatever cleanup a
// handler did: the waiting parent sees a death by that signal. Async-signal-safe.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace velnor::cli
