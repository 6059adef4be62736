// SPDX-License-Identifier: Apache-2.0
#include "journal/journal_entry.h"

namespace velnor::cli {

bool send_journal_entry(std::span<const std::string>) { return false; }

}  // namespace velnor::cli
