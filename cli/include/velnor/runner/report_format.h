// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string_view>

namespace velnor::cli {

// The key, first in every JSON report velnor writes, that names the report's shape.
inline constexpr std::string_view kReportFormatKey = "format";

// The shapes of the JSON reports. Each is the name of the schema that describes it,
// schemas/<name>.schema.json (installed in /usr/share/velnor/schemas), and ends in its version,
// which rises with any change to the keys, so that a reader knows what it holds before reading it.
inline constexpr std::string_view kRunFormat = "velnor-run-1";
inline constexpr std::string_view kSweepFormat = "velnor-sweep-1";
inline constexpr std::string_view kCheckFormat = "velnor-check-1";
inline constexpr std::string_view kFleetFormat = "velnor-fleet-1";

}  // namespace velnor::cli
