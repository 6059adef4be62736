// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace velnor::platform {

// What the desktop knows the program by, and what it tells a user who has no display.
struct ProgramIdentity {
  // The name of the program's .desktop file without its suffix; null for none.
  const char* desktop_file_name = nullptr;
  // Follows "no display could be opened" in the one line printed when there is none.
  const char* without_display = nullptr;
};

// The program's start-up: finds a display the toolkit can open (or says in one line on stderr
// that there is none and returns 1), initialises the toolkit, hands a second start of the same
// program by the same user on the same display over to the running instance, calls the
// application's InitInstance and runs the message loop only if it returns true. Returns the
// program's exit status.
int RunApplication(int argc, char** argv, const ProgramIdentity& identity = {});

}  // namespace velnor::platform
