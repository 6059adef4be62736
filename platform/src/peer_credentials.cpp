// SPDX-License-Identifier: Apache-2.0
#include "peer_credentials.h"

#include <sys/socket.h>
#include <unistd.h>

namespace velnor::platform::detail {

// Asks the kernel, not the peer, about a connected socket; a failed credentials lookup counts as
// another user.
bool peer_is_same_user(qintptr socket_descriptor) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(static_cast<int>(socket_descriptor), SOL_SOCKET, SO_PEERCRED, &credentials,
                 &length) != 0) {
    return false;
  }
  return length == sizeof credentials && credentials.uid == geteuid();
}

bool peer_has_hung_up(qintptr socket_descriptor) {
  char next = 0;
  // Only end of stream gives 0: a waiting byte gives 1 and stays queued, an open but silent peer
  // gives -1.
  return recv(static_cast<int>(socket_descriptor), &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace velnor::platform::detail
