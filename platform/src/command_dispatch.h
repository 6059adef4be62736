// SPDX-License-Identifier: Apache-2.0
#pragma once

class QWidget;

namespace velnor::platform {
class CCmdTarget;
}

namespace velnor::platform::detail {

// Routes a command to target's message map. An exception from the handler stops here: its text
// is shown in a message box over window and the program goes on.
void deliver_command(CCmdTarget& target, int id, int code, QWidget* window) noexcept;

}  // namespace velnor::platform::detail
