// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>

#include "report/worker_report.h"

namespace velnor::cli {

// "faulty classic order 50", with its threads where more than one.
std::string point_name(const PointKey& point);

// Returns the line of one mismatch, as the text report and the journal give it: "mismatch: CPU
// 7 (core 7, package 0), faulty classic order 50, 0.12 s in (2027-01-04T07:00:00Z): 1 element
// differs; first: factor row 5, column 7: expected 0x..., computed 0x..., differing 0x... (1
// bit: bit 12)".
std::string mismatch_line(const WorkerReport& worker, const MismatchRecord& record);

// Returns the line that counts a worker's mismatches beyond those its record lists, "mismatch:
// 4,980 more on CPU 7 (core 7)"; nothing when it lists them all.
std::optional<std::string> unlisted_mismatches_line(const WorkerReport& worker);

}  // namespace velnor::cli
