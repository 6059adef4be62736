// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QtGlobal>

namespace velnor::platform::detail {

// Whether the process at the other end of a connected local socket runs as this process's user.
bool peer_is_same_user(qintptr socket_descriptor);

// Whether the process at the other end of a connected stream socket has closed it, with nothing
// left unread.
bool peer_has_hung_up(qintptr socket_descriptor);

}  // namespace velnor::platform::detail
