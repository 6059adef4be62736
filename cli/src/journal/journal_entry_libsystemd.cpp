// SPDX-License-Identifier: Apache-2.0
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <vector>

#include "journal/journal_entry.h"

namespace velnor::cli {

// Sends the fields as one journal entry, through iovecs that point into the caller's strings
// rather than at copies; iovec has no const pointer, hence the cast.
bool send_journal_entry(std::span<const std::string> fields) {
  std::vector<iovec> parts;
  for (const std::string& field : fields) {
    parts.push_back({const_cast<char*>(field.data()), field.size()});
  }
  return sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) == 0;
}

}  // namespace velnor::cli
