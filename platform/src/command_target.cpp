// SPDX-License-Identifier: Apache-2.0
#include "velnor/platform/command_target.h"

#include "wait_cursor.h"

namespace velnor::platform {

// Finds a command's handler by searching a chain of message maps, starting with the one
// GetMessageMap returns and following base_map until none is left.
const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const MessageMap* CCmdTarget::GetThisMessageMap() {
  // The null handler marks the end of the table for OnCmdMsg, so this map matches nothing.
  static const MessageMapEntry entries[] = {{0, 0, 0, 0, nullptr}};
  static const MessageMap map{nullptr, entries};
  return &map;
}

bool CCmdTarget::OnCmdMsg(int id, int code) {
  for (const MessageMap* map = GetMessageMap(); map != nullptr;
       map = map->base_map != nullptr ? map->base_map() : nullptr) {
    for (const MessageMapEntry* entry = map->entries; entry->handler != nullptr; ++entry) {
      if (entry->message == WM_COMMAND && entry->code == code && entry->first_id <= id &&
          id <= entry->last_id) {
        (this->*entry->handler)();
        // The first match wins: a map's entry hides one for the same command further down the
        // chain.
        return true;
      }
    }
  }
  return false;
}

void CCmdTarget::BeginWaitCursor() { detail::change_wait_cursor_count(+1); }

void CCmdTarget::EndWaitCursor() { detail::change_wait_cursor_count(-1); }

}  // namespace velnor::platform
