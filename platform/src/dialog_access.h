// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "dialog_window.h"
#include "velnor/platform/dialog.h"

namespace velnor::platform {

// The toolkit window of a dialog while its modal run lasts; null otherwise.
detail::DialogWindow* window_of(CDialog& dialog);

}  // namespace velnor::platform
