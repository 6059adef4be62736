// SPDX-License-Identifier: Apache-2.0
#include "velnor/platform/resources.h"

namespace velnor::platform {

// Searches the program's dialogs in order, so the first of two with equal ids wins; null when none
// matches.
const DialogTemplate* FindDialogTemplate(int id) {
  for (const DialogTemplate& dialog : program_resources.dialogs) {
    if (dialog.id == id) return &dialog;
  }
  return nullptr;
}

}  // namespace velnor::platform
