// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <span>
#include <string>

namespace velnor::cli {

// Sends one structured entry to the journal, its fields "NAME=value" (MESSAGE, PRIORITY and
// the runner's own, e.g. VELNOR_CPU=7); returns whether the journal took it. A build without
// libsystemd (the cross build) sends none and returns false.
bool send_journal_entry(std::span<const std::string> fields);

}  // namespace velnor::cli
