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

// Tells the interrupt handler whether a progress line is on the terminal, to be erased first.
void set_progress_line_shown(bool shown);

// Returns the status, unless it is kExitInterrupted: then, with stdout flushed, ends the process
// by SIGINT, as the interrupt handler does, so that a shell loop around it stops too.
int exit_status_or_interrupt(int status);

// Ends the process by the signal, with the signal's default action, after whatever cleanup a
// handler did: the waiting parent sees a death by that signal. Async-signal-safe.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace velnor::cli
