#pragma once

namespace velnor::platform {

// The program's start-up: initialises the toolkit, hands a second start of the same program by
// the same user over to the running instance, calls the application's InitInstance and runs the
// message loop only if it returns true. Returns the program's exit status.
int RunApplication(int argc, char** argv);

}  // namespace velnor::platform
