// SPDX-License-Identifier: Apache-2.0
#include "program_identity.h"
#include "velnor/platform/startup.h"

// Hands control to the platform's start-up, whose result becomes the exit status.
int main(int argc, char** argv) {
  return velnor::platform::RunApplication(argc, argv, velnor::app::kProgramIdentity);
}
