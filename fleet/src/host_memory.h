// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velnor::fleet {

// Returns the message that refuses this rank's work when the ranks of its host, which start
// their work at once, would need more of its memory together than the host leaves them; each
// rank gives what its own work needs (0 for none). Every rank must call it, before any works.
std::optional<std::string> host_memory_refusal(std::uint64_t needed);

}  // namespace velnor::fleet
