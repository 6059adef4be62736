// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace velnor::platform::detail {

// Adds step (+1 or -1) to the application-wide wait-cursor count, which never drops below zero;
// shows the wait cursor when the count leaves zero and restores the previous one when it returns.
void change_wait_cursor_count(int step);

// The current count.
int wait_cursor_count();

}  // namespace velnor::platform::detail
